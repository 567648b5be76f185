/*
 * Lengthens the colour map of a palette picture to as many entries as its pixels can name, working
 * on the file's bytes without decoding a pixel. One function per format checks the signature,
 * finds the map, adds entries with `fill` in each colour channel, and corrects the sizes, offsets
 * and checksums that the longer map upsets. An empty string means that the bytes are another
 * format, are malformed, or have no map to lengthen. The entry point tries the formats in turn and
 * takes the first result that is not empty.
 */
#include "loader/ColourMaps.h"

#include <zlib.h>

namespace {

// Goes from the last byte down, so that the byte at `at` ends up lowest: 36 04 reads as 0x0436.
// Nothing here checks the range; callers compare sizes first.
std::uint32_t Le(std::string_view b, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return value;
}

std::uint32_t Be(std::string_view b, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return value;
}

// Overwrites four bytes in place and never lengthens the string, so they must already be there.
void PutLe(std::string& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = char(value >> (8 * i));
}

std::string BeBytes(std::uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = char(value >> (24 - 8 * i));
    return out;
}

// BMP with the info header or a later one: biClrUsed entries of four bytes after the header.
std::string Bmp(std::string_view b, std::uint8_t fill) {
    if (b.size() < 54 || b.substr(0, 2) != "BM")
        return {};
    const std::uint32_t header = Le(b, 14, 4);
    const std::uint32_t bits = Le(b, 28, 2);
    const std::uint32_t used = Le(b, 46, 4);
    const std::uint32_t offset = Le(b, 10, 4);
    if (header < 40 || header > 124 || (bits != 1 && bits != 4 && bits != 8))
        return {};
    const std::uint32_t whole = 1u << bits;
    // Summed in 64 bits, as a damaged `used` near 2^32 would wrap in 32 and pass the checks below.
    const std::uint64_t map_end = 14 + std::uint64_t(header) + 4 * std::uint64_t(used);
    // A count of 0 stands for a full map, so there is nothing to add. `used` below `whole` also
    // keeps the subtraction that follows from wrapping.
    if (used == 0 || used >= whole || map_end > offset || offset > b.size())
        return {};
    // With 8 bits, 16 entries used and a 40-byte header, the map ends at 118 and 4 * 240 = 960
    // bytes go in there; pixels that began at 118 then begin at 1078.
    const std::uint32_t added = 4 * (whole - used);
    std::string out(b);
    std::string entry = {char(fill), char(fill), char(fill), '\0'};
    std::string padding;
    for (std::uint32_t i = used; i < whole; ++i)
        padding += entry;
    out.insert(std::size_t(map_end), padding);
    PutLe(out, 2, Le(b, 2, 4) + added);
    PutLe(out, 10, offset + added);
    PutLe(out, 46, whole);
    return out;
}

// PNG of colour type 3: a PLTE of fewer than 2^depth entries.
std::string Png(std::string_view b, std::uint8_t fill) {
    if (b.size() < 33 || b.substr(0, 8) != "\x89PNG\r\n\x1a\n" || b.substr(12, 4) != "IHDR" ||
        std::uint8_t(b[25]) != 3)
        return {};
    const unsigned depth = std::uint8_t(b[24]);
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8)
        return {};
    // Twelve bytes are a chunk's length, type and checksum. The length test below keeps `at`
    // within the file, so the subtraction cannot wrap.
    for (std::size_t at = 8; b.size() - at >= 12;) {
        const std::uint32_t length = Be(b, at);
        if (length > b.size() - at - 12)
            return {};
        const std::string_view type = b.substr(at + 4, 4);
        // The map has to come before the pixel data, so there is no use looking further.
        if (type == "IDAT" || type == "IEND")
            return {};
        if (type == "PLTE") {
            if (length % 3 != 0 || length / 3 >= (1u << depth))
                return {};
            std::string chunk = "PLTE" + std::string(b.substr(at + 8, length));
            // At depth 4, a map of 10 entries (30 bytes) gains 3 * 6 = 18 bytes.
            chunk.append(3 * ((1u << depth) - length / 3), char(fill));
            // A PNG checksum covers the type and the data but not the length, hence a `chunk` that
            // starts with the type, and the 4 taken off its size below.
            const std::uint32_t check = std::uint32_t(
                crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size())));
            std::string out(b.substr(0, at));
            out += BeBytes(std::uint32_t(chunk.size() - 4)) + chunk + BeBytes(check);
            out += b.substr(at + 12 + length);
            return out;
        }
        at += 12 + std::size_t(length);
    }
    return {};
}

// GIF: the global map and the first picture's own map, to 256 entries each, as the codes may
// name any of them.
std::string Gif(std::string_view b, std::uint8_t fill) {
    if (b.size() < 13 || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a"))
        return {};
    std::string out(b);
    bool padded = false;
    // Pads the map whose flags byte is at `flags`, its entries following at `at`; false when
    // the file ends inside it.
    auto pad = [&](std::size_t flags, std::size_t& at) {
        const std::uint8_t packed = std::uint8_t(out[flags]);
        if (!(packed & 0x80))
            return true;
        // The low three bits n mean 2^(n+1) entries: 1 gives 4, 7 gives 256.
        const std::size_t entries = std::size_t(2) << (packed & 7);
        if (out.size() - at < 3 * entries)
            return false;
        if (entries < 256) {
            out.insert(at + 3 * entries, 3 * (256 - entries), char(fill));
            out[flags] = char(packed | 7);
            padded = true;
        }
        // The map now takes 768 bytes whatever it took before, so this lands just past it. `out`
        // may have grown, so later offsets are looked up in `out`, not in `b`.
        at += 3 * 256;
        return true;
    };
    std::size_t at = 13;
    if (!pad(10, at))
        return {};
    while (at < out.size()) {
        const char kind = out[at];
        if (kind == ',') { // the first picture
            if (out.size() - at < 10)
                return {};
            std::size_t map = at + 10;
            if (!pad(at + 9, map))
                return {};
            // Later pictures keep their maps as they are.
            return padded ? out : std::string();
        }
        if (kind != '!' || out.size() - at < 2)
            return {};
        at += 2; // an extension and its label, then its blocks up to an empty one
        for (;;) {
            if (at >= out.size())
                return {};
            // Each block is a length byte and that many bytes; a length of 0 closes the extension.
            const std::size_t length = std::uint8_t(out[at]);
            at += 1 + length;
            if (length == 0)
                break;
        }
    }
    return {};
}

// Sun raster of 1 or 8 bits with a map of red, green and blue planes (map type 1).
std::string SunRaster(std::string_view b, std::uint8_t fill) {
    if (b.size() < 32 || Be(b, 0) != 0x59A66A95 || Be(b, 24) != 1)
        return {};
    const std::uint32_t depth = Be(b, 12);
    const std::uint32_t length = Be(b, 28);
    if ((depth != 1 && depth != 8) || length % 3 != 0 || length > b.size() - 32)
        return {};
    const std::uint32_t entries = length / 3, whole = 1u << depth;
    if (entries == 0 || entries >= whole)
        return {};
    std::string map;
    // The planes lie one after another, so each is padded at its own end; padding after the last
    // alone would shift green and blue. With 100 entries at depth 8, each plane gains 156 bytes.
    for (int plane = 0; plane < 3; ++plane) {
        map += b.substr(32 + std::size_t(plane) * entries, entries);
        map.append(whole - entries, char(fill));
    }
    return std::string(b.substr(0, 28)) + BeBytes(3 * whole) + map +
           std::string(b.substr(32 + length));
}

// An icon or cursor: each of its BMP pictures (not PNG ones), pictures laid after a padded one
// moved on. A picture's map holds biClrUsed entries, or 2^bits when that is 0.
std::string Icon(std::string_view b, std::uint8_t fill) {
    if (b.size() < 6 || Le(b, 0, 2) != 0 || (Le(b, 2, 2) != 1 && Le(b, 2, 2) != 2))
        return {};
    const std::uint32_t count = Le(b, 4, 2);
    if (count == 0 || b.size() < 6 + 16 * std::size_t(count))
        return {};
    std::string out(b);
    bool padded = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * std::size_t(i);
        // Read from `out`, since padding an earlier picture may have moved this one.
        const std::uint32_t length = Le(out, entry + 8, 4), at = Le(out, entry + 12, 4);
        if (at > out.size() || length > out.size() - at || length < 40)
            continue;
        const std::uint32_t header = Le(out, at, 4), bits = Le(out, at + 14, 2);
        const std::uint32_t used = Le(out, at + 32, 4);
        // A PNG picture drops out here: its signature, read as a header size, is far above 124. A
        // picture that fails is skipped, and the others are still padded.
        if (header < 40 || header > 124 || Le(out, at + 12, 2) != 1 ||
            (bits != 1 && bits != 4 && bits != 8) || used == 0 || used >= (1u << bits) ||
            header + 4 * std::uint64_t(used) > length)
            continue;
        const std::uint32_t added = 4 * ((1u << bits) - used);
        const std::string entry_bytes = {char(fill), char(fill), char(fill), '\0'};
        std::string padding;
        for (std::uint32_t e = used; e < (1u << bits); ++e)
            padding += entry_bytes;
        out.insert(at + header + 4 * used, padding);
        PutLe(out, at + 32, 1u << bits);
        PutLe(out, entry + 8, length + added);
        // Pictures stored beyond this one have moved by `added`, whatever their place in the
        // directory, so every other entry is checked.
        for (std::uint32_t j = 0; j < count; ++j) {
            const std::size_t other = 6 + 16 * std::size_t(j);
            if (j != i && Le(out, other + 12, 4) > at)
                PutLe(out, other + 12, Le(out, other + 12, 4) + added);
        }
        padded = true;
    }
    return padded ? out : std::string();
}

} // namespace

std::string WithWholeColourMap(std::string_view bytes, std::uint8_t fill) {
    // The signatures exclude one another from the first byte on, so the order does not affect the
    // result.
    for (auto whole : {Bmp, Png, Gif, SunRaster, Icon})
        if (std::string out = whole(bytes, fill); !out.empty())
            return out;
    return {};
}
