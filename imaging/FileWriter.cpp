#include "imaging/HeifEncoder.h"
#include "imaging/ImageWriter.h"
#include "imaging/ImgProcessor.h"
#include "imaging/JpegEncoder.h"
#include "imaging/JxlEncoder.h"
#include "imaging/MetadataWriter.h"
#include "imaging/PngEncoder.h"
#include "imaging/ProfileFit.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

namespace {

SaveResult Fail(std::string reason) {
    return {false, std::move(reason)};
}

constexpr const char* kNoMemory = "there is too little memory to encode the image";

// The text from the file name's last dot on, or nothing when the name has no dot (a dot in a
// folder name does not count).
std::string Extension(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool IsWebp(const std::string& extension) {
    return Lower(extension) == ".webp";
}

// WebP's quality option: 1 to 100 is lossy, above 100 lossless.
std::vector<int> WebpOptions(int quality) {
    return {cv::IMWRITE_WEBP_QUALITY, quality >= 100 ? 101 : std::max(quality, 1)};
}

// The option pair for the encoder: only the four exact endings carry the quality value for
// JPEG and PNG; WebP, HEIF and JPEG XL take it in any case.
std::vector<int> OptionsFor(const std::string& path, int quality) {
    std::vector<int> p(2, 0);
    const std::string file_type = path.size() >= 4 ? path.substr(path.size() - 4) : path;
    if (file_type == ".jpg" || file_type == ".JPG")
        p[0] = cv::IMWRITE_JPEG_QUALITY;
    if (file_type == ".png" || file_type == ".PNG")
        p[0] = cv::IMWRITE_PNG_COMPRESSION; // the PNG encoder clamps the level itself
    p[1] = quality;
    if (IsWebp(Extension(path)))
        p = WebpOptions(quality);
    return p;
}

using Extras = SaveExtras;

// An encoder turns the image into the whole file's bytes, or throws. A false from imencode
// comes out as this.
struct EncoderRefused {};

using Encoder = std::vector<uchar> (*)(const cv::Mat& image, const std::string& extension,
                                       const std::vector<int>& options, const Extras& extras);

std::vector<uchar> EncodeWithOpenCv(const cv::Mat& image, const std::string& extension,
                                    const std::vector<int>& options, const Extras& extras) {
    std::vector<uchar> bytes;
    std::vector<int> all = options;
    // A TIFF's resolution is a tag of its own, which only the encoder writes.
    const std::string lower = Lower(extension);
    if (extras.metadata && (lower == ".tif" || lower == ".tiff")) {
        const std::vector<int> resolution = TiffResolutionOptions(*extras.metadata);
        all.insert(all.end(), resolution.begin(), resolution.end());
    }
    if (!cv::imencode(extension, image, bytes, all))
        throw EncoderRefused{};
    return bytes;
}

// Ours for what it takes, with the settings imencode would have used; OpenCV's for the rest.
std::vector<uchar> EncodeAsPng(const cv::Mat& image, const std::string& extension,
                               const std::vector<int>& options, const Extras& extras) {
    if (!CanEncodePng(image))
        return EncodeWithOpenCv(image, extension, options, extras);
    return EncodePng(image, PngOptionsFor(options[0], options[1]), 0, extras.progress);
}

std::vector<uchar> EncodeAsJpeg(const cv::Mat& image, const std::string& extension,
                                const std::vector<int>& options, const Extras& extras) {
    if (!CanEncodeJpeg(image))
        return EncodeWithOpenCv(image, extension, options, extras);
    return EncodeJpeg(image, JpegQualityFor(options[0], options[1]), extras.progress);
}

// These two take the metadata apart themselves, made true of the saved picture first.
ImageMetadata SavedFor(const cv::Mat& image, const Extras& extras) {
    return extras.metadata ? SavedMetadata(*extras.metadata, image.size(), image.channels() == 1)
                           : ImageMetadata{};
}

std::vector<uchar> EncodeAsHeif(const cv::Mat& image, const std::string& extension,
                                const std::vector<int>& options, const Extras& extras) {
    return EncodeHeif(image, *HeifCodecFor(extension), options[1], SavedFor(image, extras));
}

std::vector<uchar> EncodeAsJxl(const cv::Mat& image, const std::string&,
                               const std::vector<int>& options, const Extras& extras) {
    return EncodeJxl(image, options[1], SavedFor(image, extras));
}

// The one place where the extension picks the encoder, in any case; nullptr when none writes it.
Encoder EncoderFor(const std::string& extension) {
    const std::string lower = Lower(extension);
    if (lower == ".png")
        return EncodeAsPng;
    if (lower == ".jpg" || lower == ".jpeg" || lower == ".jpe")
        return EncodeAsJpeg;
    if (HeifCodecFor(extension))
        return EncodeAsHeif;
    if (IsJxlExtension(extension))
        return EncodeAsJxl;
    try {
        if (cv::haveImageWriter(extension))
            return EncodeWithOpenCv;
    } catch (const cv::Exception&) {
    }
    return nullptr;
}

// HEIF and JPEG XL are written whole by encoders of their own, which hold the metadata there is
// room for.
bool IsOwnContainer(Encoder encoder) {
    return encoder == EncodeAsHeif || encoder == EncodeAsJxl;
}

// HEIF and JPEG XL take the profile from SavedMetadata, which leaves out one that does not fit.
void NoteDroppedProfile(const ImageMetadata& metadata, bool gray, std::string& left_out) {
    if (UseOfProfile(metadata.icc, gray) != ProfileUse::Dropped)
        return;
    left_out += left_out.empty() ? "colour profile" : ", colour profile";
}

// Encodes, then embeds the metadata where the format keeps it in the file. Throws what the
// encoder throws, and EncodeStopped when the progress stops it.
std::vector<uchar> EncodeWhole(Encoder encoder, const cv::Mat& image, const std::string& extension,
                               const std::vector<int>& options, Extras& extras) {
    const auto go_on = [&extras](double done) { return !extras.progress || extras.progress(done); };
    if (!go_on(0))
        throw EncodeStopped();
    std::vector<uchar> bytes = encoder(image, extension, options, extras);
    if (!go_on(1))
        throw EncodeStopped();
    if (extras.metadata && CarriesMetadata(extension))
        extras.left_out =
            EmbedMetadata(bytes, extension, *extras.metadata, image.size(), image.channels() == 1);
    else if (extras.metadata && IsOwnContainer(encoder) && !extras.metadata->iptc.empty())
        extras.left_out = "IPTC"; // HEIF and JPEG XL have no place for IPTC records
    if (extras.metadata && !CarriesMetadata(extension) && IsOwnContainer(encoder))
        NoteDroppedProfile(*extras.metadata, image.channels() == 1, extras.left_out);
    return bytes;
}

SaveResult Encode(Encoder encoder, const cv::Mat& image, const std::string& extension,
                  const std::vector<int>& options, Extras& extras, std::vector<uchar>& bytes) {
    if (image.empty())
        return Fail("the image is empty");
    try {
        bytes = EncodeWhole(encoder, image, extension, options, extras);
        return {true, {}};
    } catch (const EncodeStopped&) {
        return Fail("it was cancelled");
    } catch (const std::bad_alloc&) {
        return Fail(kNoMemory);
    } catch (const cv::Exception& error) {
        if (error.code == cv::Error::StsNoMem)
            return Fail(kNoMemory);
        // OpenCV's encoders check the image's depth and channels this way.
        return Fail("a " + extension + " file cannot hold an image of this kind");
    } catch (const std::runtime_error& error) {
        // Our own encoders say what went wrong in words.
        return Fail(error.what());
    } catch (...) {
        return Fail("the " + extension + " encoder could not encode the image");
    }
}

// Why a call on the file system failed, by its errno.
std::string FileSystemReason(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EROFS:
        return "the file system is read-only";
    case EACCES:
    case EPERM:
        return "there is no permission to write there";
    case ENOENT:
    case ENOTDIR:
        return "the folder does not exist";
    case EISDIR:
        return "a folder of that name is in the way";
    case EFBIG:
        return "the file is too large to be written there";
    case ENAMETOOLONG:
        return "the name is too long";
    case ELOOP:
        return "the name leads through too many symbolic links";
    case ENOMEM:
        return kNoMemory;
    case EIO:
        return "the disk reported an error";
    case EEXIST:
        return kFileInTheWay;
    default:
        return "the file could not be written there (" + std::string(std::strerror(error)) + ")";
    }
}

// What stands at the target instead of a file, in words.
std::string NotAFile(mode_t mode) {
    if (S_ISDIR(mode))
        return FileSystemReason(EISDIR);
    if (S_ISFIFO(mode))
        return "a named pipe of that name is in the way, and only a file can be replaced";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device of that name is in the way, and only a file can be replaced";
    if (S_ISSOCK(mode))
        return "a socket of that name is in the way, and only a file can be replaced";
    return "something that is not a file is in the way, and only a file can be replaced";
}

// The file a save replaces or creates.
struct Target {
    std::string path; // the path with its symbolic links followed
    std::string folder;
    std::string name;
    bool exists = false;
    mode_t permissions = 0; // of the file there, when it exists
};

// Follows symbolic links to the file they name and checks that a save may replace it or
// create it there, without opening it: opening a pipe would wait for a reader.
SaveResult FindTarget(const std::string& path, Target& target) {
    target.path = path;
    struct stat status {};
    for (int links = 0;; ++links) {
        if (lstat(target.path.c_str(), &status) != 0) {
            if (errno != ENOENT)
                return Fail(FileSystemReason(errno));
            target.exists = false;
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            if (!S_ISREG(status.st_mode))
                return Fail(NotAFile(status.st_mode));
            target.exists = true;
            target.permissions = status.st_mode & 0777;
            break;
        }
        if (links == 40)
            return Fail(FileSystemReason(ELOOP));
        std::string link(std::max<std::size_t>(std::size_t(status.st_size), 4096) + 1, '\0');
        const ssize_t length = readlink(target.path.c_str(), link.data(), link.size());
        if (length < 0)
            return Fail(FileSystemReason(errno));
        if (std::size_t(length) == link.size())
            return Fail(FileSystemReason(ENAMETOOLONG));
        link.resize(std::size_t(length));
        const std::size_t slash = target.path.find_last_of('/');
        if (!link.empty() && link.front() != '/' && slash != std::string::npos)
            link = target.path.substr(0, slash + 1) + link;
        target.path = link;
    }
    const std::size_t slash = target.path.find_last_of('/');
    target.folder = slash == std::string::npos ? "."
                    : slash == 0               ? "/"
                                               : target.path.substr(0, slash);
    target.name = target.path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (target.exists) {
        // A file the user may not write stays as it is, although the folder would let it go.
        if (faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0)
            return Fail(FileSystemReason(errno));
    } else if (stat(target.folder.c_str(), &status) != 0) {
        return Fail(FileSystemReason(errno));
    } else if (!S_ISDIR(status.st_mode)) {
        return Fail(FileSystemReason(ENOTDIR));
    }
    return {true, {}};
}

// The name of a file being written beside `target`, made of its name and a random suffix:
// ".name.0123456789ab". Only a file of this pattern is ever taken for one of ours.
constexpr std::size_t kSuffixDigits = 12;

std::string TemporaryPrefix(const Target& target) {
    // Short enough for the longest name a file system takes.
    std::string prefix(1, '.');
    prefix.append(target.name, 0, 200);
    prefix += '.';
    return prefix;
}

bool IsTemporaryName(const std::string& prefix, const char* name) {
    const std::size_t length = std::strlen(name);
    if (length != prefix.size() + kSuffixDigits ||
        prefix.compare(0, prefix.size(), name, prefix.size()) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < length; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
            std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

std::string RandomSuffix() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%012llx",
                  static_cast<unsigned long long>(random() & 0xffffffffffffULL));
    return suffix;
}

// A save in flight holds a lock on its file until it ends, and the system lets go of it when the
// process dies: a file of our naming pattern beside the target that no one holds was left by a
// save that was killed, and goes. Files of other users are left alone.
void RemoveLeftovers(const Target& target) {
    const int folder = open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR* entries = fdopendir(folder);
    if (!entries) {
        close(folder);
        return;
    }
    const std::string prefix = TemporaryPrefix(target);
    while (const dirent* entry = readdir(entries)) {
        if (!IsTemporaryName(prefix, entry->d_name))
            continue;
        const int fd = openat(folder, entry->d_name,
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(folder, entry->d_name, 0);
        close(fd);
    }
    closedir(entries);
}

// A file for the new bytes in the target's folder, locked, with the permissions of the file it
// will replace or those of a new file; -1 with errno set if none can be made. Where the file
// system allows it the file has no name at all until it is whole (`temporary` is left empty),
// so that a save cut short leaves nothing behind; elsewhere it is made under a name no other
// file has.
int CreateBeside(const Target& target, std::string& temporary) {
    temporary.clear();
    int fd = open(target.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        // No unnamed files here (an older kernel, or a file system without them).
        if (attempt > 0 && errno != EEXIST)
            return -1;
        temporary = target.folder + "/" + TemporaryPrefix(target) + RandomSuffix();
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        flock(fd, LOCK_EX);
        // Taken for a leftover by another save in the moment before the lock: another name.
        struct stat status {};
        if (fstat(fd, &status) == 0 && status.st_nlink == 0) {
            close(fd);
            fd = -1;
            errno = EEXIST;
        }
    }
    if (fd < 0)
        return -1;
    if (temporary.empty())
        flock(fd, LOCK_EX); // held under the name it is given before it replaces the target
    if (target.exists)
        fchmod(fd, target.permissions); // a file system without permissions refuses
    return fd;
}

// Gives the unnamed file `fd` the name `path`; false with errno set when it cannot, EEXIST when
// something has that name.
bool Name(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // Without /proc, by the descriptor itself, which only a privileged process may do.
    const int error = errno;
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno != EEXIST)
        errno = error;
    return false;
}

// Puts the whole file `fd` (named `temporary`, or unnamed when that is empty) at the target;
// with `keep_existing` only where nothing has its name, else false with errno EEXIST.
bool PutInPlace(int fd, std::string& temporary, const Target& target, bool keep_existing) {
    if (temporary.empty()) {
        // Nothing there: the file takes the name at once.
        if (!target.exists && Name(fd, target.path))
            return true;
        if ((!target.exists && errno != EEXIST) || keep_existing)
            return false;
        for (int attempt = 0; temporary.empty(); ++attempt) {
            const std::string name = target.folder + "/" + TemporaryPrefix(target) + RandomSuffix();
            if (Name(fd, name))
                temporary = name;
            else if (errno != EEXIST || attempt == 100)
                return false;
        }
    }
    if (!keep_existing)
        return rename(temporary.c_str(), target.path.c_str()) == 0;
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system without that kind of rename: a second name, which fails where one is taken.
    if (link(temporary.c_str(), target.path.c_str()) != 0)
        return false;
    unlink(temporary.c_str());
    temporary.clear();
    return true;
}

// Whether anything, even a link to nothing, has the name `path`.
bool NameTaken(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool WriteAll(int fd, const uchar* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, std::min<std::size_t>(size, std::size_t(1) << 30));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace

SaveResult WriteFileWhole(const std::string& path, const std::vector<uchar>& bytes,
                          bool keep_existing) {
    if (keep_existing && NameTaken(path))
        return Fail(kFileInTheWay);
    Target target;
    if (SaveResult found = FindTarget(path, target); !found.ok)
        return found;

    RemoveLeftovers(target);
    std::string temporary;
    const int fd = CreateBeside(target, temporary);
    if (fd < 0) {
        const int error = errno;
        // The folder is there (FindTarget saw it), yet it takes no new file.
        if (error == ENOENT)
            return Fail("no new file can be made in that folder");
        return Fail(FileSystemReason(error));
    }
    // A full disk may show only when the data is flushed, or even at close.
    bool whole = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    int error = errno;
    if (whole && !PutInPlace(fd, temporary, target, keep_existing)) {
        whole = false;
        error = errno;
    }
    if (!whole && !temporary.empty())
        unlink(temporary.c_str());
    // Held open until here, so that the lock stays on a named file until it has replaced the
    // target; fsync has flushed it, so closing has nothing left to report.
    close(fd);
    if (!whole)
        return Fail(FileSystemReason(error));
    // The new name reaches the disk with the folder.
    const int folder = open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return {true, {}};
}

bool CanWriteExtension(const std::string& extension) {
    return extension.size() > 1 && extension[0] == '.' &&
           extension.find('/') == std::string::npos && EncoderFor(extension) != nullptr;
}

SaveResult WriteImageFile(const cv::Mat& image, const std::string& path, int quality,
                          SaveExtras* extras) {
    const std::string extension = Extension(path);
    if (extension.empty() || path.size() < 4)
        return Fail("the name has no extension to tell the format");
    const Encoder encoder = EncoderFor(extension);
    if (!encoder)
        return Fail("its extension names no format that Tarvio can write");
    // Refused before the work of encoding when the target cannot take the file.
    const bool keep_existing = extras && extras->keep_existing;
    if (keep_existing && NameTaken(path))
        return Fail(kFileInTheWay);
    Target target;
    if (SaveResult found = FindTarget(path, target); !found.ok)
        return found;

    SaveExtras none;
    std::vector<uchar> bytes;
    if (SaveResult encoded = Encode(encoder, image, extension, OptionsFor(path, quality),
                                    extras ? *extras : none, bytes);
        !encoded.ok)
        return encoded;
    // The last moment to stop: after this the file is replaced.
    if (extras && extras->progress && !extras->progress(1))
        return Fail("it was cancelled");
    return WriteFileWhole(path, bytes, keep_existing);
}

std::vector<uchar> EncodeImageFile(const cv::Mat& image, const std::string& path, int quality,
                                   SaveExtras& extras) {
    const std::string extension = Extension(path);
    const Encoder encoder = extension.empty() || path.size() < 4 ? nullptr : EncoderFor(extension);
    if (!encoder)
        throw std::runtime_error("its extension names no format that Tarvio can write");
    try {
        return EncodeWhole(encoder, image, extension, OptionsFor(path, quality), extras);
    } catch (const EncoderRefused&) {
        throw std::runtime_error("a " + extension + " file cannot hold an image of this kind");
    }
}

namespace {

enum class Family { Jpeg, Png, Webp, Heif, Jxl, Other };

Family FamilyOf(const std::string& extension) {
    const std::string lower = Lower(extension);
    if (lower == ".jpg" || lower == ".jpeg" || lower == ".jpe")
        return Family::Jpeg;
    if (lower == ".png")
        return Family::Png;
    if (IsWebp(extension))
        return Family::Webp;
    if (HeifCodecFor(extension))
        return Family::Heif;
    if (IsJxlExtension(extension))
        return Family::Jxl;
    return Family::Other;
}

// The format's name as the dialog says it.
std::string FormatName(const std::string& extension) {
    const std::string lower = Lower(extension);
    if (lower == ".jpg" || lower == ".jpeg" || lower == ".jpe")
        return "JPEG";
    if (lower == ".webp")
        return "WebP";
    if (lower == ".jxl")
        return "JPEG XL";
    if (lower == ".tif")
        return "TIFF";
    std::string name = extension.substr(1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return name;
}

std::string PngMeaning(int level) {
    const std::string text = "PNG compression " + std::to_string(level);
    return level == 9 ? text + " (strongest)" : level == 0 ? text + " (none)" : text;
}

} // namespace

std::string QualityMeaning(const std::string& path, int quality) {
    const std::string extension = Extension(path);
    if (extension.size() < 2 || path.size() < 4)
        return "no format: the name has no extension";
    if (!EncoderFor(extension))
        return "no format is written as " + extension;
    const std::vector<int> options = OptionsFor(path, quality);
    switch (FamilyOf(extension)) {
    case Family::Jpeg: {
        const std::string text =
            "JPEG quality " + std::to_string(JpegQualityFor(options[0], options[1]));
        return options[0] == cv::IMWRITE_JPEG_QUALITY
                   ? text
                   : "not used by " + extension + " (" + text + ")";
    }
    case Family::Png: {
        const PngOptions png = PngOptionsFor(options[0], options[1]);
        return options[0] == cv::IMWRITE_PNG_COMPRESSION
                   ? PngMeaning(png.level)
                   : "not used by " + extension + " (" + PngMeaning(png.level) + ")";
    }
    case Family::Webp:
    case Family::Heif:
    case Family::Jxl:
        if (quality >= 100)
            return "lossless";
        return FormatName(extension) + " quality " + std::to_string(std::max(quality, 1));
    case Family::Other:
        break;
    }
    return "not used by " + FormatName(extension);
}

std::string FormatNameFor(const std::string& path) {
    const std::string extension = Extension(path);
    return extension.size() < 2 ? std::string() : FormatName(extension);
}

bool HasSizeQuality(const std::string& path) {
    const std::string extension = Extension(path);
    if (extension.empty() || path.size() < 4 || !EncoderFor(extension))
        return false;
    const Family family = FamilyOf(extension);
    return family == Family::Jpeg || family == Family::Webp || family == Family::Heif ||
           family == Family::Jxl;
}

std::vector<uchar> EncodeImageFileAtQuality(const cv::Mat& image, const std::string& path,
                                            int quality, SaveExtras& extras) {
    if (!HasSizeQuality(path))
        throw std::runtime_error("its format has no quality to choose");
    const std::string extension = Extension(path);
    std::vector<int> options{0, quality}; // HEIF and JPEG XL take the value as it is
    if (FamilyOf(extension) == Family::Jpeg)
        options = {cv::IMWRITE_JPEG_QUALITY, quality};
    else if (FamilyOf(extension) == Family::Webp)
        options = WebpOptions(quality);
    try {
        return EncodeWhole(EncoderFor(extension), image, extension, options, extras);
    } catch (const EncoderRefused&) {
        throw std::runtime_error("a " + extension + " file cannot hold an image of this kind");
    }
}

bool ImgProcessor::SaveImage(cv::Mat src, std::string path, int quality) {
    return WriteImageFile(src, path, quality).ok;
}

bool ImgProcessor::SaveImage(cv::Mat src, std::string path, int quality, SaveExtras& extras) {
    return WriteImageFile(src, path, quality, &extras).ok;
}

std::vector<uchar> ImgProcessor::EncodeImage(const cv::Mat& src, const std::string& path,
                                             int quality, SaveExtras& extras) {
    return EncodeImageFile(src, path, quality, extras);
}
