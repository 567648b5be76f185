#include "loader/QtImageFallback.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <new>

namespace {

constexpr const char* kUnknown =
    "its contents are not an image that Tarvio can read: no image reader recognises them";

// Qt's cap on what a reader may allocate, in megabytes: what the pixel limit allows at four
// bytes a pixel, the widest format a reader decodes into here.
int AllocationLimitFor(std::uint64_t max_pixels) {
    const std::uint64_t megabytes = (max_pixels * 4 + (1u << 20) - 1) >> 20;
    return static_cast<int>(std::clamp<std::uint64_t>(megabytes, 1, INT_MAX));
}

// Formats that OpenCV decodes too. When Qt finds one of these, OpenCV has refused the file
// already, so it is damaged, and Qt's reader would only make a guess of what is left.
bool OpenCvFormat(const QByteArray& format) {
    static const QByteArray shared[] = {"bmp", "jpeg", "jpg", "png",  "pbm",
                                        "pgm", "ppm",  "tif", "tiff", "webp"};
    return std::find(std::begin(shared), std::end(shared), format) != std::end(shared);
}

} // namespace

LoadedImage ReadWithQt(const std::string& bytes, const std::string& path,
                       const ImageLimits& limits) {
    try {
        if (bytes.size() > std::size_t(INT_MAX))
            return LoadFailure(kUnknown);
        QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        const QByteArray found = QImageReader::imageFormat(&buffer);
        if (OpenCvFormat(found))
            return LoadFailure(kDamagedReason);

        QImageReader::setAllocationLimit(AllocationLimitFor(limits.max_pixels));
        // The reader the extension names first, as for a named file: TGA has no signature to be
        // found by. Then the one the contents name, so that a wrong extension hides nothing.
        const QByteArray hint =
            QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1();
        std::string failure = kUnknown;
        QImage frame;
        const QByteArray formats[] = {hint, found == hint ? QByteArray() : found};
        for (const QByteArray& format : formats) {
            if (format.isEmpty())
                continue;
            buffer.seek(0);
            QImageReader reader(&buffer, format);
            // An extension is only a guess (and none at all when OpenCV has refused the contents
            // it names): its reader must take the contents.
            if (format == hint && !reader.canRead())
                continue;
            buffer.seek(0);
            const QSize size = reader.size();
            if (size.isValid()) {
                std::string refusal = SizeRefusal(
                    {std::uint32_t(size.width()), std::uint32_t(size.height())}, limits);
                if (!refusal.empty())
                    return LoadFailure(std::move(refusal));
            }
            frame = reader.read(); // the first frame of an animation
            if (!frame.isNull())
                break;
            // Qt's allocation limit refuses as a damaged file would; for a reader that tells
            // no size before it reads, the two cannot be told apart.
            if (reader.error() != QImageReader::UnsupportedFormatError)
                failure = size.isValid() || reader.supportsOption(QImageIOHandler::Size)
                              ? kDamagedReason
                              : "the image data is damaged or incomplete, or the image is too "
                                "large to open";
        }
        if (frame.isNull())
            return LoadFailure(failure);
        cv::Mat image = QImageToMat(frame);
        if (image.empty())
            return LoadFailure(kNoMemoryReason); // no memory for the converted copy
        return {std::move(image), {}, {}};
    } catch (const std::bad_alloc&) {
        return LoadFailure(kNoMemoryReason);
    }
}

cv::Mat QImageToMat(const QImage& image) {
    if (image.isNull())
        return {};
    // Qt's converters restore premultiplied samples and expand colour tables on the way.
    const QImage bgr = image.format() == QImage::Format_BGR888
                           ? image
                           : image.convertToFormat(QImage::Format_BGR888);
    if (bgr.isNull())
        return {};
    const cv::Mat view(bgr.height(), bgr.width(), CV_8UC3, const_cast<uchar*>(bgr.constBits()),
                       static_cast<std::size_t>(bgr.bytesPerLine()));
    return view.clone();
}
