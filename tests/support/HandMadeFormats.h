#pragma once

// Small files of the kinds no writer at hand makes, byte by byte, for tests and the fuzzer's
// seeds: PAM, BMP with colour masks, Sun raster stored red first, TGA in its variants, HEIF
// grids, and compressed drawings, some that inflate far beyond their size.
// Pictures come in as OpenCV holds them: blue, green, red (and alpha), 8 or 16 bits.

#include <cstdint>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>
#include <zlib.h>

namespace hand_made {

inline void Le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

inline void Be(std::string& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xFF);
}

inline std::uint32_t SampleAt(const cv::Mat& m, int y, int x, int c) {
    return m.depth() == CV_16U ? m.ptr<std::uint16_t>(y)[x * m.channels() + c]
                               : m.ptr<std::uint8_t>(y)[x * m.channels() + c];
}

// PAM of a gray (1), gray-alpha (2), BGR (3) or BGRA (4) picture, samples written as red first.
inline std::string Pam(const cv::Mat& m, const char* tuple_type) {
    const int depth = m.channels();
    const int maxval = m.depth() == CV_16U ? 65535 : 255;
    std::string out = "P7\nWIDTH " + std::to_string(m.cols) + "\nHEIGHT " + std::to_string(m.rows) +
                      "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) +
                      "\n# made by hand\nTUPLTYPE " + tuple_type + "\nENDHDR\n";
    const int order[4][4] = {{0}, {0, 1}, {2, 1, 0}, {2, 1, 0, 3}};
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            for (int c = 0; c < depth; ++c)
                Be(out, SampleAt(m, y, x, order[depth - 1][c]), maxval > 255 ? 2 : 1);
    return out;
}

// A BMP of 16 or 32 bits a pixel with BI_BITFIELDS masks for red, green and blue; each 8-bit
// sample is rounded to its mask's width.
inline std::string MaskedBmp(const cv::Mat& bgr, int bpp, std::uint32_t red, std::uint32_t green,
                             std::uint32_t blue, bool top_down) {
    const std::uint32_t stride = (std::uint32_t(bgr.cols) * std::uint32_t(bpp) + 31) / 32 * 4;
    std::string out = "BM";
    Le(out, 66 + stride * std::uint32_t(bgr.rows), 4);
    Le(out, 0, 4);
    Le(out, 66, 4);
    Le(out, 40, 4);
    Le(out, std::uint32_t(bgr.cols), 4);
    Le(out, std::uint32_t(top_down ? -bgr.rows : bgr.rows), 4);
    Le(out, 1, 2);
    Le(out, std::uint32_t(bpp), 2);
    Le(out, 3, 4); // BI_BITFIELDS
    Le(out, stride * std::uint32_t(bgr.rows), 4);
    for (int i = 0; i < 4; ++i)
        Le(out, i < 2 ? 2835 : 0, 4);
    for (std::uint32_t mask : {red, green, blue})
        Le(out, mask, 4);
    const std::uint32_t masks[3] = {blue, green, red};
    for (int row = 0; row < bgr.rows; ++row) {
        const int y = top_down ? row : bgr.rows - 1 - row;
        std::string line;
        for (int x = 0; x < bgr.cols; ++x) {
            std::uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c) {
                int shift = 0;
                while (!((masks[c] >> shift) & 1))
                    ++shift;
                const std::uint32_t max = masks[c] >> shift;
                pixel |= ((SampleAt(bgr, y, x, c) * max + 127) / 255) << shift;
            }
            Le(line, pixel, bpp / 8);
        }
        line.resize(stride, '\0');
        out += line;
    }
    return out;
}

// A Sun raster of type 3: 24 bits red, green, blue, or 32 bits with a pad byte first.
inline std::string RgbSunRaster(const cv::Mat& bgr, int depth) {
    std::string out;
    const std::uint32_t stride = (std::uint32_t(bgr.cols) * std::uint32_t(depth / 8) + 1) / 2 * 2;
    for (std::uint32_t v : {0x59A66A95u, std::uint32_t(bgr.cols), std::uint32_t(bgr.rows),
                            std::uint32_t(depth), stride * std::uint32_t(bgr.rows), 3u, 0u, 0u})
        Be(out, v, 4);
    for (int y = 0; y < bgr.rows; ++y) {
        std::string line;
        for (int x = 0; x < bgr.cols; ++x) {
            if (depth == 32)
                line += '\0';
            for (int c = 2; c >= 0; --c)
                line += char(SampleAt(bgr, y, x, c));
        }
        line.resize(stride, '\0');
        out += line;
    }
    return out;
}

struct TgaOptions {
    bool run_length = false;
    bool colour_mapped = false; // at most 256 colours
    int bits = 24;              // 16 (5 bits a sample), 24 or 32 (with alpha 255)
    bool right_to_left = false;
    bool top_down = false;
    bool footer = false; // the TrueVision 2.0 footer
};

// A TGA of a blue-green-red picture.
inline std::string Tga(const cv::Mat& bgr, const TgaOptions& o) {
    std::vector<cv::Vec3b> palette;
    std::map<std::uint32_t, int> index;
    auto key = [](cv::Vec3b p) { return std::uint32_t(p[0]) | p[1] << 8 | p[2] << 16; };
    if (o.colour_mapped)
        for (int y = 0; y < bgr.rows; ++y)
            for (int x = 0; x < bgr.cols; ++x)
                if (index.emplace(key(bgr.at<cv::Vec3b>(y, x)), int(palette.size())).second)
                    palette.push_back(bgr.at<cv::Vec3b>(y, x));
    std::string out;
    out += '\0';                          // no identification field
    out += char(o.colour_mapped ? 1 : 0); // colour map type
    out += char((o.colour_mapped ? 1 : 2) + (o.run_length ? 8 : 0));
    Le(out, 0, 2);
    Le(out, std::uint32_t(palette.size()), 2);
    out += char(o.colour_mapped ? 24 : 0);
    Le(out, 0, 4);
    Le(out, std::uint32_t(bgr.cols), 2);
    Le(out, std::uint32_t(bgr.rows), 2);
    out += char(o.colour_mapped ? 8 : o.bits);
    out += char((o.bits == 32   ? 8
                 : o.bits == 16 ? 1
                                : 0) |
                (o.right_to_left ? 0x10 : 0) | (o.top_down ? 0x20 : 0));
    for (const cv::Vec3b& c : palette)
        out.append(reinterpret_cast<const char*>(&c[0]), 3);
    auto pixel = [&](int y, int x) {
        const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
        std::string bytes;
        if (o.colour_mapped)
            bytes += char(index[key(p)]);
        else if (o.bits == 16)
            Le(bytes, 0x8000u | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3, 2);
        else
            bytes.append(reinterpret_cast<const char*>(&p[0]), 3);
        if (o.bits == 32 && !o.colour_mapped)
            bytes += char(255);
        return bytes;
    };
    for (int row = 0; row < bgr.rows; ++row) {
        const int y = o.top_down ? row : bgr.rows - 1 - row;
        std::vector<std::string> line;
        for (int col = 0; col < bgr.cols; ++col)
            line.push_back(pixel(y, o.right_to_left ? bgr.cols - 1 - col : col));
        if (!o.run_length) {
            for (const std::string& p : line)
                out += p;
            continue;
        }
        // Runs of equal pixels as one packet, the rest as raw packets, none across rows.
        for (std::size_t at = 0; at < line.size();) {
            std::size_t same = 1;
            while (at + same < line.size() && same < 128 && line[at + same] == line[at])
                ++same;
            if (same > 1) {
                out += char(0x80 | (same - 1));
                out += line[at];
                at += same;
                continue;
            }
            std::size_t raw = 1;
            while (at + raw < line.size() && raw < 128 &&
                   (at + raw + 1 >= line.size() || line[at + raw + 1] != line[at + raw]))
                ++raw;
            out += char(raw - 1);
            for (std::size_t i = 0; i < raw; ++i)
                out += line[at + i];
            at += raw;
        }
    }
    if (o.footer) {
        out.append(8, '\0');
        out += "TRUEVISION-XFILE.";
        out += '\0';
    }
    return out;
}

// `text` as a gzip stream, as a compressed drawing (.svgz) holds it.
inline std::string Gzip(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A gzip stream of `open`, a gigabyte of blanks and `close`: about a megabyte that inflates a
// thousandfold, made without holding the gigabyte.
inline std::string DrawingBomb(const std::string& open, const std::string& close) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string bomb;
    const std::string blanks(1 << 20, ' ');
    char out[1 << 16];
    for (int part = 0; part <= 1025; ++part) {
        const std::string& in = part == 0 ? open : part == 1025 ? close : blanks;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, part == 1025 ? Z_FINISH : Z_NO_FLUSH);
            bomb.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return bomb;
}

// A box of `type` around `content`; a full box when `full` is given: its version and flags.
inline std::string HeifBox(const char* type, const std::string& content, int full = -1) {
    std::string box(4, '\0');
    box += std::string(type, 4);
    if (full >= 0)
        Be(box, std::uint32_t(full), 4);
    box += content;
    for (int i = 0; i < 4; ++i)
        box[std::size_t(i)] = char(box.size() >> (24 - 8 * i));
    return box;
}

// The whole box of `type` first found in `file`, or "".
inline std::string FindHeifBox(const std::string& file, const char* type) {
    const std::size_t at = file.find(std::string(type, 4));
    if (at == std::string::npos || at < 4)
        return {};
    std::uint32_t length = 0;
    for (std::size_t i = at - 4; i < at; ++i)
        length = length << 8 | std::uint8_t(file[i]);
    if (length < 8 || length > file.size() - (at - 4))
        return {};
    return file.substr(at - 4, length);
}

// A HEIF grid of 2 by 3 tiles, each of them the one picture of `single` (a HEIC or AVIF file of
// one coded image and nothing more), on the canvas `grid` describes: version, flags, rows - 1,
// columns - 1, then the width and height in 16 bits, or 32 when flags & 1.
inline std::string HeifGrid(const std::string& single, const std::string& grid) {
    std::string config = FindHeifBox(single, "hvcC");
    const bool hevc = !config.empty();
    if (!hevc)
        config = FindHeifBox(single, "av1C");
    const std::string ispe = FindHeifBox(single, "ispe");
    const std::string mdat = FindHeifBox(single, "mdat");
    if (config.empty() || ispe.empty() || mdat.size() < 8 || grid.size() < 8)
        return {};
    const std::uint32_t data_size = std::uint32_t(mdat.size() - 8);
    const std::uint32_t tiles = 6;
    std::string pitm, iinf, dimg, ipma, iloc, canvas;
    Be(pitm, 1, 2);
    Be(iinf, tiles + 1, 2);
    Be(dimg, 1, 2);
    Be(dimg, tiles, 2);
    Be(ipma, tiles + 1, 4);
    Be(ipma, 1, 2);
    ipma += "\x01\x01"; // the canvas's ispe
    iloc += "\x44";     // offsets and lengths of 4 bytes, no base offset
    iloc += '\0';
    Be(iloc, tiles + 1, 2);
    for (const std::uint32_t value : {1, 1, 0, 1}) // the grid's data, in the item data box
        Be(iloc, value, 2);
    Be(iloc, 0, 4);
    Be(iloc, std::uint32_t(grid.size()), 4);
    for (std::uint32_t id = 1; id <= tiles + 1; ++id) {
        std::string infe;
        Be(infe, id, 2);
        Be(infe, 0, 2);
        infe += id == 1 ? "grid" : hevc ? "hvc1" : "av01";
        infe += '\0';
        iinf += HeifBox("infe", infe, 2 << 24 | (id == 1 ? 0 : 1)); // the tiles are hidden
        if (id == 1)
            continue;
        Be(dimg, id, 2);
        Be(ipma, id, 2);
        ipma += "\x02\x82\x03"; // the tile's configuration and ispe
    }
    // The size a faithful writer gives the canvas: all the tiles, whatever `grid` says.
    for (const std::size_t at : {12, 16}) {
        std::uint32_t side = 0;
        for (std::size_t i = at; i < at + 4 && i < ispe.size(); ++i)
            side = side << 8 | std::uint8_t(ispe[i]);
        Be(canvas, side * (at == 12 ? 3 : 2), 4);
    }
    const std::string iprp =
        HeifBox("ipco", HeifBox("ispe", canvas, 0) + config + ispe) + HeifBox("ipma", ipma, 0);
    const std::string brand = hevc ? "heic" : "avif";
    const std::string ftyp = HeifBox("ftyp", brand + std::string(4, '\0') + "mif1" + brand);
    // Every tile is the one picture in the media data box, wherever that falls.
    auto file = [&](std::uint32_t media) {
        std::string tiles_iloc = iloc;
        for (std::uint32_t id = 2; id <= tiles + 1; ++id) {
            for (const std::uint32_t value : {id, 0u, 0u, 1u})
                Be(tiles_iloc, value, 2);
            Be(tiles_iloc, media, 4);
            Be(tiles_iloc, data_size, 4);
        }
        const std::string hdlr =
            HeifBox("hdlr", std::string(4, '\0') + "pict" + std::string(13, '\0'), 0);
        const std::string meta = hdlr + HeifBox("pitm", pitm, 0) + HeifBox("iinf", iinf, 0) +
                                 HeifBox("iref", HeifBox("dimg", dimg), 0) + HeifBox("iprp", iprp) +
                                 HeifBox("idat", grid) + HeifBox("iloc", tiles_iloc, 1 << 24);
        return ftyp + HeifBox("meta", meta, 0) + mdat;
    };
    return file(std::uint32_t(file(0).size() - data_size));
}

// `heic` (as libheif writes one image) with all its parameter sets but the video one moved out
// of hvcC into the item's data, where the decoder takes them as well; "" when it is laid out
// otherwise.
inline std::string HeicWithParameterSetsInData(const std::string& heic) {
    const std::string hvcc = FindHeifBox(heic, "hvcC");
    const std::size_t iloc = heic.find("iloc"), mdat = heic.find("mdat");
    // One item, offsets, lengths and a base offset of 4 bytes each.
    if (hvcc.size() < 31 || iloc == std::string::npos || mdat == std::string::npos ||
        heic.substr(iloc + 4, 8) != std::string("\0\0\0\0\x44\x40\0\x01", 8))
        return {};
    std::string config = hvcc.substr(8, 22) + '\x01', in_data;
    for (std::size_t at = 31, arrays = std::uint8_t(hvcc[30]); arrays > 0; --arrays) {
        const bool video = (hvcc[at] & 0x3F) == 32;
        std::size_t count = std::uint8_t(hvcc[at + 1]) << 8 | std::uint8_t(hvcc[at + 2]);
        std::size_t end = at + 3;
        for (; count > 0; --count)
            end += 2 + (std::uint8_t(hvcc[end]) << 8 | std::uint8_t(hvcc[end + 1]));
        if (video)
            config += hvcc.substr(at, end - at);
        else
            for (std::size_t unit = at + 3; unit < end;) {
                const std::size_t length =
                    std::uint8_t(hvcc[unit]) << 8 | std::uint8_t(hvcc[unit + 1]);
                Be(in_data, std::uint32_t(length), 4);
                in_data += hvcc.substr(unit + 2, length);
                unit += 2 + length;
            }
        at = end;
    }
    const std::string smaller = HeifBox("hvcC", config);
    const std::size_t shrink = hvcc.size() - smaller.size();
    std::string out = heic;
    auto add = [&](std::size_t at, std::size_t bytes, std::int64_t delta) {
        std::uint32_t value = 0;
        for (std::size_t i = at; i < at + bytes; ++i)
            value = value << 8 | std::uint8_t(out[i]);
        std::string patched;
        Be(patched, std::uint32_t(value + delta), int(bytes));
        out.replace(at, bytes, patched);
    };
    // The item's base offset and its one extent's length, then the boxes around hvcC.
    add(iloc + 16, 4, -std::int64_t(shrink));
    add(iloc + 26, 4, std::int64_t(in_data.size()));
    add(mdat - 4, 4, std::int64_t(in_data.size()));
    out.insert(mdat + 4, in_data);
    for (const char* box : {"meta", "iprp", "ipco"})
        add(out.find(box) - 4, 4, -std::int64_t(shrink));
    return out.replace(out.find("hvcC") - 4, hvcc.size(), smaller);
}

// Colour-mapped pictures: `indices` (8-bit, one a pixel) into `palette` (blue, green, red), which
// may be shorter than the indices need, as a damaged file's is. The map is stored as given.

// A BMP of 1, 4 or 8 bits a pixel, its map's length in biClrUsed; 4 and 8 bits may be
// run-length encoded, each pixel a run of its own.
inline std::string PaletteBmp(const cv::Mat& indices, const std::vector<cv::Vec3b>& palette,
                              int bits, bool run_length = false) {
    std::string pixels;
    if (run_length) {
        for (int y = indices.rows - 1; y >= 0; --y) {
            for (int x = 0; x < indices.cols; ++x) {
                const std::uint8_t i = indices.at<std::uint8_t>(y, x);
                pixels += '\x01';
                pixels += char(bits == 4 ? (i << 4 | i) & 0xFF : i);
            }
            pixels += std::string(y == 0 ? "\0\x01" : "\0\0", 2);
        }
    } else {
        const std::uint32_t stride =
            (std::uint32_t(indices.cols) * std::uint32_t(bits) + 31) / 32 * 4;
        for (int y = indices.rows - 1; y >= 0; --y) {
            std::string line(stride, '\0');
            for (int x = 0; x < indices.cols; ++x) {
                const int bit = x * bits;
                line[std::size_t(bit / 8)] =
                    char(std::uint8_t(line[std::size_t(bit / 8)]) | indices.at<std::uint8_t>(y, x)
                                                                        << (8 - bits - bit % 8));
            }
            pixels += line;
        }
    }
    const std::uint32_t offset = 54 + 4 * std::uint32_t(palette.size());
    std::string out = "BM";
    Le(out, offset + std::uint32_t(pixels.size()), 4);
    Le(out, 0, 4);
    Le(out, offset, 4);
    Le(out, 40, 4);
    Le(out, std::uint32_t(indices.cols), 4);
    Le(out, std::uint32_t(indices.rows), 4);
    Le(out, 1, 2);
    Le(out, std::uint32_t(bits), 2);
    Le(out, run_length ? (bits == 8 ? 1 : 2) : 0, 4);
    Le(out, std::uint32_t(pixels.size()), 4);
    Le(out, 2835, 4);
    Le(out, 2835, 4);
    Le(out, std::uint32_t(palette.size()), 4);
    Le(out, 0, 4);
    for (const cv::Vec3b& c : palette) {
        out.append(reinterpret_cast<const char*>(&c[0]), 3);
        out += '\0';
    }
    return out + pixels;
}

// An icon of one 8-bit picture: the BMP above without its file header, twice as high for the
// mask, which shows every pixel.
inline std::string PaletteIco(const cv::Mat& indices, const std::vector<cv::Vec3b>& palette) {
    std::string dib = PaletteBmp(indices, palette, 8).substr(14);
    std::string height;
    Le(height, std::uint32_t(indices.rows * 2), 4);
    dib.replace(8, 4, height);
    const std::uint32_t mask_stride = (std::uint32_t(indices.cols) + 31) / 32 * 4;
    dib.append(mask_stride * std::uint32_t(indices.rows), '\0');
    std::string out;
    Le(out, 0, 2);
    Le(out, 1, 2);
    Le(out, 1, 2);
    out += char(indices.cols);
    out += char(indices.rows);
    out += '\0'; // colours: 0 for 256 and more
    out += '\0';
    Le(out, 1, 2);
    Le(out, 8, 2);
    Le(out, std::uint32_t(dib.size()), 4);
    Le(out, 22, 4);
    return out + dib;
}

// A GIF of one frame, its map global or local; `palette` is padded with black to a power of two,
// the only lengths the format stores.
// Each index is its own code, with a clear code often enough that the code width never grows.
inline std::string Gif(const cv::Mat& indices, const std::vector<cv::Vec3b>& palette, bool local) {
    int table_bits = 1;
    while ((1u << table_bits) < palette.size())
        ++table_bits;
    std::string table;
    for (std::size_t i = 0; i < (std::size_t(1) << table_bits); ++i) {
        const cv::Vec3b c = i < palette.size() ? palette[i] : cv::Vec3b(0, 0, 0);
        table += {char(c[2]), char(c[1]), char(c[0])};
    }
    const char packed = char(0x80 | (table_bits - 1));
    std::string out = "GIF89a";
    Le(out, std::uint32_t(indices.cols), 2);
    Le(out, std::uint32_t(indices.rows), 2);
    out += local ? '\0' : char(packed | 0x70);
    out += '\0';
    out += '\0';
    if (!local)
        out += table;
    out += ',';
    Le(out, 0, 4);
    Le(out, std::uint32_t(indices.cols), 2);
    Le(out, std::uint32_t(indices.rows), 2);
    out += local ? packed : '\0';
    if (local)
        out += table;
    const int min_bits = 8; // every index is a code of its own
    const std::uint32_t clear = 1u << min_bits;
    std::string data;
    std::uint32_t buffer = 0;
    int held = 0;
    auto put = [&](std::uint32_t code) {
        buffer |= code << held;
        held += min_bits + 1;
        while (held >= 8) {
            data += char(buffer & 0xFF);
            buffer >>= 8;
            held -= 8;
        }
    };
    int since_clear = 0;
    put(clear);
    for (int y = 0; y < indices.rows; ++y)
        for (int x = 0; x < indices.cols; ++x) {
            if (++since_clear == 100) {
                put(clear);
                since_clear = 1;
            }
            put(indices.at<std::uint8_t>(y, x));
        }
    put(clear + 1);
    if (held > 0)
        data += char(buffer & 0xFF);
    out += char(min_bits);
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        out += char(block.size());
        out += block;
    }
    out += '\0';
    return out + ';';
}

// A PNG chunk: length, type, data and its check sum.
inline std::string PngChunk(const char* type, const std::string& data) {
    std::string chunk;
    Be(chunk, std::uint32_t(data.size()), 4);
    const std::string body = std::string(type, 4) + data;
    chunk += body;
    Be(chunk,
       std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))), 4);
    return chunk;
}

// A PNG of 8-bit indices and its PLTE.
inline std::string PalettePng(const cv::Mat& indices, const std::vector<cv::Vec3b>& palette) {
    std::string header;
    Be(header, std::uint32_t(indices.cols), 4);
    Be(header, std::uint32_t(indices.rows), 4);
    header += std::string("\x08\x03\0\0\0", 5);
    std::string plte, rows;
    for (const cv::Vec3b& c : palette)
        plte += {char(c[2]), char(c[1]), char(c[0])};
    for (int y = 0; y < indices.rows; ++y) {
        rows += '\0'; // no filter
        rows.append(reinterpret_cast<const char*>(indices.ptr(y)), std::size_t(indices.cols));
    }
    std::string packed(compressBound(uLong(rows.size())), '\0');
    uLongf length = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &length,
             reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
    packed.resize(length);
    return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", header) + PngChunk("PLTE", plte) +
           PngChunk("IDAT", packed) + PngChunk("IEND", "");
}

// A Sun raster of type 1 (8-bit indices) with a colour map of red, then green, then blue.
inline std::string MappedSunRaster(const cv::Mat& indices, const std::vector<cv::Vec3b>& palette) {
    const std::uint32_t stride = (std::uint32_t(indices.cols) + 1) / 2 * 2;
    std::string out;
    for (std::uint32_t v :
         {0x59A66A95u, std::uint32_t(indices.cols), std::uint32_t(indices.rows), 8u,
          stride * std::uint32_t(indices.rows), 1u, 1u, 3 * std::uint32_t(palette.size())})
        Be(out, v, 4);
    for (int c = 2; c >= 0; --c)
        for (const cv::Vec3b& entry : palette)
            out += char(entry[c]);
    for (int y = 0; y < indices.rows; ++y) {
        std::string line(reinterpret_cast<const char*>(indices.ptr(y)), std::size_t(indices.cols));
        line.resize(stride, '\0');
        out += line;
    }
    return out;
}

} // namespace hand_made
