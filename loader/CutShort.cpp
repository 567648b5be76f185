#include "loader/CutShort.h"

#include <cstdint>
#include <cstring>

namespace {

unsigned At(std::string_view b, std::size_t i) {
    return static_cast<unsigned char>(b[i]);
}

bool JpegCutShort(std::string_view b) {
    std::size_t pos = 2;
    while (pos < b.size()) {
        while (pos < b.size() && At(b, pos) != 0xFF) // stray bytes between segments
            ++pos;
        while (pos < b.size() && At(b, pos) == 0xFF)
            ++pos;
        if (pos >= b.size())
            return true;
        const unsigned marker = At(b, pos++);
        // A stuffed zero is no marker: a decoder passes over it, as over any stray byte, which is
        // where a segment whose length is off leaves it.
        if (marker == 0x00)
            continue;
        if (marker == 0xD9)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (pos + 2 > b.size())
            return true;
        const std::size_t length = At(b, pos) << 8 | At(b, pos + 1);
        if (length < 2 || length > b.size() - pos)
            return true;
        pos += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data up to the next marker: a stuffed zero or a restart marker after
        // 0xFF belongs to it.
        while (pos + 1 < b.size()) {
            if (At(b, pos) == 0xFF) {
                const unsigned next = At(b, pos + 1);
                if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                    break;
                pos += next == 0xFF ? 1 : 2;
            } else {
                // Most of a photo's bytes lie between two 0xFF: skip to the next at once.
                const void* ff = std::memchr(b.data() + pos, 0xFF, b.size() - pos);
                pos = ff ? std::size_t(static_cast<const char*>(ff) - b.data()) : b.size();
            }
        }
        if (pos + 1 >= b.size())
            return true;
    }
    return true;
}

bool PngCutShort(std::string_view b) {
    std::size_t pos = 8;
    // The subtraction cannot wrap: the caller ensures 8 bytes, and each step stays within the
    // data. Twelve bytes are a chunk's length, type and checksum.
    while (b.size() - pos >= 12) {
        const std::uint64_t length = std::uint64_t(At(b, pos)) << 24 | At(b, pos + 1) << 16 |
                                     At(b, pos + 2) << 8 | At(b, pos + 3);
        if (length > b.size() - pos - 12)
            return true;
        // Tested after the length, so an IEND lacking part of its checksum counts as cut.
        if (b.substr(pos + 4, 4) == "IEND")
            return false;
        pos += 12 + std::size_t(length);
    }
    return true;
}

} // namespace

bool CutShort(std::string_view b) {
    if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF")
        return JpegCutShort(b);
    if (b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n")
        return PngCutShort(b);
    return false;
}
