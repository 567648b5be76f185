#include "loader/OpenCvDecode.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace {

bool Starts(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

// PFM, Radiance HDR, OpenEXR and Sun raster: the decoders that take no buffer.
bool DecodedFromFileOnly(std::string_view b) {
    return (b.size() >= 2 && b[0] == 'P' && (b[1] == 'F' || b[1] == 'f')) || Starts(b, "#?") ||
           Starts(b, "\x76\x2F\x31\x01") || Starts(b, "\x59\xA6\x6A\x95");
}

// A file of the bytes that exists only in memory and in no folder, closed when this goes.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& bytes)
        : m_fd(memfd_create("tarvio-image", MFD_CLOEXEC)) {
        if (m_fd < 0)
            throw std::runtime_error("no memory file");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw std::bad_alloc();
            done += std::size_t(written);
        }
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The name this process opens it by; it names nothing another process can reach.
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};

} // namespace

bool ClaimedByOpenCv(std::string_view b) {
    if (b.size() >= 2 && b[0] == 'P' && std::strchr("1234567Ff", b[1]) && b[1] != '\0')
        return true; // the portable any-maps, PAM and PFM
    for (std::string_view magic :
         {std::string_view("BM"), std::string_view("\xFF\xD8"), std::string_view("\x89PNG"),
          std::string_view("II*"), std::string_view("MM\0*", 4), std::string_view("#?"),
          std::string_view("\x59\xA6\x6A\x95"), std::string_view("\x76\x2F\x31\x01"),
          std::string_view("\xFF\x4F\xFF\x51"), std::string_view("\0\0\0\x0CjP", 6)})
        if (Starts(b, magic))
            return true;
    return Starts(b, "RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP";
}

cv::Mat DecodeWithOpenCv(std::string& bytes, int flags) {
    if (!DecodedFromFileOnly(bytes) && bytes.size() <= std::size_t(INT_MAX))
        return cv::imdecode(cv::Mat(1, int(bytes.size()), CV_8U, bytes.data()), flags);
    // Read back through /proc by this process alone; the copy in memory stands in for the
    // file's bytes, which are let go first.
    const MemoryFile file(bytes);
    std::string().swap(bytes);
    return cv::imread(file.Path(), flags);
}
