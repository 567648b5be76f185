/*
 * Decides whether a path is a picture, by its name where that is enough and by its first bytes
 * otherwise. IsPictureFile insists on a regular file, accepts a known extension without opening
 * it, and only then offers up to 4096 bytes to the HEIF, JPEG XL, OpenCV and Qt signature checks
 * in turn. A yes therefore does not promise that the file decodes.
 */
#include "loader/PictureFiles.h"

#include "loader/HeifReader.h"
#include "loader/JxlReader.h"
#include "loader/OpenCvDecode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const std::vector<std::string>& PictureExtensions() {
    // Kept in lower case without the dot, the form HasPictureExtension compares against.
    static const std::vector<std::string> extensions{
        "jpg",  "jpeg", "jpe",  "jfif", "png", "bmp", "dib", "webp", "tif", "tiff", "heic",
        "heif", "avif", "jxl",  "gif",  "jp2", "j2k", "jpc", "pbm",  "pgm", "ppm",  "pnm",
        "pam",  "pfm",  "ras",  "sr",   "hdr", "pic", "exr", "tga",  "icb", "vda",  "vst",
        "ico",  "cur",  "icns", "wbmp", "xbm", "xpm", "svg", "svgz"};
    return extensions;
}

bool HasPictureExtension(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".png" is refused, while "a.b.PNG"
    // yields "png".
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const std::vector<std::string>& known = PictureExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

bool IsPictureFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (HasPictureExtension(path))
        return true;
    // Enough of the start of a file for every signature the readers look for. Opened without
    // waiting and checked again once open, since a pipe put in its place would block forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string head(4096, '\0');
    // Stays -1 when the second check fails, so that case leaves through the same close and refusal
    // as a failed read.
    ssize_t got = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        do
            got = ::read(fd, head.data(), head.size());
        while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    if (got <= 0)
        return false;
    // Cuts off the zero padding, so a short file is judged by its own bytes alone.
    head.resize(std::size_t(got));
    if (IsHeif(head) || IsJxl(head) || ClaimedByOpenCv(head))
        return true;
    QByteArray bytes(head.data(), qsizetype(head.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return !QImageReader::imageFormat(&buffer).isEmpty();
}
