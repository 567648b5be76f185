#include "loader/ImageLoader.h"

#include "loader/ImageHeader.h"
#include "loader/QtImageFallback.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the whole of a regular file, or says why not. The file is opened without waiting, and
// checked again once open, since the name may now stand for something else.
std::string ReadRegularFile(const std::string& path, const ImageLimits& limits,
                            std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? "there is no permission to read it"
                                                 : "the file cannot be read";
    std::string reason;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = "it is not a regular file";
    } else if (std::uint64_t(status.st_size) > limits.max_file_bytes) {
        reason = kNoMemoryReason;
    } else {
        // One byte more than its size, to see it grow; some files tell no size at all.
        bytes.resize(std::max<std::uint64_t>(status.st_size + 1, 1 << 16));
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size()) {
                if (used > limits.max_file_bytes) {
                    reason = kNoMemoryReason;
                    break;
                }
                bytes.resize(std::min<std::uint64_t>(used * 2, limits.max_file_bytes + 1));
            }
            const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                reason = "the file cannot be read";
                break;
            }
            if (got == 0)
                break;
            used += std::size_t(got);
        }
        bytes.resize(used);
    }
    ::close(fd);
    return reason;
}

cv::Mat Decode(const std::string& path, std::string& bytes) {
    if (bytes.size() <= std::size_t(INT_MAX))
        return cv::imdecode(cv::Mat(1, int(bytes.size()), CV_8U, bytes.data()), cv::IMREAD_COLOR);
    // A buffer this long is beyond the library's reach; it reads the file itself.
    std::string().swap(bytes);
    return cv::imread(path, cv::IMREAD_COLOR);
}

// OpenCV hands a file marked as DICOM to GDCM, which aborts the whole process on a damaged one.
bool IsDicom(const std::string& bytes) {
    return bytes.size() >= 132 && std::memcmp(bytes.data() + 128, "DICM", 4) == 0;
}

} // namespace

LoadedImage LoadImageFile(const std::string& path, std::uint64_t held) {
    struct stat status {};
    // Devices, pipes and sockets are never opened: reading them could wait forever, or never
    // end. The check follows symbolic links.
    if (path.empty())
        return LoadFailure("the file does not exist");
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == EACCES)
            return LoadFailure("there is no permission to read it");
        if (errno == ENOENT || errno == ENOTDIR)
            return LoadFailure("the file does not exist");
        return LoadFailure("the file cannot be read");
    }
    if (S_ISDIR(status.st_mode))
        return LoadFailure("it is a folder, not a file");
    if (!S_ISREG(status.st_mode))
        return LoadFailure("it is not a regular file");

    bool header_read = false;
    try {
        const ImageLimits& whole = GetImageLimits();
        const ImageLimits limits =
            held == 0 ? whole : LimitsFor(whole.memory > held ? whole.memory - held : 0);
        std::string bytes;
        const std::string unread = ReadRegularFile(path, limits, bytes);
        if (!unread.empty())
            return LoadFailure(unread);
        if (bytes.empty())
            return LoadFailure("the file is empty");
        if (IsDicom(bytes))
            return LoadFailure("it is a DICOM file, which Tarvio does not read");
        if (const auto size = ReadImageDimensions(bytes)) {
            const std::string refusal = SizeRefusal(*size, limits);
            if (!refusal.empty())
                return LoadFailure(refusal);
            header_read = true;
        }
        cv::Mat image = Decode(path, bytes);
        // A header read above is of a format that OpenCV decodes: then the file is damaged,
        // and another reader would only make a guess of it.
        if (image.empty() && !header_read && !bytes.empty())
            return ReadWithQt(bytes, path, limits);
        if (image.empty())
            return LoadFailure(header_read ? kDamagedReason
                                           : "its contents are not an image that Tarvio can read");
        // The PFM reader leaves a one-channel file gray, whatever it is asked for.
        if (image.channels() == 1)
            cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
        return {std::move(image), {}};
    } catch (const std::bad_alloc&) {
        return LoadFailure(kNoMemoryReason);
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsNoMem)
            return LoadFailure(kNoMemoryReason);
        // The library's own size check, for a format whose header is not read above.
        if (e.func.find("validateInputImageSize") != std::string::npos)
            return LoadFailure(e.err.find("CV_IO_MAX_IMAGE") != std::string::npos
                                   ? "the image is too large to open: it has more pixels than the "
                                     "image library opens"
                                   : "its header gives the image no size");
        return LoadFailure("the image library could not decode it");
    } catch (const std::exception&) {
        return LoadFailure("the image library could not decode it");
    }
}
