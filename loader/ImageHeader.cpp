#include "loader/ImageHeader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Bounds-checked reads of the file's bytes: every accessor says whether the bytes were there.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : m_bytes(bytes) {}

    bool Has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }
    bool Starts(std::uint64_t offset, std::string_view text) const {
        return Has(offset, text.size()) && m_bytes.substr(offset, text.size()) == text;
    }
    std::uint32_t At(std::uint64_t offset) const {
        return static_cast<unsigned char>(m_bytes[offset]);
    }
    // Unsigned integers of `count` bytes, little- or big-endian; 0 beyond the end.
    std::uint32_t Le(std::uint64_t offset, int count) const {
        if (!Has(offset, count))
            return 0;
        std::uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = value << 8 | At(offset + i);
        return value;
    }
    std::uint32_t Be(std::uint64_t offset, int count) const {
        if (!Has(offset, count))
            return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | At(offset + i);
        return value;
    }
    std::uint64_t Size() const { return m_bytes.size(); }

private:
    std::string_view m_bytes;
};

using Dimensions = std::optional<ImageDimensions>;

Dimensions Make(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0)
        return std::nullopt; // no size at all; the decoder refuses it by itself
    return ImageDimensions{width, height};
}

Dimensions Png(const Bytes& b) {
    if (!b.Starts(0, "\x89PNG\r\n\x1a\n") || !b.Starts(12, "IHDR") || !b.Has(16, 8))
        return std::nullopt;
    Dimensions size = Make(b.Be(16, 4), b.Be(20, 4));
    if (size) { // libpng's own default ceiling, which the image library keeps
        size->reader_max_side = 1000000;
        size->format = "PNG";
    }
    return size;
}

Dimensions Jpeg(const Bytes& b) {
    if (!b.Starts(0, "\xFF\xD8"))
        return std::nullopt;
    std::uint64_t pos = 2;
    while (b.Has(pos, 1)) {
        // The decoder passes over stray bytes before a marker, so this must too.
        while (b.Has(pos, 1) && b.At(pos) != 0xFF)
            ++pos;
        while (b.Has(pos, 1) && b.At(pos) == 0xFF) // fill bytes
            ++pos;
        if (!b.Has(pos, 1))
            return std::nullopt;
        const std::uint32_t marker = b.At(pos++);
        // A zero after 0xFF is no marker: the decoder scans on past it, as this does.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length follows
        if (marker == 0xD9 || marker == 0xDA || !b.Has(pos, 2))
            return std::nullopt; // the end, or the pixels, before any frame header
        const std::uint32_t length = b.Be(pos, 2);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (!b.Has(pos, 7))
                return std::nullopt;
            // A height of 0 is given later, after the first scan; that is left to the decoder.
            Dimensions size = Make(b.Be(pos + 5, 2), b.Be(pos + 3, 2));
            // A progressive file is decoded whole into 16-bit coefficients, one a sample.
            const bool progressive = (marker & 0x3) == 0x2;
            if (size && progressive && b.Has(pos + 7, 1))
                size->decoding_bytes_per_pixel = 2 * b.At(pos + 7);
            return size;
        }
        if (length < 2)
            return std::nullopt;
        pos += length;
    }
    return std::nullopt;
}

Dimensions Bmp(const Bytes& b) {
    if (!b.Starts(0, "BM") || !b.Has(14, 4))
        return std::nullopt;
    const std::uint32_t header = b.Le(14, 4);
    if (header == 12) { // the old core header: 16-bit sizes
        if (!b.Has(18, 4))
            return std::nullopt;
        return Make(b.Le(18, 2), b.Le(20, 2));
    }
    if (header < 16 || !b.Has(18, 8))
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(b.Le(18, 4));
    const auto height = static_cast<std::int32_t>(b.Le(22, 4));
    if (width < 0 || height == INT32_MIN)
        return std::nullopt;
    // A negative height means the rows are stored top-down.
    return Make(std::uint32_t(width), std::uint32_t(height < 0 ? -height : height));
}

Dimensions Webp(const Bytes& b) {
    if (!b.Starts(0, "RIFF") || !b.Starts(8, "WEBP"))
        return std::nullopt;
    if (b.Starts(12, "VP8 ") && b.Starts(23, "\x9d\x01\x2a") && b.Has(26, 4))
        return Make(b.Le(26, 2) & 0x3FFF, b.Le(28, 2) & 0x3FFF);
    if (b.Starts(12, "VP8L") && b.Has(20, 5) && b.At(20) == 0x2F) {
        const std::uint32_t bits = b.Le(21, 4);
        return Make((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (b.Starts(12, "VP8X") && b.Has(24, 6))
        return Make(b.Le(24, 3) + 1, b.Le(27, 3) + 1);
    return std::nullopt;
}

Dimensions Tiff(const Bytes& b) {
    const bool little = b.Starts(0, "II*\0");
    if (!little && !b.Starts(0, std::string_view("MM\0*", 4)))
        return std::nullopt;
    auto u16 = [&](std::uint64_t at) { return little ? b.Le(at, 2) : b.Be(at, 2); };
    auto u32 = [&](std::uint64_t at) { return little ? b.Le(at, 4) : b.Be(at, 4); };
    const std::uint64_t ifd = u32(4);
    if (!b.Has(ifd, 2))
        return std::nullopt;
    const std::uint32_t entries = u16(ifd);
    std::uint32_t width = 0, height = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = ifd + 2 + 12 * std::uint64_t(i);
        if (!b.Has(entry, 12))
            return std::nullopt;
        const std::uint32_t tag = u16(entry);
        const std::uint32_t type = u16(entry + 2);
        const std::uint32_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
        if (tag == 256)
            width = value;
        else if (tag == 257)
            height = value;
    }
    return Make(width, height);
}

// The first two numbers after the magic, with blanks and # comments (to the end of the line)
// between them, as the decoder reads them.
Dimensions AnyMap(const Bytes& b) {
    if (!b.Has(0, 3) || b.At(0) != 'P' || b.At(1) < '1' || b.At(1) > '6')
        return std::nullopt;
    std::uint64_t pos = 2;
    std::uint64_t numbers[2] = {0, 0};
    for (std::uint64_t& number : numbers) {
        while (b.Has(pos, 1) && (std::isspace(int(b.At(pos))) || b.At(pos) == '#')) {
            if (b.At(pos) == '#')
                while (b.Has(pos, 1) && b.At(pos) != '\n' && b.At(pos) != '\r')
                    ++pos;
            else
                ++pos;
        }
        int digits = 0;
        while (b.Has(pos, 1) && std::isdigit(int(b.At(pos)))) {
            if (++digits > 10)
                return std::nullopt;
            number = number * 10 + (b.At(pos++) - '0');
        }
        // A number is whole only once a blank or a comment follows it.
        if (digits == 0 || !b.Has(pos, 1) || number > UINT32_MAX ||
            !(std::isspace(int(b.At(pos))) || b.At(pos) == '#'))
            return std::nullopt;
    }
    return Make(std::uint32_t(numbers[0]), std::uint32_t(numbers[1]));
}

// A float map: "PF" or "Pf" and a line break, then the width, the height and the scale, each a
// word ended by one blank. The decoder reads each word up to a blank and makes a number of its
// leading digits whatever follows, so only a header of plain words is taken: a width written
// "10000wbm0" is refused rather than read as the decoder would read it. Decoded whole into
// 32-bit floats first.
Dimensions FloatMap(const Bytes& b) {
    if (!b.Has(0, 3) || b.At(0) != 'P' || (b.At(1) != 'F' && b.At(1) != 'f') || b.At(2) != '\n')
        return std::nullopt;
    std::uint64_t pos = 3;
    std::uint64_t numbers[2] = {0, 0};
    for (std::uint64_t& number : numbers) {
        int digits = 0;
        while (b.Has(pos, 1) && std::isdigit(int(b.At(pos)))) {
            if (++digits > 10)
                return std::nullopt;
            number = number * 10 + (b.At(pos++) - '0');
        }
        if (digits == 0 || number > INT32_MAX || !b.Has(pos, 1) || !std::isspace(int(b.At(pos))))
            return std::nullopt;
        ++pos;
    }
    // The scale: a number, not zero, then its blank.
    const std::uint64_t scale = pos;
    while (b.Has(pos, 1) && pos - scale < 64 && std::strchr("+-.0123456789eE", int(b.At(pos))) &&
           b.At(pos) != 0)
        ++pos;
    if (pos == scale || !b.Has(pos, 1) || !std::isspace(int(b.At(pos))))
        return std::nullopt;
    Dimensions size = Make(std::uint32_t(numbers[0]), std::uint32_t(numbers[1]));
    if (size)
        size->decoding_bytes_per_pixel = 12;
    return size;
}

// OpenEXR: the data window among the header's attributes (name, type, size, value), decoded whole
// into four 32-bit floats a pixel at most.
Dimensions OpenExr(const Bytes& b) {
    if (b.Be(0, 4) != 0x762F3101 || !b.Has(4, 4))
        return std::nullopt;
    std::uint64_t at = 8;
    Dimensions window;
    for (int attribute = 0; attribute < 1000 && b.Has(at, 1) && b.At(at) != 0; ++attribute) {
        const std::uint64_t name = at;
        std::uint64_t end = at;
        for (int text = 0; text < 2; ++text) { // the name, then the type, each ended by a zero
            while (b.Has(end, 1) && b.At(end) != 0 && end - at < 256)
                ++end;
            if (!b.Has(end, 1) || b.At(end) != 0)
                return std::nullopt;
            at = ++end;
        }
        if (!b.Has(at, 4))
            return std::nullopt;
        const std::uint32_t length = b.Le(at, 4);
        at += 4;
        if (!b.Has(at, length))
            return std::nullopt;
        if (b.Starts(name, std::string_view("dataWindow\0box2i\0", 17))) {
            if (length != 16)
                return std::nullopt;
            // A later one takes the place of an earlier one, so the last one counts.
            const auto x0 = std::int64_t(std::int32_t(b.Le(at, 4)));
            const auto y0 = std::int64_t(std::int32_t(b.Le(at + 4, 4)));
            const auto x1 = std::int64_t(std::int32_t(b.Le(at + 8, 4)));
            const auto y1 = std::int64_t(std::int32_t(b.Le(at + 12, 4)));
            if (x1 < x0 || y1 < y0 || x1 - x0 >= UINT32_MAX || y1 - y0 >= UINT32_MAX)
                return std::nullopt;
            window = Make(std::uint32_t(x1 - x0 + 1), std::uint32_t(y1 - y0 + 1));
            if (!window)
                return std::nullopt;
            window->decoding_bytes_per_pixel = 16;
        }
        at += length;
    }
    // Only a header read to its end is sure.
    if (!b.Has(at, 1) || b.At(at) != 0)
        return std::nullopt;
    return window;
}

Dimensions SunRaster(const Bytes& b) {
    if (b.Be(0, 4) != 0x59A66A95 || !b.Has(4, 8))
        return std::nullopt;
    return Make(b.Be(4, 4), b.Be(8, 4));
}

// Text lines up to an empty one, then the resolution line: "-Y 480 +X 640" and its turns. The
// decoder reads lines into a buffer of 128 bytes, so a longer line comes in pieces of 127, and a
// piece may be the empty line: the lines are taken apart here the same way.
Dimensions RadianceHdr(const Bytes& b, std::string_view bytes) {
    if (!b.Starts(0, "#?"))
        return std::nullopt;
    constexpr std::size_t kLine = 127;
    std::size_t at = 0;
    // The next piece as the decoder gets it, or nothing at the end of the file.
    auto next = [&]() -> std::optional<std::string_view> {
        if (at >= bytes.size())
            return std::nullopt;
        std::string_view piece = bytes.substr(at, kLine);
        const std::size_t end = piece.find('\n');
        if (end != std::string_view::npos)
            piece = piece.substr(0, end + 1);
        at += piece.size();
        return piece;
    };
    next(); // the "#?" line
    for (;;) {
        const std::optional<std::string_view> piece = next();
        if (!piece)
            return std::nullopt;
        if (*piece == "\n")
            break;
    }
    const std::optional<std::string_view> line = next();
    // A line cut short by the end of the file may end in the middle of a number.
    if (!line || (line->back() != '\n' && line->size() < kLine))
        return std::nullopt;
    char sign1 = 0, axis1 = 0, sign2 = 0, axis2 = 0;
    unsigned long first = 0, second = 0;
    char text[kLine + 1] = {};
    std::memcpy(text, line->data(), line->size());
    if (std::sscanf(text, "%c%c %lu %c%c %lu", &sign1, &axis1, &first, &sign2, &axis2, &second) !=
            6 ||
        first > UINT32_MAX || second > UINT32_MAX || (axis1 != 'X' && axis1 != 'Y') ||
        (axis2 != 'X' && axis2 != 'Y') || axis1 == axis2)
        return std::nullopt;
    Dimensions size = axis1 == 'Y' ? Make(std::uint32_t(second), std::uint32_t(first))
                                   : Make(std::uint32_t(first), std::uint32_t(second));
    if (size)
        size->decoding_bytes_per_pixel = 12;
    return size;
}

// The size and component count of a JPEG 2000 code stream's SIZ segment at `at`.
Dimensions CodeStream(const Bytes& b, std::uint64_t at) {
    if (!b.Starts(at, "\xFF\x4F\xFF\x51") || !b.Has(at + 4, 38))
        return std::nullopt;
    const std::uint32_t width = b.Be(at + 8, 4), height = b.Be(at + 12, 4);
    const std::uint32_t x0 = b.Be(at + 16, 4), y0 = b.Be(at + 20, 4);
    if (x0 >= width || y0 >= height)
        return std::nullopt;
    Dimensions size = Make(width - x0, height - y0);
    if (size)
        size->decoding_bytes_per_pixel = 4 * b.Be(at + 40, 2);
    return size;
}

// A JP2 file: the image header box inside the header box, found by walking the boxes.
Dimensions Jpeg2000(const Bytes& b) {
    if (b.Starts(0, "\xFF\x4F\xFF\x51"))
        return CodeStream(b, 0);
    if (!b.Starts(0, std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12)))
        return std::nullopt;
    std::uint64_t at = 12, end = b.Size();
    Dimensions boxed;
    std::uint64_t header_end = 0;
    while (b.Has(at, 8) || (header_end != 0 && at == end)) {
        if (header_end != 0 && at == end) { // out of the header box again
            end = b.Size();
            header_end = 0;
            continue;
        }
        std::uint64_t length = b.Be(at, 4), header = 8;
        if (length == 1) { // the length in 64 bits after the type
            if (!b.Has(at + 8, 8))
                return std::nullopt;
            length = std::uint64_t(b.Be(at + 8, 4)) << 32 | b.Be(at + 12, 4);
            header = 16;
        } else if (length == 0) {
            length = end - at;
        }
        if (length < header || length > end - at)
            return std::nullopt;
        if (b.Starts(at + 4, "jp2h")) { // look inside it, then go on after it
            header_end = at + length;
            end = header_end;
            at += header;
            continue;
        }
        if (b.Starts(at + 4, "ihdr")) {
            if (length < header + 14)
                return std::nullopt;
            boxed = Make(b.Be(at + header + 4, 4), b.Be(at + header, 4));
            if (!boxed)
                return std::nullopt;
            boxed->decoding_bytes_per_pixel = 4 * b.Be(at + header + 8, 2);
        }
        if (b.Starts(at + 4, "jp2c")) {
            // The decoder goes by the code stream's own sizes: both must be read, and the
            // larger of each counts.
            Dimensions stream = CodeStream(b, at + header);
            if (!boxed || !stream)
                return std::nullopt;
            stream->width = std::max(stream->width, boxed->width);
            stream->height = std::max(stream->height, boxed->height);
            stream->decoding_bytes_per_pixel =
                std::max(stream->decoding_bytes_per_pixel, boxed->decoding_bytes_per_pixel);
            return stream;
        }
        at += length;
    }
    return std::nullopt;
}

} // namespace

std::optional<ImageDimensions> ReadImageDimensions(std::string_view bytes) {
    const Bytes b(bytes);
    for (auto* reader :
         {Png, Jpeg, Bmp, Webp, Tiff, AnyMap, FloatMap, SunRaster, Jpeg2000, OpenExr})
        if (Dimensions found = reader(b))
            return found;
    return RadianceHdr(b, bytes);
}
