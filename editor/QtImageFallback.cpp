#include "editor/QtImageFallback.h"

#include "platform/ImageConversion.h"

#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <new>

namespace {

constexpr const char* kTooLarge = "the image is too large to open";

LoadedImage Failed(std::string reason) {
    return {cv::Mat(), std::move(reason)};
}

// Qt's own cap on what a reader may allocate, in megabytes, set to what the pixel limit
// allows at four bytes a pixel, the widest format a reader decodes into.
int AllocationLimitFor(std::uint64_t max_pixels) {
    const std::uint64_t megabytes = (max_pixels * 4 + (1u << 20) - 1) >> 20;
    return static_cast<int>(std::clamp<std::uint64_t>(megabytes, 1, 1u << 30));
}

} // namespace

LoadedImage ReadWithQt(const std::string& path, std::uint64_t max_pixels) {
    try {
        QImageReader::setAllocationLimit(AllocationLimitFor(max_pixels));
        QImageReader reader(QFile::decodeName(QByteArray::fromStdString(path)));
        const QSize size = reader.size();
        if (size.isValid() &&
            std::uint64_t(size.width()) * std::uint64_t(size.height()) > max_pixels)
            return Failed(kTooLarge);
        const QImage frame = reader.read(); // the first frame of an animation
        if (frame.isNull()) {
            if (reader.error() == QImageReader::UnsupportedFormatError)
                return Failed("its contents are not an image that Tarvio can read: no image reader "
                              "recognises them");
            return Failed("its contents are damaged or not an image that Tarvio can read");
        }
        if (std::uint64_t(frame.width()) * std::uint64_t(frame.height()) > max_pixels)
            return Failed(kTooLarge);
        cv::Mat image = platform::ToMat(frame);
        if (image.empty())
            return Failed(kTooLarge); // no memory for the converted copy
        return {std::move(image), {}};
    } catch (const std::bad_alloc&) {
        return Failed(kTooLarge);
    }
}
