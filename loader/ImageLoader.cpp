#include "loader/ImageLoader.h"

#include "loader/CmykJpeg.h"
#include "loader/ColourMaps.h"
#include "loader/CutShort.h"
#include "loader/HeifReader.h"
#include "loader/ImageHeader.h"
#include "loader/JxlReader.h"
#include "loader/MetadataReader.h"
#include "loader/OpenCvDecode.h"
#include "loader/Orientation.h"
#include "loader/PlainReaders.h"
#include "loader/QtImageFallback.h"
#include "loader/TgaReader.h"
#include "loader/TiffReader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// File systems whose files are made up by the kernel as they are read: they tell a size of 0 or
// of a page whatever they hold, and some never end.
bool MadeUpFiles(int fd) {
    struct statfs system {};
    if (fstatfs(fd, &system) != 0)
        return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
        return true;
    default:
        return false;
    }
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
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || MadeUpFiles(fd)) {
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

// Readers of our own, tried before the image library, for files that it reads wrongly or
// refuses. Each passes over a file that is not its kind.
using OwnReader = std::optional<LoadedImage> (*)(std::string_view bytes, const ImageLimits& limits);
constexpr OwnReader kOwnReaders[] = {ReadPam, ReadMaskedBmp, ReadRgbSunRaster, ReadTiff,
                                     ReadCmykJpeg};

// PFM and OpenEXR hold floating-point samples, which the library would cut to 0 and 1.
bool FloatFormat(const std::string& bytes) {
    return (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == 'F' || bytes[1] == 'f')) ||
           (bytes.size() >= 4 && bytes.compare(0, 4, "\x76\x2F\x31\x01") == 0);
}

cv::Mat Decode(std::string& bytes) {
    // Floating-point pictures are shown over 0..1, clamped, as other programs show them.
    // The library would turn a JPEG by the first EXIF it finds; the loader turns every picture
    // itself, by the EXIF that the metadata reader finds.
    const int flags = cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION |
                      (FloatFormat(bytes) ? cv::IMREAD_ANYDEPTH : 0);
    cv::Mat image = DecodeWithOpenCv(bytes, flags);
    if (!image.empty() && image.depth() != CV_8U)
        image.convertTo(image, CV_8U, 255.0);
    return image;
}

bool IsJpeg(const std::string& bytes) {
    return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0;
}

// OpenCV hands a file marked as DICOM to GDCM, which aborts the whole process on a damaged one.
bool IsDicom(const std::string& bytes) {
    return bytes.size() >= 132 && std::memcmp(bytes.data() + 128, "DICM", 4) == 0;
}

// What a good picture carries beside its pixels; nothing is read for a refused one.
LoadedImage WithMetadata(LoadedImage loaded, const std::string& bytes) {
    if (loaded.ok())
        loaded.metadata = ReadImageMetadata(bytes);
    if (loaded.profile_applied)
        loaded.metadata.icc.clear();
    return loaded;
}

// The one place where a good picture is turned upright.
LoadedImage Upright(LoadedImage loaded) {
    try {
        if (loaded.ok()) {
            const int orientation = loaded.orientation != 0 ? loaded.orientation
                                                            : ExifOrientation(loaded.metadata.exif);
            TurnUpright(loaded.image, orientation);
            loaded.orientation = 1;
            loaded.upright_from = orientation >= 1 && orientation <= 8 ? orientation : 1;
        }
        return loaded;
    } catch (const std::bad_alloc&) {
        return LoadFailure(kNoMemoryReason);
    } catch (const cv::Exception& e) {
        return LoadFailure(e.code == cv::Error::StsNoMem ? kNoMemoryReason
                                                         : "the image library could not decode it");
    }
}

LoadedImage Decoded(std::string bytes, const std::string& name, const ImageLimits& limits);

// A colour-mapped picture whose map is too short, from its copies with the map made whole in
// black and in white: the black one, with a note when any pixel differs between them.
LoadedImage WithPixelsPastTheMap(std::string black, std::string white, const std::string& name,
                                 const ImageLimits& limits) {
    LoadedImage loaded = Decoded(std::move(black), name, limits);
    if (!loaded.ok())
        return loaded;
    const LoadedImage other = Decoded(std::move(white), name, limits);
    if (!other.ok())
        return other;
    if (other.image.size() != loaded.image.size() || other.image.type() != loaded.image.type())
        return LoadFailure(kDamagedReason);
    // A pixel differs when any of its samples does.
    cv::Mat differs, per_pixel;
    cv::absdiff(loaded.image, other.image, differs);
    cv::reduce(differs.reshape(1, int(differs.total())), per_pixel, 1, cv::REDUCE_MAX);
    const cv::Mat past = per_pixel.reshape(1, loaded.image.rows);
    if (cv::countNonZero(past) > 0) {
        loaded.image.setTo(cv::Scalar::all(0), past);
        loaded.warning = loaded.warning.empty() ? std::string(kPastTheMapWarning)
                                                : loaded.warning + ", and " + kPastTheMapWarning;
    }
    return loaded;
}

// Everything after the file's bytes are in memory. `name` gives only the extension, as a hint
// for the readers of formats without a signature.
LoadedImage Decoded(std::string bytes, const std::string& name, const ImageLimits& limits) {
    bool header_read = false;
    try {
        if (bytes.empty())
            return LoadFailure("the file is empty");
        if (IsDicom(bytes))
            return LoadFailure("it is a DICOM file, which Tarvio does not read");
        if (std::string black = WithWholeColourMap(bytes, 0); !black.empty()) {
            std::string white = WithWholeColourMap(bytes, 255);
            std::string().swap(bytes);
            return WithPixelsPastTheMap(std::move(black), std::move(white), name, limits);
        }
        // Formats of their own libraries, which tell the size themselves before decoding.
        if (IsHeif(bytes))
            return ReadHeif(bytes, limits);
        if (IsJxl(bytes))
            return ReadJxl(bytes, limits);
        if (const auto size = ReadImageDimensions(bytes)) {
            const std::string refusal = SizeRefusal(*size, limits);
            if (!refusal.empty())
                return LoadFailure(refusal);
            header_read = true;
        }
        for (OwnReader reader : kOwnReaders)
            if (std::optional<LoadedImage> read = reader(bytes, limits))
                return WithMetadata(std::move(*read), bytes);
        // The image library's decoders take the size from the header and reserve memory for it
        // at once: one sees only a file whose header was read above, whole.
        if (!header_read) {
            if (ClaimedByOpenCv(bytes))
                return LoadFailure(kDamagedReason);
            if (std::optional<LoadedImage> tga = ReadTga(bytes, name, limits))
                return WithMetadata(std::move(*tga), bytes);
            return WithMetadata(ReadWithQt(bytes, name, limits), bytes);
        }
        cv::Mat image = Decode(bytes);
        if (image.empty())
            return LoadFailure(kDamagedReason);
        // The PFM reader leaves a one-channel file gray, whatever it is asked for.
        if (image.channels() == 1)
            cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
        std::string warning;
        if (CutShort(bytes))
            warning = kEndsEarlyWarning;
        LoadedImage loaded{std::move(image), {}, std::move(warning), ReadImageMetadata(bytes)};
        if (loaded.warning.empty() && IsJpeg(bytes))
            loaded.jpeg = std::make_shared<const std::string>(std::move(bytes));
        return loaded;
    } catch (const std::bad_alloc&) {
        return LoadFailure(kNoMemoryReason);
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsNoMem)
            return LoadFailure(kNoMemoryReason);
        // The library's own size check, for a size that the header read above did not give.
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

// The limits with what the caller holds taken off.
ImageLimits LimitsLeft(std::uint64_t held) {
    const ImageLimits& whole = GetImageLimits();
    return held == 0 ? whole : LimitsFor(whole.memory > held ? whole.memory - held : 0);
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

    try {
        const ImageLimits limits = LimitsLeft(held);
        std::string bytes;
        const std::string unread = ReadRegularFile(path, limits, bytes);
        if (!unread.empty())
            return LoadFailure(unread);
        return Upright(Decoded(std::move(bytes), path, limits));
    } catch (const std::bad_alloc&) {
        return LoadFailure(kNoMemoryReason);
    } catch (const std::exception&) {
        return LoadFailure("the file cannot be read");
    }
}

LoadedImage LoadImageBytes(std::string bytes, std::string_view type, std::uint64_t held) {
    try {
        // The type is only a hint for the readers of formats without a signature: never a path,
        // so nothing but letters and digits is kept of it.
        const bool plain = type.size() <= 16 && std::all_of(type.begin(), type.end(), [](char c) {
                               return std::isalnum(static_cast<unsigned char>(c));
                           });
        const std::string name = plain && !type.empty() ? "pasted." + std::string(type) : "";
        return Upright(Decoded(std::move(bytes), name, LimitsLeft(held)));
    } catch (const std::bad_alloc&) {
        return LoadFailure(kNoMemoryReason);
    } catch (const std::exception&) {
        return LoadFailure("the file cannot be read");
    }
}
