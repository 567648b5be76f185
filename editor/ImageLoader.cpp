#include "editor/ImageLoader.h"

#include "editor/ImageHeader.h"
#include "editor/QtImageFallback.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LoadedImage Failed(std::string reason) {
    return {cv::Mat(), std::move(reason)};
}

// The program's size now, from the kernel: all of its address space, and the part of it that
// counts against the data-size limit (data and stack).
struct Usage {
    std::uint64_t address_space = 0;
    std::uint64_t data = 0;
};

Usage CurrentUsage() {
    Usage usage;
    const long page = sysconf(_SC_PAGESIZE);
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
        if (std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text,
                        &lib, &data) == 6 &&
            page > 0) {
            usage.address_space = size * std::uint64_t(page);
            usage.data = data * std::uint64_t(page);
        }
        std::fclose(statm);
    }
    return usage;
}

// What a limit leaves beside what is used already; no limit leaves everything.
std::uint64_t Headroom(int resource, std::uint64_t used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

std::uint64_t MemoryThatCanBeHad() {
    std::uint64_t memory = std::numeric_limits<std::uint64_t>::max();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0)
        memory = std::uint64_t(pages) * std::uint64_t(page);
    const Usage usage = CurrentUsage();
    memory = std::min(memory, Headroom(RLIMIT_AS, usage.address_space));
    memory = std::min(memory, Headroom(RLIMIT_DATA, usage.data));
    return memory;
}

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

std::string Dimensions(const ImageDimensions& size) {
    return std::to_string(size.width) + " by " + std::to_string(size.height) + " pixels";
}

} // namespace

// The image library takes its own ceiling from OPENCV_IO_MAX_IMAGE_PIXELS once, as it is loaded,
// before main() runs, so it cannot be lowered to what the memory allows from there: this check
// does that, before the library takes any memory for the pixels.
std::string SizeRefusal(const ImageDimensions& size, const ImageLimits& limits) {
    const std::uint64_t pixels = std::uint64_t(size.width) * size.height;
    if (size.width > kMaxSide || size.height > kMaxSide)
        return "the image is too large to open: it is " + Dimensions(size) +
               ", and Tarvio opens at most " + std::to_string(kMaxSide) + " pixels a side";
    if (pixels > kMaxPixels)
        return "the image is too large to open: it is " + Dimensions(size) + ", more than the " +
               std::to_string(kMaxPixels) + " pixels Tarvio opens";
    // A format decoded into wider samples first needs room for them beside the three copies.
    const std::uint64_t per_pixel = kBytesPerPixel + size.decoding_bytes_per_pixel;
    const std::uint64_t allowed = std::min(limits.max_pixels, limits.memory / per_pixel);
    if (pixels > allowed)
        return "the image is too large to open: at " + Dimensions(size) +
               " it needs more memory than can be had";
    return {};
}

ImageLimits LimitsFor(std::uint64_t memory) {
    ImageLimits limits;
    limits.memory = memory;
    limits.max_pixels = std::min(memory / kBytesPerPixel, kMaxPixels);
    limits.max_file_bytes = memory / 3;
    return limits;
}

namespace {

std::optional<ImageLimits>& ChosenLimits() {
    static std::optional<ImageLimits> limits;
    return limits;
}

} // namespace

const ImageLimits& GetImageLimits() {
    std::optional<ImageLimits>& limits = ChosenLimits();
    if (!limits)
        limits = LimitsFor(MemoryThatCanBeHad());
    return *limits;
}

void SetImageLimits(const ImageLimits& limits) {
    ChosenLimits() = limits;
}

LoadedImage LoadImageFile(const std::string& path) {
    struct stat status {};
    // Devices, pipes and sockets are never opened: reading them could wait forever, or never
    // end. The check follows symbolic links.
    if (path.empty())
        return Failed("the file does not exist");
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == EACCES)
            return Failed("there is no permission to read it");
        if (errno == ENOENT || errno == ENOTDIR)
            return Failed("the file does not exist");
        return Failed("the file cannot be read");
    }
    if (S_ISDIR(status.st_mode))
        return Failed("it is a folder, not a file");
    if (!S_ISREG(status.st_mode))
        return Failed("it is not a regular file");

    bool header_read = false;
    try {
        const ImageLimits& limits = GetImageLimits();
        std::string bytes;
        const std::string unread = ReadRegularFile(path, limits, bytes);
        if (!unread.empty())
            return Failed(unread);
        if (bytes.empty())
            return Failed("the file is empty");
        if (IsDicom(bytes))
            return Failed("it is a DICOM file, which Tarvio does not read");
        if (const auto size = ReadImageDimensions(bytes)) {
            const std::string refusal = SizeRefusal(*size, limits);
            if (!refusal.empty())
                return Failed(refusal);
            header_read = true;
        }
        cv::Mat image = Decode(path, bytes);
        // A header read above is of a format that OpenCV decodes: then the file is damaged,
        // and another reader would only make a guess of it.
        if (image.empty() && !header_read && !bytes.empty())
            return ReadWithQt(bytes, path, limits);
        if (image.empty())
            return Failed(header_read ? kDamagedReason
                                      : "its contents are not an image that Tarvio can read");
        // The PFM reader leaves a one-channel file gray, whatever it is asked for.
        if (image.channels() == 1)
            cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
        return {std::move(image), {}};
    } catch (const std::bad_alloc&) {
        return Failed(kNoMemoryReason);
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsNoMem)
            return Failed(kNoMemoryReason);
        // The library's own size check, for a format whose header is not read above.
        if (e.func.find("validateInputImageSize") != std::string::npos)
            return Failed(e.err.find("CV_IO_MAX_IMAGE") != std::string::npos
                              ? "the image is too large to open: it has more pixels than the "
                                "image library opens"
                              : "its header gives the image no size");
        return Failed("the image library could not decode it");
    } catch (const std::exception&) {
        return Failed("the image library could not decode it");
    }
}
