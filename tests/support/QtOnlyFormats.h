#pragma once

// Small files in formats that only Qt's readers decode, made byte by byte so that tests and
// the fuzzer's seeds need no sample pictures.

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace qt_formats {

inline void Put16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

inline void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One frame of a GIF: its indices into the global colour table, row by row.
struct GifFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;
    int transparent = -1; // the index shown as transparent, or none
};

// LZW data that a decoder reads back as `indices`: a clear code before every index keeps the
// code width at its start, so no dictionary is ever needed.
inline std::string GifPixels(const std::vector<std::uint8_t>& indices, int min_code_size) {
    const unsigned clear = 1u << min_code_size;
    const int width = min_code_size + 1;
    std::string packed;
    std::uint32_t bits = 0;
    int count = 0;
    auto push = [&](unsigned code) {
        bits |= code << count;
        count += width;
        while (count >= 8) {
            packed += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    for (std::uint8_t index : indices) {
        push(clear);
        push(index);
    }
    push(clear + 1); // end of information
    if (count > 0)
        packed += char(bits & 0xFF);
    std::string out(1, char(min_code_size));
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        out += char(n);
        out += packed.substr(at, n);
    }
    out += '\0';
    return out;
}

// A GIF89a with a four-entry global table (given as red, green, blue) and the frames in order.
inline std::string Gif(int width, int height, const std::vector<cv::Vec3b>& rgb_table,
                       const std::vector<GifFrame>& frames) {
    std::string out = "GIF89a";
    Put16(out, unsigned(width));
    Put16(out, unsigned(height));
    out += char(0x81); // a global table of 4 entries
    out += '\0';
    out += '\0';
    for (int i = 0; i < 4; ++i) {
        const cv::Vec3b c = i < int(rgb_table.size()) ? rgb_table[i] : cv::Vec3b();
        out += char(c[0]);
        out += char(c[1]);
        out += char(c[2]);
    }
    for (const GifFrame& frame : frames) {
        out += "\x21\xF9\x04";
        out += char(frame.transparent >= 0 ? 0x05 : 0x04); // keep the frame; transparency
        Put16(out, 10);
        out += char(frame.transparent >= 0 ? frame.transparent : 0);
        out += '\0';
        out += ',';
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, unsigned(frame.width));
        Put16(out, unsigned(frame.height));
        out += '\0';
        out += GifPixels(frame.indices, 2);
    }
    out += ';';
    return out;
}

// `image` as Qt's writer for `format` makes it; empty if Qt cannot write that format.
inline std::string Written(const char* format, const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes.toStdString();
}

// An icon file holding one entry per image, in the order given, as Qt writes each one.
inline std::string Ico(const std::vector<QImage>& images) {
    std::vector<std::string> entries;
    std::vector<std::string> payloads;
    for (const QImage& image : images) {
        const std::string file = Written("ico", image);
        // One-image file: 6-byte header, one 16-byte entry, then the image.
        entries.push_back(file.substr(6, 16));
        payloads.push_back(file.substr(22));
    }
    std::string out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, unsigned(images.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out += entries[i].substr(0, 8);
        Put32(out, std::uint32_t(payloads[i].size()));
        Put32(out, offset);
        offset += std::uint32_t(payloads[i].size());
    }
    for (const std::string& payload : payloads)
        out += payload;
    return out;
}

// An uncompressed 24-bit TGA of a blue-green-red picture, stored top row first.
inline std::string Tga(const cv::Mat& bgr) {
    std::string out(18, '\0');
    out[2] = 2; // true colour, uncompressed
    std::string size;
    Put16(size, unsigned(bgr.cols));
    Put16(size, unsigned(bgr.rows));
    out.replace(12, 4, size);
    out[16] = 24;
    out[17] = 0x20; // top-left origin
    for (int y = 0; y < bgr.rows; ++y)
        out.append(reinterpret_cast<const char*>(bgr.ptr(y)), std::size_t(bgr.cols) * 3);
    // Qt's reader takes only files with the version 2 footer.
    out.append(8, '\0');
    out += "TRUEVISION-XFILE.";
    out += '\0';
    return out;
}

} // namespace qt_formats
