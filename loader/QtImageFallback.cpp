#include "loader/QtImageFallback.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <new>
#include <zlib.h>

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

// TGA is ours (stb's reader): a file it refuses is damaged. Qt's reader would read one past its
// end a byte at a time for every pixel the header claims, which takes minutes.
bool OurFormat(const QByteArray& format) {
    return format == "tga";
}

// The most text of a drawing (SVG) that is handed to Qt: its renderer holds the whole document,
// several times the size of the text, and it inflates a compressed one without any bound.
std::uint64_t MaxDrawingBytes(const ImageLimits& limits) {
    return std::min<std::uint64_t>(std::uint64_t(64) << 20, limits.memory / 64);
}

bool Gzipped(const std::string& bytes) {
    return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
}

// Inflates one gzip stream into `out`, up to `bound` bytes; false when it is damaged or longer.
bool Gunzip(const std::string& in, std::uint64_t bound, std::string& out, bool& too_long) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(std::min<std::size_t>(in.size(), UINT_MAX));
    out.clear();
    int status = Z_OK;
    char chunk[1 << 16];
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = sizeof chunk - z.avail_out;
        if (out.size() + got > bound) {
            too_long = true;
            break;
        }
        out.append(chunk, got);
        if (status == Z_BUF_ERROR && got > 0)
            status = Z_OK;
    }
    inflateEnd(&z);
    return !too_long && status == Z_STREAM_END;
}

// An icon holds one picture for each size it is shown at: the largest is the one to edit. The
// sizes come from the icon's directory, so no picture is decoded to choose.
void JumpToLargest(QImageReader& reader) {
    const int count = reader.imageCount();
    int largest = 0;
    qint64 largest_area = -1;
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QSize size = reader.size();
        const qint64 area = qint64(size.width()) * size.height();
        if (size.isValid() && area > largest_area) {
            largest = i;
            largest_area = area;
        }
    }
    reader.jumpToImage(largest);
}

} // namespace

LoadedImage ReadWithQt(const std::string& file_bytes, const std::string& path,
                       const ImageLimits& limits) {
    try {
        // A compressed drawing is inflated here, within bounds, before Qt sees it, and so is one
        // compressed twice over: Qt's own inflating knows no bound.
        const std::uint64_t max_drawing = MaxDrawingBytes(limits);
        std::string inflated;
        const std::string* contents = &file_bytes;
        for (int layer = 0; Gzipped(*contents); ++layer) {
            std::string next;
            bool too_long = false;
            if (layer == 4 || !Gunzip(*contents, max_drawing, next, too_long))
                return LoadFailure(too_long ? "it is compressed, and inflated it would be larger "
                                              "than the " +
                                                  std::to_string(max_drawing >> 20) +
                                                  " MB that Tarvio opens"
                                            : kDamagedReason);
            inflated.swap(next);
            contents = &inflated;
        }
        const std::string& bytes = *contents;
        if (bytes.size() > std::size_t(INT_MAX))
            return LoadFailure(kUnknown);
        QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        const QByteArray found = QImageReader::imageFormat(&buffer);
        if (OpenCvFormat(found) || OurFormat(found))
            return LoadFailure(kDamagedReason);
        if ((found == "svg" || found == "svgz") && bytes.size() > max_drawing)
            return LoadFailure("the drawing is larger than the " +
                               std::to_string(max_drawing >> 20) + " MB that Tarvio opens");

        QImageReader::setAllocationLimit(AllocationLimitFor(limits.max_pixels));
        // The reader the extension names first, as for a named file: TGA has no signature to be
        // found by. Then the one the contents name, so that a wrong extension hides nothing.
        const QByteArray hint =
            QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1();
        std::string failure = kUnknown;
        QImage frame;
        const QByteArray formats[] = {hint, found == hint ? QByteArray() : found};
        for (const QByteArray& format : formats) {
            if (format.isEmpty() || OurFormat(format))
                continue;
            buffer.seek(0);
            QImageReader reader(&buffer, format);
            // An extension is only a guess (and none at all when OpenCV has refused the contents
            // it names): its reader must take the contents.
            if (format == hint && !reader.canRead())
                continue;
            buffer.seek(0);
            if (format == "ico" || format == "cur")
                JumpToLargest(reader);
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
