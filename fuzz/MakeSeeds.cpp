// Writes the fuzzer's seed files into one folder: small valid files of every format OpenCV reads
// here, in several sizes, depths and channel counts, then hostile ones made by hand: truncations,
// impossible sizes, a small file holding a huge picture, broken tables; and files of the formats
// only Qt's readers decode; and HEIF and JPEG XL files, made with their libraries.
// Usage: tarvio_make_seeds FOLDER

#include "fuzz/ColourSeeds.h"
#include "fuzz/ModernSeeds.h"
#include "tests/support/HandMadeFormats.h"
#include "tests/support/QtOnlyFormats.h"

#include <QImage>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <tiffio.h>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Output folder and file count shared by the whole run. main sets the folder before the first
// write; code that lets libtiff write straight into the folder adds to the count itself.
std::filesystem::path g_out;
int g_count = 0;

// The stream is a temporary, so the file is flushed and closed by the end of the statement. Empty
// bytes still create a file, of length zero.
void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(g_out / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ++g_count;
}

// Keeps zero bytes that are inside the string, but a literal passed here has already ended at its
// first zero. Callers therefore append zeros separately.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Overwrites two bytes that must already exist. 0x1234 is stored as 34 12, or as 12 34 when big is
// set: TIFF, BMP and RIFF fields use the first order, PNG and JPEG fields the second.
void Put16(Bytes& b, std::size_t at, std::uint16_t v, bool big = false) {
    for (int i = 0; i < 2; ++i)
        b[at + (big ? 1 - i : i)] = std::uint8_t(v >> (8 * i));
}

// The same for four bytes: 40 becomes 28 00 00 00, or 00 00 00 28 when big.
void Put32(Bytes& b, std::size_t at, std::uint32_t v, bool big = false) {
    for (int i = 0; i < 4; ++i)
        b[at + (big ? 3 - i : i)] = std::uint8_t(v >> (8 * i));
}

// Grows the buffer first, since Put32 writes only into bytes that are there.
void Append32(Bytes& b, std::uint32_t v, bool big = false) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v, big);
}

// A picture with some structure, so that encoders do not collapse it to nothing.
cv::Mat Picture(int rows, int cols, int type) {
    // Noise is drawn in 8 bits with the wanted channel count and widened afterwards, so every
    // depth shows the same kind of picture. The upper half is then made flat, which gives
    // run-length coders something to pack; a picture of one row has no upper half and stays noise.
    // The noise comes from OpenCV's global generator, so adding or moving a call changes the
    // pictures made after it.
    cv::Mat m(rows, cols, CV_MAKETYPE(CV_8U, CV_MAT_CN(type)));
    cv::randu(m, 0, 256);
    m.rowRange(0, rows / 2).setTo(cv::Scalar::all(128));
    cv::Mat out;
    const int depth = CV_MAT_DEPTH(type);
    // Scales the 8-bit range to the full range of the target: 255 * 257 = 65535 for 16 bits, and
    // 255 / 255 = 1 for floats.
    const double scale = depth == CV_16U ? 257.0 : depth == CV_32F ? 1 / 255.0 : 1.0;
    m.convertTo(out, type, scale);
    return out;
}

Bytes Encode(const std::string& ext, const cv::Mat& m, const std::vector<int>& params = {}) {
    std::vector<std::uint8_t> buf;
    // A codec that is not built in, or that refuses this type or parameter, may return false or
    // throw. Both end as an empty buffer, which ValidFiles skips.
    try {
        if (!cv::imencode(ext, m, buf, params))
            buf.clear();
    } catch (const cv::Exception&) {
        buf.clear();
    }
    return buf;
}

// One row of the format table: each type is tried with each parameter list and each size. An empty
// parameter list means the encoder's defaults. The extension keeps its dot for OpenCV, and the
// position of a parameter list goes into the file name as p0, p1 and so on.
struct Valid {
    const char* ext;
    std::vector<int> types;
    std::vector<std::vector<int>> params;
};

// Every file of this run that decodes, by format, to truncate later.
std::vector<std::pair<std::string, Bytes>> g_valid;

void ValidFiles() {
    const std::vector<Valid> formats = {
        {".bmp", {CV_8UC1, CV_8UC3, CV_8UC4}, {{}}},
        {".jpg",
         {CV_8UC1, CV_8UC3},
         {{cv::IMWRITE_JPEG_QUALITY, 90},
          {cv::IMWRITE_JPEG_PROGRESSIVE, 1},
          {cv::IMWRITE_JPEG_OPTIMIZE, 1, cv::IMWRITE_JPEG_RST_INTERVAL, 2},
          {cv::IMWRITE_JPEG_QUALITY, 5, cv::IMWRITE_JPEG_CHROMA_QUALITY, 1}}},
        {".png",
         {CV_8UC1, CV_8UC3, CV_8UC4, CV_16UC1, CV_16UC3},
         {{}, {cv::IMWRITE_PNG_COMPRESSION, 0}, {cv::IMWRITE_PNG_STRATEGY, 4}}},
        {".png", {CV_8UC1}, {{cv::IMWRITE_PNG_BILEVEL, 1}}},
        {".webp",
         {CV_8UC3, CV_8UC4},
         {{cv::IMWRITE_WEBP_QUALITY, 50}, {cv::IMWRITE_WEBP_QUALITY, 101}}},
        {".pbm", {CV_8UC1}, {{cv::IMWRITE_PXM_BINARY, 1}, {cv::IMWRITE_PXM_BINARY, 0}}},
        {".pgm", {CV_8UC1, CV_16UC1}, {{cv::IMWRITE_PXM_BINARY, 1}, {cv::IMWRITE_PXM_BINARY, 0}}},
        {".ppm", {CV_8UC3, CV_16UC3}, {{cv::IMWRITE_PXM_BINARY, 1}, {cv::IMWRITE_PXM_BINARY, 0}}},
        {".pfm", {CV_32FC1, CV_32FC3}, {{}}},
        {".sr", {CV_8UC1, CV_8UC3}, {{}}},
        {".tiff",
         {CV_8UC1, CV_8UC3, CV_8UC4, CV_16UC1, CV_16UC3, CV_32FC1, CV_32FC3},
         {{}, {cv::IMWRITE_TIFF_COMPRESSION, 1}, {cv::IMWRITE_TIFF_COMPRESSION, 32773}}},
        {".exr",
         {CV_32FC1, CV_32FC3},
         {{cv::IMWRITE_EXR_TYPE, cv::IMWRITE_EXR_TYPE_HALF},
          {cv::IMWRITE_EXR_TYPE, cv::IMWRITE_EXR_TYPE_FLOAT},
          {cv::IMWRITE_EXR_COMPRESSION, cv::IMWRITE_EXR_COMPRESSION_NO},
          {cv::IMWRITE_EXR_COMPRESSION, cv::IMWRITE_EXR_COMPRESSION_RLE},
          {cv::IMWRITE_EXR_COMPRESSION, cv::IMWRITE_EXR_COMPRESSION_PIZ},
          {cv::IMWRITE_EXR_COMPRESSION, cv::IMWRITE_EXR_COMPRESSION_PXR24},
          {cv::IMWRITE_EXR_COMPRESSION, cv::IMWRITE_EXR_COMPRESSION_B44},
          {cv::IMWRITE_EXR_COMPRESSION, cv::IMWRITE_EXR_COMPRESSION_DWAA}}},
        {".hdr", {CV_32FC3}, {{}}},
        {".jp2", {CV_8UC1, CV_8UC3, CV_16UC1}, {{}, {cv::IMWRITE_JPEG2000_COMPRESSION_X1000, 100}}},
    };
    // Width comes first here, while Picture takes rows first. The odd widths make rows that need
    // padding: 33 pixels of three bytes are 99 bytes, stored as 100 in a BMP.
    const std::vector<cv::Size> sizes = {{1, 1}, {7, 3}, {33, 17}, {64, 48}};
    for (const Valid& f : formats) {
        for (int type : f.types) {
            for (std::size_t p = 0; p < f.params.size(); ++p) {
                for (const cv::Size& size : sizes) {
                    const Bytes bytes =
                        Encode(f.ext, Picture(size.height, size.width, type), f.params[p]);
                    // Only what OpenCV itself can read back counts as valid. The test for empty
                    // comes first, so an encoder that failed never reaches the decoder.
                    if (bytes.empty() || cv::imdecode(bytes, cv::IMREAD_COLOR).empty())
                        continue;
                    // Skips the dot of the extension, giving names such as
                    // valid-bmp-CV_8UC3-p0-33x17.
                    const std::string name = std::string("valid-") + (f.ext + 1) + "-" +
                                             cv::typeToString(type) + "-p" + std::to_string(p) +
                                             "-" + std::to_string(size.width) + "x" +
                                             std::to_string(size.height);
                    Write(name, bytes);
                    // Keeps one size and the first parameter list for Truncations, which holds
                    // down the number of cut files. Testing the width is enough, as 33 occurs in
                    // one size only.
                    if (size.width == 33 && p == 0)
                        g_valid.emplace_back(name, bytes);
                }
            }
        }
    }
}

// Cut at the places where a reader moves from one structure to the next.
void Truncations() {
    // Works from the list ValidFiles fills, so it must run after it; with an empty list it writes
    // nothing.
    for (const auto& [name, bytes] : g_valid) {
        const std::size_t n = bytes.size();
        // Some offsets are ends of headers: 8 is the PNG signature, 33 is that plus the 25 bytes
        // of its IHDR chunk, and 54 is the two BMP headers, 14 + 40. The last two depend on the
        // file: half of it, and all but the final byte.
        for (std::size_t at : {std::size_t(1), std::size_t(2), std::size_t(4), std::size_t(8),
                               std::size_t(12), std::size_t(16), std::size_t(26), std::size_t(33),
                               std::size_t(54), std::size_t(100), n / 2, n - 1}) {
            // Offsets at or past the end would give the whole file again. A file of 60 bytes is
            // cut at 54, 30 and 59, but not at 100.
            if (at >= n)
                continue;
            Write("cut-" + name + "-" + std::to_string(at),
                  Bytes(bytes.begin(), bytes.begin() + at));
        }
    }
}

// Builds a BMP whose header fields are taken as given and never checked against the data, so a
// caller can claim any size over a few bytes. The parts are a 14-byte file header, a 40-byte info
// header, four bytes for each colour, then the data. With 256 colours and 16 data bytes that is 54
// + 1024 + 16 = 1094 bytes.
Bytes Bitmap(std::int32_t width, std::int32_t height, std::uint16_t bpp, std::uint32_t compression,
             std::uint32_t colors, std::size_t data_size) {
    Bytes b(54 + 4 * colors + data_size, 0x5A);
    // Clears the headers only: palette and pixels keep the 0x5A fill.
    std::fill(b.begin(), b.begin() + 54, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, std::uint32_t(b.size()));
    // Where the pixels start, right after the palette.
    Put32(b, 10, std::uint32_t(54 + 4 * colors));
    Put32(b, 14, 40);
    Put32(b, 18, std::uint32_t(width));
    Put32(b, 22, std::uint32_t(height));
    Put16(b, 26, 1);
    Put16(b, 28, bpp);
    Put32(b, 30, compression);
    Put32(b, 34, std::uint32_t(data_size));
    Put32(b, 46, colors);
    return b;
}

void HostileBitmaps() {
    // Every file carries the same 64 data bytes, whatever it claims. A negative height is legal
    // and means rows from the top down: 4 x -4 at 24 bits needs 48 bytes and has them. 65536 x
    // 65536 is 2 to the power 32, which wraps to zero in 32 bits. The smallest int is written as a
    // subtraction because its digits alone do not fit an int before the minus applies.
    const std::int32_t sizes[][2] = {
        {0, 1},          {1, 0},          {-4, 4},          {4, -4},
        {0x7FFFFFFF, 1}, {1, 0x7FFFFFFF}, {100000, 100000}, {-2147483647 - 1, -2147483647 - 1},
        {65536, 65536}};
    for (const auto& s : sizes)
        Write("bmp-size-" + std::to_string(s[0]) + "x" + std::to_string(s[1]),
              Bitmap(s[0], s[1], 24, 0, 0, 64));
    // Palettes and run lengths the encoder never writes.
    for (std::uint16_t bpp : {1, 4, 8})
        Write("bmp-palette-" + std::to_string(bpp), Bitmap(9, 5, bpp, 0, 1u << bpp, 40));
    Bytes many_colors = Bitmap(4, 4, 8, 0, 256, 16);
    // Changes only the colour count at 46. The table still has 256 entries, and the pixel offset
    // still fits those.
    Put32(many_colors, 46, 100000);
    Write("bmp-palette-too-many-colors", many_colors);
    Write("bmp-bpp-0", Bitmap(4, 4, 0, 0, 0, 64));
    Write("bmp-bpp-7", Bitmap(4, 4, 7, 0, 0, 64));
    // Compression 3 expects three colour masks after the header. The three palette entries stand
    // in that place, so each mask reads 0x5A5A5A5A and they all overlap.
    Write("bmp-16bit-bitfields", Bitmap(4, 4, 16, 3, 3, 32));
    // The run-length codes are appended afterwards, so the data size and file size in the headers
    // do not count them.
    Bytes rle8 = Bitmap(8, 4, 8, 1, 256, 0);
    // Four pixels of colour 1, then a jump of 9 right and 9 up in a picture of 8 x 4, three pixels
    // of colour 7, end of line, end of bitmap.
    for (std::uint8_t v : {4, 1, 0, 2, 9, 9, 3, 7, 0, 0, 0, 1})
        rle8.push_back(v);
    Write("bmp-rle8-delta-past-end", rle8);
    Bytes rle4 = Bitmap(8, 4, 4, 2, 16, 0);
    // A run of 255 pixels alternating colours 1 and 2 in a row of 8, then five literal pixels in
    // three bytes padded to four, then end of bitmap.
    for (std::uint8_t v : {255, 0x12, 0, 5, 1, 2, 3, 0, 0, 1})
        rle4.push_back(v);
    Write("bmp-rle4-run-past-row", rle4);
}

// The length counts the data alone, while the checksum covers type and data, which is why start is
// taken after the length. The type must have four letters. An IHDR with 13 bytes of data takes 4 +
// 4 + 13 + 4 = 25 bytes.
void PngChunk(Bytes& png, const char* type, const Bytes& data) {
    Append32(png, std::uint32_t(data.size()), true);
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Append32(png, std::uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))), true);
}

// Takes the rows as PNG stores them before compression, each led by its filter byte, and does not
// compare them with the header. Header and data can therefore disagree while every checksum is
// right.
Bytes Png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t color,
          const Bytes& raw, std::uint8_t interlace = 0) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr(13, 0);
    Put32(ihdr, 0, width, true);
    Put32(ihdr, 4, height, true);
    ihdr[8] = depth;
    ihdr[9] = color;
    ihdr[12] = interlace;
    PngChunk(png, "IHDR", ihdr);
    // Six bytes make a palette of two colours.
    if (color == 3)
        PngChunk(png, "PLTE", Bytes(6, 0x80));
    // The buffer starts at the worst-case size; compress2 puts the real length into the same
    // variable, and the buffer is cut to it.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes idat(size);
    compress2(idat.data(), &size, raw.data(), uLong(raw.size()), 9);
    idat.resize(size);
    PngChunk(png, "IDAT", idat);
    PngChunk(png, "IEND", {});
    return png;
}

void HostilePngs() {
    // PNG allows sides from 1 to 0x7FFFFFFF, so the list has zeros, the largest legal square and
    // two values past the limit. Each file holds 16 bytes of rows.
    const std::uint32_t sizes[][2] = {{0, 1},         {1, 0},           {0x7FFFFFFF, 0x7FFFFFFF},
                                      {65535, 65535}, {0x80000000u, 1}, {1, 0xFFFFFFFFu},
                                      {1000001, 1}};
    for (const auto& s : sizes)
        Write("png-size-" + std::to_string(s[0]) + "x" + std::to_string(s[1]),
              Png(s[0], s[1], 8, 2, Bytes(16, 0)));
    // A few kilobytes that hold 8192 x 8192 pixels: 200 MB once opened in colour.
    const std::uint32_t side = 8192;
    // A row at one bit per pixel is 1024 bytes and a filter byte, so 1025 * 8192 = 8,396,800 zero
    // bytes go into the compressor.
    Write("png-bomb-8192x8192", Png(side, side, 1, 0, Bytes((side / 8 + 1) * side, 0)));
    // Pixels claimed in the header but missing from the data.
    Write("png-short-data", Png(500, 500, 8, 2, Bytes(100, 0)));
    // PNG has depths of 1, 2, 4, 8 and 16 bits, not 3; the next file uses colour type 5, which is
    // not defined either.
    Write("png-bad-depth", Png(4, 4, 3, 2, Bytes(64, 0)));
    Write("png-bad-color-type", Png(4, 4, 8, 5, Bytes(64, 0)));
    Write("png-palette-index-past-end", Png(4, 4, 8, 3, Bytes(20, 0xFF)));
    // A pixel of four 16-bit samples takes 8 bytes, so the picture is 648 bytes. Its seven
    // interlace passes have 19 rows in all, and the 40 extra bytes cover their filter bytes.
    Write("png-interlaced-16bit", Png(9, 9, 16, 6, Bytes(9 * 9 * 8 + 40, 0x33), 1));
    Bytes bad_crc = Png(4, 4, 8, 0, Bytes(20, 0));
    // 8 bytes of signature, 4 of length, 4 of type and 13 of data come before it, so byte 29 is
    // the first of the IHDR checksum.
    bad_crc[29] ^= 0xFF;
    Write("png-bad-crc", bad_crc);
}

void JpegFiles() {
    const Bytes jpeg = Encode(".jpg", Picture(16, 16, CV_8UC3));
    // Looks for the first Huffman table segment. From the marker at i, two bytes of length and one
    // of table number follow, then 16 counts at i + 5 to i + 20, then the symbols from i + 21. One
    // table is enough, so the loop ends there.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
            // Counts of codes per length that no Huffman tree can have.
            Bytes bogus = jpeg;
            // The end of the range is exclusive: 21 - 5 = 16 counts of 255 codes each.
            std::fill(bogus.begin() + long(i) + 5, bogus.begin() + long(i) + 21, 0xFF);
            Write("jpeg-huffman-counts-bogus", bogus);
            Bytes zero = jpeg;
            std::fill(zero.begin() + long(i) + 5, zero.begin() + long(i) + 21, 0);
            Write("jpeg-huffman-empty", zero);
            Bytes symbols = jpeg;
            for (std::size_t k = i + 21; k < i + 40 && k < symbols.size(); ++k)
                symbols[k] = 0xEE;
            Write("jpeg-huffman-symbols-bogus", symbols);
            break;
        }
    }
    // The frame header has the height at i + 5, the width at i + 7 and the number of components at
    // i + 9. Only the baseline marker is looked for, which is what the encoder writes by default.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // The pairs are height first, as in the file, while the names put the width first: the
            // last one is jpeg-sof-65500x1.
            for (auto [h, w] : {std::pair{0, 16}, {16, 0}, {65535, 65535}, {1, 65500}}) {
                Bytes sized = jpeg;
                Put16(sized, i + 5, std::uint16_t(h), true);
                Put16(sized, i + 7, std::uint16_t(w), true);
                Write("jpeg-sof-" + std::to_string(w) + "x" + std::to_string(h), sized);
            }
            // Missing scan data is filled in, so a few hundred bytes become 768 MB of colour.
            Bytes bomb = jpeg;
            Put16(bomb, i + 5, 16000, true);
            Put16(bomb, i + 7, 16000, true);
            Write("jpeg-bomb-16000x16000", bomb);
            Bytes components = jpeg;
            components[i + 9] = 0;
            Write("jpeg-sof-no-components", components);
            break;
        }
    }
    // An Exif block whose offsets point past its end and at itself.
    Bytes exif = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f',  0,    0, 'I',
                  'I',  0x2A, 0,    8,    0,    0,    0,   1,   0,   0x12, 0x01, 3, 0,
                  0xFF, 0xFF, 0xFF, 0x7F, 8,    0,    0,   0,   0,   0,    0,    0};
    // The block brings its own start marker, so the picture is joined from its third byte. Its one
    // entry is an orientation with a count of 0x7FFFFFFF and an offset of 8, the place of its own
    // directory.
    exif.insert(exif.end(), jpeg.begin() + 2, jpeg.end());
    Write("jpeg-exif-orientation-count-huge", exif);
}

// One directory entry, 12 bytes in the file. The value is the number itself if it fits in four
// bytes, and otherwise the offset of an array.
struct TiffEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// Writes a little-endian TIFF with one directory at offset 8: a two-byte count, the entries, a
// four-byte link to the next directory, then data_size bytes of 0x44. Entries go in as given and
// in the order given.
Bytes Tiff(const std::vector<TiffEntry>& entries, std::size_t data_size, bool loop = false) {
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    b.resize(b.size() + 2 + 12 * entries.size() + 4, 0);
    Put16(b, 8, std::uint16_t(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = 10 + 12 * i;
        Put16(b, at, entries[i].tag);
        Put16(b, at + 2, entries[i].type);
        Put32(b, at + 4, entries[i].count);
        // A single short takes the first two bytes of the four-byte value field; the other two
        // stay zero from the resize.
        if (entries[i].type == 3 && entries[i].count == 1)
            Put16(b, at + 8, std::uint16_t(entries[i].value));
        else
            Put32(b, at + 8, entries[i].value);
    }
    // Must come before the data is added, as the link is the last four bytes only until then. With
    // loop set it points back at offset 8, this same directory.
    Put32(b, b.size() - 4, loop ? 8 : 0);
    b.resize(b.size() + data_size, 0x44);
    return b;
}

void HostileTiffs() {
    // 10 + 108 + 4 = 122. It holds for exactly nine entries, so a longer list starts its pixels
    // later.
    const std::uint32_t data = 10 + 12 * 9 + 4; // where the pixels start for nine entries
    // An uncompressed gray picture of 8 bits. With one strip, the offset 122 and the length 16 are
    // stored in the entries; with more strips the same two numbers are read as the offsets of
    // arrays.
    auto plain = [&](std::uint32_t w, std::uint32_t h, std::uint32_t strips, std::uint32_t rows) {
        return std::vector<TiffEntry>{{256, 4, 1, w}, {257, 4, 1, h},    {258, 3, 1, 8},
                                      {259, 3, 1, 1}, {262, 3, 1, 1},    {273, 4, strips, data},
                                      {277, 3, 1, 1}, {278, 4, 1, rows}, {279, 4, strips, 16}};
    };
    Write("tiff-valid-4x4", Tiff(plain(4, 4, 1, 4), 16));
    // A million four-byte offsets would take 4 MB from byte 122 on, where the file has 64 bytes.
    Write("tiff-million-strips", Tiff(plain(4, 1000000, 1000000, 1), 64));
    Write("tiff-size-0x0", Tiff(plain(0, 0, 1, 1), 16));
    Write("tiff-size-huge", Tiff(plain(0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1), 16));
    // The product of the sides is 2 to the power 32, one more than 32 bits can hold.
    Write("tiff-size-65536-square", Tiff(plain(65536, 65536, 1, 65536), 16));
    Write("tiff-rows-per-strip-0", Tiff(plain(4, 4, 1, 0), 16));
    Write("tiff-ifd-loop", Tiff(plain(4, 4, 1, 4), 16, true));
    // A chain that claims a million pages: each directory points at the next one, past the end.
    Bytes pages = Tiff(plain(4, 4, 1, 4), 16);
    // The link to the next directory, at byte 118. The file is 138 bytes long, so the target is
    // far beyond it.
    Put32(pages, 10 + 12 * 9, 1000000u * 130u);
    Write("tiff-million-pages", pages);
    auto tiled = plain(64, 64, 1, 64);
    // Replaces the strip offsets, and the next line the strip lengths, with their tile
    // counterparts. In tiles of 16 a 64 x 64 picture has 4 x 4 = 16 tiles, against the million
    // claimed.
    tiled[5] = {324, 4, 1000000, data};
    tiled[8] = {325, 4, 1000000, 16};
    tiled.push_back({322, 3, 1, 16});
    tiled.push_back({323, 3, 1, 16});
    Write("tiff-million-tiles", Tiff(tiled, 64));
    auto bits = plain(4, 4, 1, 4);
    bits[2] = {258, 3, 1, 33};
    Write("tiff-bits-33", Tiff(bits, 16));
    auto compressed = plain(4, 4, 1, 4);
    // The data stays 0x44 bytes throughout; only the compression entry changes, to LZW, then JPEG,
    // then Deflate.
    compressed[3] = {259, 3, 1, 5};
    Write("tiff-lzw-garbage", Tiff(compressed, 16));
    compressed[3] = {259, 3, 1, 7};
    Write("tiff-jpeg-garbage", Tiff(compressed, 16));
    compressed[3] = {259, 3, 1, 8};
    Write("tiff-deflate-garbage", Tiff(compressed, 16));
}

void HostileTextFormats() {
    // Each row is a file name and its contents. In pnm-size-overflow, 4294967296 is 2 to the power
    // 32, which a 32-bit number holds as 0; the PBM claims 900 million pixels and gives four.
    const char* texts[][2] = {
        {"pnm-size-negative", "P6\n-1 5\n255\n"},
        {"pnm-size-0x0", "P5\n0 0\n255\n"},
        {"pnm-size-huge", "P6\n99999999 99999999\n255\n\x01\x02\x03"},
        {"pnm-size-overflow", "P6\n4294967296 2\n255\n"},
        {"pnm-maxval-0", "P5\n2 2\n0\n\x01\x02\x03\x04"},
        {"pnm-maxval-65536", "P5\n2 2\n65536\n\x01\x02\x03\x04\x05\x06\x07\x08"},
        {"pnm-ascii-value-past-max", "P2\n2 2\n15\n1 99999 3 -4\n"},
        {"pnm-comment-unterminated", "P6\n#"},
        {"pbm-ascii-huge", "P1\n30000 30000\n0 1 0 1\n"},
        {"pam", "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"
                "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"},
        {"pam-depth-0", "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 0\nMAXVAL 255\nENDHDR\n\x01\x02"},
        {"pfm-no-data", "PF\n1 1\n-1.0\n"},
        {"pfm-scale-nan",
         "Pf\n2 2\nnan\n\x00\x00\x80\x7f\x00\x00\xc0\x7f\x00\x00\x80\xff\x01\x00\x00\x00"},
        {"pfm-size-huge", "PF\n100000 100000\n1.0\n\x01\x02\x03\x04"},
        {"hdr-size-huge-no-data", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 99999 +X 99999\n"},
        {"hdr-size-negative", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y -5 +X 4\n\x01\x01\x01\x01"},
        {"hdr-rle-run-past-row",
         "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n\x02\x02\x00\x08\xff\x10\xff\x10"},
        {"hdr-no-format", "#?RADIANCE\n\n-Y 1 +X 1\n\x80\x80\x80\x80"},
        // Headers that the decoders read further than they make sense: a width with letters in
        // it, a size line that the end of the file cuts off.
        {"pfm-width-with-letters", "PF\n10000wbm0 1000000"},
        {"hdr-size-line-at-the-end", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 99998 +X 9999@"},
        // A line of 127 bytes is read in two, and the newline alone ends the header there.
    };
    for (const auto& t : texts)
        Write(t[0], Text(t[1]));
    // A line of 127 bytes is read in two, and the newline alone then ends the header.
    Write("hdr-long-line-ends-the-header",
          Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + std::string(127, 'x') +
               "\n-Y 99999 +X 9999\n\n-Y 2 +X 2\n"));
    // Embedded zero bytes do not survive a C string.
    Bytes pfm = Text("PF\n2 1\n-1.0\n");
    // Two pixels of three 4-byte floats are the 24 bytes added.
    pfm.resize(pfm.size() + 24, 0);
    Write("pfm-zero-pixels", pfm);
}

void HostileBinaryFormats() {
    // Sun raster: magic, width, height, depth, length, type, map type, map length.
    auto raster = [](std::uint32_t w, std::uint32_t h, std::uint32_t depth, std::uint32_t type,
                     std::uint32_t map_type, std::uint32_t map_length) {
        // Eight big-endian words make a header of 32 bytes, and 48 bytes of 0x80 follow for map
        // and pixels together. That is exactly a 4 x 4 picture at 24 bits; the length word is left
        // 0.
        Bytes b;
        for (std::uint32_t v : {0x59A66A95u, w, h, depth, 0u, type, map_type, map_length})
            Append32(b, v, true);
        b.resize(b.size() + 48, 0x80);
        return b;
    };
    Write("ras-size-huge", raster(0x7FFFFFFF, 0x7FFFFFFF, 24, 1, 0, 0));
    Write("ras-size-0", raster(0, 0, 8, 1, 0, 0));
    Write("ras-depth-7", raster(4, 4, 7, 1, 0, 0));
    // As a signed 32-bit number this length is -256.
    Write("ras-map-length-huge", raster(4, 4, 8, 1, 1, 0xFFFFFF00u));
    // A colour map is three planes of equal length, and 7 does not divide by three.
    Write("ras-map-length-odd", raster(4, 4, 8, 1, 1, 7));
    // In the run-length form 0x80 is the escape byte, so 80 80 80 asks for 129 copies, where a row
    // has 12 bytes.
    Write("ras-rle-garbage", raster(4, 4, 24, 2, 0, 0));
    Write("ras-1bit", raster(9, 3, 1, 1, 0, 0));

    // WebP: a RIFF size beyond the file and an extended header claiming a 16384 square canvas.
    Bytes riff = Text("RIFF");
    Append32(riff, 0xFFFFFFF0u);
    for (char c : std::string("WEBPVP8X"))
        riff.push_back(std::uint8_t(c));
    Append32(riff, 10);
    // Flags and three reserved bytes, then width and height minus one as 24-bit little-endian
    // numbers: FF 3F 00 is 16383. No picture data follows.
    riff.insert(riff.end(), {0x10, 0, 0, 0, 0xFF, 0x3F, 0, 0xFF, 0x3F, 0});
    Write("webp-vp8x-16384-square", riff);
    // OpenCV takes a WebP quality above 100 as lossless, and the header changed below is the
    // lossless one.
    const Bytes webp = Encode(".webp", Picture(16, 16, CV_8UC3), {cv::IMWRITE_WEBP_QUALITY, 101});
    // Also passes over an encoder that failed, since the bytes up to 24 are written by position.
    if (webp.size() > 30) {
        Bytes sized = webp;
        Put32(sized, 4, 0x7FFFFFFF);
        Write("webp-riff-size-huge", sized);
        Bytes dims = webp;
        // Lossless header: 14-bit width and height minus one, right after the signature byte.
        dims[21] = 0xFF;
        // The four bytes set 28 bits to one, 14 for each side, so both are 16383 + 1. The top half
        // of the last byte stays 0, which keeps the alpha flag and the version at zero.
        dims[22] = 0xFF;
        dims[23] = 0xFF;
        dims[24] = 0x0F;
        Write("webp-lossless-16384-square", dims);
    }

    // JPEG 2000 as a bare code stream, and its size marker with impossible values.
    const Bytes jp2 = Encode(".jp2", Picture(32, 32, CV_8UC3));
    // The two markers that open a code stream, start and size, are searched for because a box
    // header of varying length comes before them. Without a match nothing is written.
    for (std::size_t i = 0; i + 4 < jp2.size(); ++i) {
        if (jp2[i] == 0xFF && jp2[i + 1] == 0x4F && jp2[i + 2] == 0xFF && jp2[i + 3] == 0x51) {
            const Bytes stream(jp2.begin() + long(i), jp2.end());
            Write("j2k-codestream", stream);
            Bytes huge = stream;
            // Counted from the start of the stream, the width is at 8, the height at 12 and the
            // number of components at 40.
            Put32(huge, 8, 0xFFFFFFFFu, true);
            Put32(huge, 12, 0xFFFFFFFFu, true);
            Write("j2k-siz-huge", huge);
            Bytes zero = stream;
            Put32(zero, 8, 0, true);
            Write("j2k-siz-zero", zero);
            Bytes components = stream;
            // The segment still describes the three components of the picture, so the count runs
            // far past what is there.
            Put16(components, 40, 16384, true);
            Write("j2k-siz-components-many", components);
            break;
        }
    }

    // OpenEXR: a header whose data window claims two billion lines.
    const Bytes exr = Encode(".exr", Picture(8, 8, CV_32FC3));
    const std::string window = "dataWindow";
    // The margin of 30 covers the 11 bytes of type and size and the 16 of the box after the name,
    // so the writes stay inside the file.
    for (std::size_t i = 0; i + window.size() + 30 < exr.size(); ++i) {
        if (std::equal(window.begin(), window.end(), exr.begin() + long(i))) {
            Bytes huge = exr;
            // Name, type "box2i", size, then xMin yMin xMax yMax.
            const std::size_t box = i + window.size() + 1 + 6 + 4;
            Put32(huge, box + 8, 0x7FFFFFFF);
            Put32(huge, box + 12, 0x7FFFFFFF);
            Write("exr-data-window-huge", huge);
            Bytes inverted = exr;
            // The left edge becomes 100 while the right edge of the 8-pixel picture is still 7.
            Put32(inverted, box, 100);
            Write("exr-data-window-inverted", inverted);
            break;
        }
    }
}

} // namespace

// Formats only Qt's readers decode, as the editor falls back to them.
void QtOnlyFiles() {
    using namespace qt_formats;
    // The format helpers return strings, used here as byte containers; going by begin and end
    // keeps their zero bytes.
    auto write = [](const std::string& name, const std::string& bytes) {
        Write(name, Bytes(bytes.begin(), bytes.end()));
    };
    const std::vector<cv::Vec3b> table = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    // Twelve indices fill one frame of 4 x 3 and use all four colours of the table.
    const std::vector<std::uint8_t> indices = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
    write("gif-two-frames", Gif(4, 3, table, {{4, 3, indices, -1}, {4, 3, indices, 2}}));
    write("gif-transparent", Gif(4, 3, table, {{4, 3, indices, 0}}));
    write("gif-frame-past-screen", Gif(2, 2, table, {{4, 3, indices, -1}}));
    // The largest size GIF's 16-bit fields can state, with a single pixel index behind it.
    write("gif-huge-screen", Gif(65535, 65535, table, {{65535, 65535, {0}, -1}}));
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(qRgba(200, 100, 50, 128));
    QImage large(48, 48, QImage::Format_RGB32);
    large.fill(qRgb(1, 2, 3));
    write("ico-two-sizes", Ico({small, large}));
    cv::Mat picture(5, 7, CV_8UC3);
    cv::randu(picture, 0, 256);
    write("tga-7x5", Tga(picture));
    std::string huge = Tga(picture);
    // Bytes 12 to 15 of a TGA header are width and height, 16 bits each, so both become 0xFFFF =
    // 65535. The pixels are still those of 7 x 5.
    huge[12] = huge[13] = huge[14] = huge[15] = char(0xFF);
    write("tga-claims-65535x65535", huge);
    write("svg-rect", "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                      "<rect width='40' height='30' fill='#147'/></svg>");
    write("svg-huge", "<svg xmlns='http://www.w3.org/2000/svg' width='900000' height='900000'/>");
    for (const char* format : {"xpm", "xbm", "wbmp", "icns"})
        write(std::string("qt-") + format, Written(format, large.scaled(32, 32)));
}

namespace {

// Takes the contents with their length, so zero bytes inside a string reach the file.
void WriteText(const std::string& name, const std::string& bytes) {
    Write(name, Bytes(bytes.begin(), bytes.end()));
}

// A TIFF of random samples that libtiff writes, in the layouts our own reader takes apart.
struct TiffLayout {
    // The values are those of libtiff's tags. The sample count includes the alpha, so CMYK with
    // alpha has 5; an extra of 0 means that no extra-sample tag is written.
    const char* name;
    std::uint16_t photometric, samples, bits, format;
    std::uint16_t extra = 0; // the kind of the first extra sample, if any
    bool tiled = false;
};

// libtiff writes the file straight into the output folder, so it does not pass through Write. A
// path that cannot be opened is skipped and not counted.
void WriteTiff(const TiffLayout& t) {
    const std::string path = (g_out / t.name).string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return;
    const std::uint32_t width = 9, height = 5;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, t.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (t.extra) {
        const std::uint16_t kinds[] = {t.extra};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    // Three 32-bit samples give 9 * 3 * 4 = 108 bytes. The division is exact because the layouts
    // use whole bytes.
    const std::size_t line = std::size_t(width) * t.samples * t.bits / 8;
    std::vector<std::uint8_t> row(line);
    // A generator of its own, seeded by the row length, so the file depends on its layout and
    // leaves the global sequence alone.
    cv::RNG rng(line);
    if (t.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        // libtiff works out the size from the tags, so the tile tags have to be set first. Sides
        // must be multiples of 16, and one such tile covers the whole 9 x 5 picture.
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tif)));
        rng.fill(tile, cv::RNG::UNIFORM, 0, 256);
        TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0);
    } else {
        // Five rows in strips of two make three strips, the last holding one row.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::size_t i = 0; i < line; ++i)
                row[i] = std::uint8_t(rng.uniform(0, 256));
            // Floats of 0..1 where the bits allow, so that the pictures show something.
            if (t.format == SAMPLEFORMAT_IEEEFP && t.bits == 32)
                for (std::size_t i = 0; i < line; i += 4) {
                    // Replaces the random bytes of the whole row. The range reaches 1.2, so about
                    // one sample in six lies above 1.
                    const float v = float(rng.uniform(0.0, 1.2));
                    std::memcpy(&row[i], &v, 4);
                }
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
    }
    TIFFClose(tif);
    ++g_count;
}

// Files that our own readers take: PAM, BMP with colour masks, red-first Sun raster, TIFF
// through libtiff, TGA through stb_image; compressed drawings and drawings with text.
void OwnReaderFiles() {
    using namespace hand_made;
    const cv::Mat picture = Picture(7, 13, CV_8UC3);
    const cv::Mat alpha = Picture(7, 13, CV_8UC4);
    const cv::Mat deep = Picture(5, 9, CV_16UC3);
    // Filled directly and not through Picture, so this one has no flat half and its samples span
    // all 16 bits.
    cv::Mat gray_alpha(5, 9, CV_16UC2);
    cv::randu(gray_alpha, 0, 65536);
    WriteText("pam-rgb", Pam(picture, "RGB"));
    WriteText("pam-rgba", Pam(Picture(30, 40, CV_8UC4), "RGB_ALPHA"));
    WriteText("pam-rgb16", Pam(deep, "RGB"));
    WriteText("pam-gray-alpha16", Pam(gray_alpha, "GRAYSCALE_ALPHA"));
    WriteText("pam-gray", Pam(Picture(5, 9, CV_8UC1), "GRAYSCALE"));
    WriteText("pam-bw-maxval-1", "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE "
                                 "BLACKANDWHITE\nENDHDR\n\x01\x00\x01");
    WriteText("pam-depth-5", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n\1\2\3\4\5");
    // 4294967295 is the largest 32-bit number; three bytes of pixels follow.
    WriteText("pam-size-huge", "P7\nWIDTH 4294967295\nHEIGHT 4294967295\nDEPTH 3\nMAXVAL "
                               "255\nENDHDR\n\1\2\3");
    const std::string pam = Pam(picture, "RGB");
    WriteText("pam-cut", pam.substr(0, pam.size() / 2));

    // Masks for red, green and blue of 5, 6 and 5 bits. In the 10-bit file further down, each
    // channel runs from 0 to 1023 and does not line up with byte borders.
    WriteText("bmp-masks-565", MaskedBmp(picture, 16, 0xF800, 0x07E0, 0x001F, false));
    WriteText("bmp-masks-rgbx-top-down",
              MaskedBmp(picture, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, true));
    WriteText("bmp-masks-10-bit", MaskedBmp(picture, 32, 0x3FF00000, 0x000FFC00, 0x3FF, false));
    std::string zero_mask = MaskedBmp(picture, 32, 0xFF0000, 0xFF00, 0xFF, false);
    // The masks start at byte 54, after the two headers, so byte 58 is the second one, green. The
    // cut file below is made from this string and has the same empty mask.
    zero_mask.replace(58, 4, std::string(4, '\0'));
    WriteText("bmp-masks-one-empty", zero_mask);
    WriteText("bmp-masks-cut", zero_mask.substr(0, 100));

    WriteText("ras-rgb-24", RgbSunRaster(picture, 24));
    WriteText("ras-rgb-32", RgbSunRaster(picture, 32));
    WriteText("ras-rgb-cut", RgbSunRaster(picture, 24).substr(0, 60));

    // Keeps the top two bits, so a channel is 0, 64, 128 or 192 and there are at most 64 colours,
    // which fit a colour map of 8-bit indices. The upper half stays one colour and gives long
    // runs.
    const cv::Mat flat = Picture(30, 40, CV_8UC3) & cv::Scalar::all(0xC0);
    WriteText("tga-plain-no-footer", Tga(picture, {}));
    WriteText("tga-run-length", Tga(flat, {.run_length = true}));
    WriteText("tga-run-length-32", Tga(flat, {.run_length = true, .bits = 32}));
    WriteText("tga-colour-mapped", Tga(flat, {.colour_mapped = true}));
    WriteText("tga-colour-mapped-run-length",
              Tga(flat, {.run_length = true, .colour_mapped = true, .footer = true}));
    WriteText("tga-16-bit", Tga(picture, {.bits = 16}));
    WriteText("tga-right-to-left", Tga(picture, {.right_to_left = true, .top_down = true}));
    WriteText("tga-cut", Tga(flat, {.run_length = true}).substr(0, 200));

    const TiffLayout tiffs[] = {
        {"tiff-unassociated-alpha", PHOTOMETRIC_RGB, 4, 8, SAMPLEFORMAT_UINT,
         EXTRASAMPLE_UNASSALPHA},
        {"tiff-unassociated-alpha-16", PHOTOMETRIC_RGB, 4, 16, SAMPLEFORMAT_UINT,
         EXTRASAMPLE_UNASSALPHA},
        {"tiff-cmyk", PHOTOMETRIC_SEPARATED, 4, 8, SAMPLEFORMAT_UINT},
        {"tiff-cmyk-16", PHOTOMETRIC_SEPARATED, 4, 16, SAMPLEFORMAT_UINT},
        {"tiff-cmyk-alpha", PHOTOMETRIC_SEPARATED, 5, 8, SAMPLEFORMAT_UINT, EXTRASAMPLE_UNASSALPHA},
        {"tiff-float-rgb", PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP},
        {"tiff-float-cmyk", PHOTOMETRIC_SEPARATED, 4, 32, SAMPLEFORMAT_IEEEFP},
        {"tiff-half-gray", PHOTOMETRIC_MINISBLACK, 1, 16, SAMPLEFORMAT_IEEEFP},
        {"tiff-double-white-is-zero", PHOTOMETRIC_MINISWHITE, 2, 64, SAMPLEFORMAT_IEEEFP,
         EXTRASAMPLE_UNASSALPHA},
        {"tiff-float-tiled", PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP, 0, true},
        {"tiff-palette", PHOTOMETRIC_PALETTE, 1, 8, SAMPLEFORMAT_UINT},
    };
    for (const TiffLayout& t : tiffs)
        WriteTiff(t);

    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='20'>"
                            "<text x='2' y='15' font-size='12'>Tarvio</text></svg>";
    WriteText("svg-text", svg);
    WriteText("svgz-text", Gzip(svg));
    // Unpacking this once gives another packed file instead of a drawing.
    WriteText("svgz-twice", Gzip(Gzip(svg)));
    // A gzip header takes 10 bytes, so the cut falls in or after the start of the packed data and
    // loses the closing checksum.
    WriteText("svgz-cut", Gzip(svg).substr(0, 40));
    // A megabyte that inflates to a gigabyte.
    const std::string open = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><!--";
    WriteText("svgz-inflates-to-a-gigabyte", DrawingBomb(open, "--></svg>"));
}

} // namespace

// A JPEG segment: marker, big-endian length, payload.
Bytes Segment(std::uint8_t marker, const Bytes& payload) {
    // The length counts its own two bytes but not the marker: a payload of 300 bytes gives 302,
    // stored as 01 2E. It has 16 bits, so a payload may have at most 65533 bytes.
    Bytes segment{0xFF, marker, std::uint8_t((payload.size() + 2) >> 8),
                  std::uint8_t(payload.size() + 2)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    return segment;
}

// A little-endian EXIF block: IFD0 with Make and Orientation 6, and a pointer to an Exif IFD
// with the pixel sizes.
Bytes ExifBlock() {
    // The block is 80 bytes and its offsets count from the byte order mark. Callers patch it by
    // position, so a new or moved entry shifts the numbers they use.
    Bytes tiff = Text("II");
    tiff.insert(tiff.end(), {42, 0, 8, 0, 0, 0});
    const auto entry = [&tiff](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                               std::uint32_t value) {
        const std::uint8_t e[12] = {
            std::uint8_t(tag),         std::uint8_t(tag >> 8),    std::uint8_t(type),
            std::uint8_t(type >> 8),   std::uint8_t(count),       std::uint8_t(count >> 8),
            std::uint8_t(count >> 16), std::uint8_t(count >> 24), std::uint8_t(value),
            std::uint8_t(value >> 8),  std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
        tiff.insert(tiff.end(), e, e + 12);
    };
    tiff.insert(tiff.end(), {3, 0});
    // The four characters, with the closing zero, fit the value field and are stored in it: 54 45
    // 58 00 in the file.
    entry(0x010F, 2, 4, 0x00584554);     // Make "TEX"
    entry(0x0112, 3, 1, 6);              // Orientation
    // Header, entry count, three entries and the link come to 8 + 2 + 36 + 4 = 50, where the
    // second directory begins.
    entry(0x8769, 4, 1, 8 + 2 + 36 + 4); // Exif IFD
    tiff.insert(tiff.end(), {0, 0, 0, 0});
    tiff.insert(tiff.end(), {2, 0});
    // Width 16 and height 8, the size of the picture in MetadataFiles.
    entry(0xA002, 4, 1, 16);
    entry(0xA003, 4, 1, 8);
    tiff.insert(tiff.end(), {0, 0, 0, 0});
    return tiff;
}

// JPEGs and PNGs carrying EXIF, XMP, IPTC and a colour profile, whole and damaged, for the
// metadata reader.
void MetadataFiles() {
    cv::Mat image(8, 16, CV_8UC3, cv::Scalar(40, 90, 200));
    std::vector<uchar> jpeg_bytes;
    cv::imencode(".jpg", image, jpeg_bytes);
    const Bytes jpeg(jpeg_bytes.begin(), jpeg_bytes.end());

    Bytes exif = Text("Exif");
    // The two zeros complete the six-byte mark that comes before the TIFF block in a JPEG. A PNG
    // chunk takes the block without it.
    exif.insert(exif.end(), {0, 0});
    const Bytes block = ExifBlock();
    exif.insert(exif.end(), block.begin(), block.end());
    Bytes xmp = Text("http://ns.adobe.com/xap/1.0/");
    xmp.push_back(0);
    const Bytes packet = Text("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                              "xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/"
                              "1999/02/22-rdf-syntax-ns#'><rdf:Description xmlns:tiff='http://"
                              "ns.adobe.com/tiff/1.0/' tiff:Orientation='6'/></rdf:RDF>"
                              "</x:xmpmeta><?xpacket end='w'?>");
    xmp.insert(xmp.end(), packet.begin(), packet.end());
    // Photoshop's resource 0x0404 holding one IIM record, 2:25 (a keyword).
    Bytes iptc = Text("Photoshop 3.0");
    iptc.push_back(0);
    const Bytes record{0x1C, 2, 25, 0, 5, 'b', 'o', 'a', 't', 's'};
    const Bytes resource_head = Text("8BIM");
    iptc.insert(iptc.end(), resource_head.begin(), resource_head.end());
    // The resource number, an empty name padded to two bytes, and a four-byte big-endian size of
    // which only the last byte is used. That limits the record to 255 bytes; here it has 10.
    iptc.insert(iptc.end(), {0x04, 0x04, 0, 0, 0, 0, 0, std::uint8_t(record.size())});
    iptc.insert(iptc.end(), record.begin(), record.end());
    // A bare profile header, with the RGB and XYZ signatures.
    Bytes icc = Text("ICC_PROFILE");
    // A closing zero, then part 1 of 1. With the eleven letters that is 14 bytes before the
    // profile.
    icc.insert(icc.end(), {0, 1, 1});
    Bytes profile(128, 0);
    Put32(profile, 0, 128, true);
    const Bytes tags = Text("mntrRGB XYZ ");
    // Written from byte 12: device class, colour space and connection space, four letters each.
    // The profile ends with its 128-byte header, so it has no tag table.
    std::copy(tags.begin(), tags.end(), profile.begin() + 12);
    const Bytes acsp = Text("acsp");
    std::copy(acsp.begin(), acsp.end(), profile.begin() + 36);
    icc.insert(icc.end(), profile.begin(), profile.end());

    // Metadata segments belong right after the two-byte start marker, so the picture is split
    // there.
    Bytes tagged(jpeg.begin(), jpeg.begin() + 2);
    for (const Bytes& segment :
         {Segment(0xE1, exif), Segment(0xE1, xmp), Segment(0xED, iptc), Segment(0xE2, icc)})
        tagged.insert(tagged.end(), segment.begin(), segment.end());
    tagged.insert(tagged.end(), jpeg.begin() + 2, jpeg.end());
    Write("jpeg-metadata", tagged);

    // A profile that claims more bytes than it has.
    Bytes short_icc = tagged;
    // Passes the start marker, the three earlier segments with four bytes of marker and length
    // each, and the 14 bytes before the profile. The result is the profile's own size field, which
    // is 128 until the next line.
    const std::size_t icc_at = 2 + 4 + exif.size() + 4 + xmp.size() + 4 + iptc.size() + 4 + 14;
    Put32(short_icc, icc_at, 4096, true);
    Write("jpeg-metadata-short-profile", short_icc);

    // The EXIF block's offsets pointing far outside it, and counts beyond the file.
    Bytes wild = tagged;
    // Starts at 22, the first entry of the first directory, and writes over the count field of its
    // three entries at 22, 34 and 46. From 58 on the same step of 12 falls across the fields of
    // the second directory.
    for (std::size_t at = 2 + 4 + 6 + 8 + 2; at + 12 <= 2 + 4 + 6 + block.size(); at += 12)
        Put32(wild, at + 4, 0x7FFFFFF0);
    Write("jpeg-metadata-wild-offsets", wild);

    // The same EXIF in a PNG's eXIf chunk and the packet in an iTXt chunk.
    std::vector<uchar> png_bytes;
    cv::imencode(".png", image, png_bytes);
    // The first 33 bytes are signature and IHDR, which has to stay the first chunk. The new chunks
    // go between it and the rest.
    Bytes png(png_bytes.begin(), png_bytes.begin() + 33);
    const auto chunk = [&png](const char* type, const Bytes& data) {
        Bytes c(4, 0);
        Put32(c, 0, std::uint32_t(data.size()), true);
        c.insert(c.end(), type, type + 4);
        c.insert(c.end(), data.begin(), data.end());
        const uLong crc = crc32(0, c.data() + 4, uInt(c.size() - 4));
        c.resize(c.size() + 4);
        Put32(c, c.size() - 4, std::uint32_t(crc), true);
        png.insert(png.end(), c.begin(), c.end());
    };
    chunk("eXIf", block);
    Bytes itxt = Text("XML:com.adobe.xmp");
    // Five zeros: the end of the keyword, no compression, compression method 0, and an empty
    // language and translated keyword.
    itxt.insert(itxt.end(), {0, 0, 0, 0, 0});
    itxt.insert(itxt.end(), packet.begin(), packet.end());
    chunk("iTXt", itxt);
    Bytes raw = Text("Raw profile type exif");
    raw.insert(raw.end(), {0, 0});
    // The text claims 999999 bytes, but its 16 hex digits hold 8.
    const Bytes hex = Text("\nexif\n     999999\n4578696600004949");
    raw.insert(raw.end(), hex.begin(), hex.end());
    chunk("tEXt", raw);
    png.insert(png.end(), png_bytes.begin() + 33, png_bytes.end());
    Write("png-metadata", png);
}

// The orientation wherever it sits: EXIF after an XMP segment, a PNG's eXIf, a TIFF's own tag;
// IPTC of its envelope alone; a segment whose length falls short; a TGA whose map is too short.
void OrientationFiles() {
    cv::Mat image(6, 10, CV_8UC3, cv::Scalar(40, 90, 200));
    // A bright block of 3 x 2 in one corner makes each turned or mirrored result look different.
    image(cv::Rect(0, 0, 3, 2)).setTo(cv::Scalar(250, 250, 250));
    std::vector<uchar> jpeg_bytes;
    cv::imencode(".jpg", image, jpeg_bytes);
    const Bytes jpeg(jpeg_bytes.begin(), jpeg_bytes.end());
    Bytes block = ExifBlock();
    // Header 8, count 2, first entry 12, then 8 bytes of tag, type and count: byte 30 is the low
    // byte of the orientation value.
    block[8 + 2 + 12 + 8] = 7; // Orientation, transverse
    Bytes exif = Text("Exif");
    exif.insert(exif.end(), {0, 0});
    exif.insert(exif.end(), block.begin(), block.end());
    Bytes xmp = Text("http://ns.adobe.com/xap/1.0/");
    xmp.push_back(0);
    const Bytes packet = Text("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    xmp.insert(xmp.end(), packet.begin(), packet.end());
    // Puts the segments, in the order given, between the start marker and the rest of the same
    // JPEG.
    const auto with = [&jpeg](std::initializer_list<Bytes> segments) {
        Bytes file(jpeg.begin(), jpeg.begin() + 2);
        for (const Bytes& segment : segments)
            file.insert(file.end(), segment.begin(), segment.end());
        file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
        return file;
    };
    Write("jpeg-xmp-then-exif-orientation-7", with({Segment(0xE1, xmp), Segment(0xE1, exif)}));

    Bytes iptc = Text("Photoshop 3.0");
    iptc.push_back(0);
    // Dataset 1:90 with three bytes that announce UTF-8, then 2:0 with version 4. There is no text
    // for a reader to show.
    const Bytes records{0x1C, 1, 90, 0, 3, 0x1B, 0x25, 0x47, 0x1C, 2, 0, 0, 2, 0, 4};
    const Bytes head = Text("8BIM");
    iptc.insert(iptc.end(), head.begin(), head.end());
    iptc.insert(iptc.end(), {0x04, 0x04, 0, 0, 0, 0, 0, std::uint8_t(records.size())});
    iptc.insert(iptc.end(), records.begin(), records.end());
    Write("jpeg-iptc-envelope-only", with({Segment(0xED, iptc)}));

    // The EXIF segment claims 6 bytes less, and a stuffed zero follows where it ends.
    Bytes stray_exif = exif;
    stray_exif.insert(stray_exif.end(), {0xFF, 0x00, 0x12, 0x34});
    Bytes stray = with({Segment(0xE1, stray_exif)});
    // The length field of the first segment. Six bytes less leaves two zeros of the EXIF block and
    // the four added bytes outside the segment, where a reader looks for the next marker.
    Put16(stray, 4, std::uint16_t(stray_exif.size() + 2 - 6), true);
    Write("jpeg-app1-length-short-stuffed-zero", stray);

    std::vector<uchar> png_bytes;
    cv::imencode(".png", image, png_bytes);
    Bytes png(png_bytes.begin(), png_bytes.begin() + 33);
    Bytes chunk(4, 0);
    Put32(chunk, 0, std::uint32_t(block.size()), true);
    chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
    // The JPEG segments above hold their own copy with 7, so the block can be changed here for the
    // PNG.
    block[8 + 2 + 12 + 8] = 5; // transposed
    chunk.insert(chunk.end(), block.begin(), block.end());
    chunk.resize(chunk.size() + 4);
    // Leaves out the four length bytes in front and the four just added for the checksum itself.
    Put32(chunk, chunk.size() - 4,
          std::uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 8))), true);
    png.insert(png.end(), chunk.begin(), chunk.end());
    png.insert(png.end(), png_bytes.begin() + 33, png_bytes.end());
    Write("png-exif-orientation-5", png);

    const std::string tiff_path = (g_out / "tiff-orientation-8").string();
    if (TIFF* tif = TIFFOpen(tiff_path.c_str(), "w")) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 10);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 6);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_LEFTBOT);
        for (int y = 0; y < 6; ++y)
            TIFFWriteScanline(tif, image.ptr(y), std::uint32_t(y), 0);
        TIFFClose(tif);
        // Counted by hand, as libtiff wrote the file itself.
        ++g_count;
    }

    hand_made::TgaOptions mapped;
    mapped.colour_mapped = true;
    mapped.run_length = true;
    std::string tga = hand_made::Tga(image, mapped);
    tga[5] = char(std::uint8_t(tga[5]) - 1); // the last colour of the map is cut off
    // Byte 5 is the low byte of the map length, and the map follows the 18-byte header with three
    // bytes per colour. For a map of two colours the length becomes 1 and bytes 21 to 23 go. The
    // indices still name the removed colour.
    tga.erase(18 + 3 * std::size_t(std::uint8_t(tga[5])), 3);
    WriteText("tga-colour-map-short", tga);

    // Colour maps shorter than the indices in them, and one of each whole.
    const cv::Mat indices = (cv::Mat_<std::uint8_t>(2, 5) << 0, 1, 2, 3, 7, 255, 4, 1, 0, 2);
    const std::vector<cv::Vec3b> whole = {{10, 20, 30},  {200, 40, 60}, {30, 220, 90},
                                          {250, 250, 5}, {90, 10, 200}, {60, 120, 180},
                                          {5, 5, 250},   {128, 64, 32}};
    const std::vector<cv::Vec3b> part(whole.begin(), whole.begin() + 2);
    using namespace hand_made;
    WriteText("bmp-map-short-1", PaletteBmp(indices & 1, {whole[0]}, 1));
    // The mask keeps an index within the bits of a pixel: 255 becomes 15 here, 1 in the line
    // above, and 7 for the whole maps, which have eight colours.
    WriteText("bmp-map-short-4", PaletteBmp(indices & 15, part, 4));
    WriteText("bmp-map-short-8", PaletteBmp(indices, part, 8));
    WriteText("bmp-map-short-rle4", PaletteBmp(indices & 15, part, 4, true));
    WriteText("bmp-map-short-rle8", PaletteBmp(indices, part, 8, true));
    WriteText("ico-map-short", PaletteIco(indices, part));
    WriteText("gif-map-short-global", Gif(indices, part, false));
    WriteText("gif-map-short-local", Gif(indices, part, true));
    WriteText("gif-map-whole", Gif(indices & 7, whole, false));
    WriteText("png-map-short", PalettePng(indices, part));
    WriteText("png-map-whole", PalettePng(indices & 7, whole));
    WriteText("ras-map-short", MappedSunRaster(indices, part));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // Must be set before the first file is written. The folder may exist already: files of the
    // same name are replaced and others stay.
    g_out = argv[1];
    std::filesystem::create_directories(g_out);
    // Fixes the noise of all pictures drawn from the global generator, so a run with the same
    // libraries repeats it. The order of the calls below is part of that, as each one moves the
    // generator on.
    cv::setRNGSeed(1);
    Write("empty", {});
    Write("one-byte", {0});
    ValidFiles();
    Truncations();
    HostileBitmaps();
    HostilePngs();
    JpegFiles();
    HostileTiffs();
    HostileTextFormats();
    HostileBinaryFormats();
    QtOnlyFiles();
    // Write is handed over as the callback, so these files land in the same folder and the same
    // count.
    ModernFormatFiles(Write);
    ColourFiles(Write);
    OwnReaderFiles();
    MetadataFiles();
    OrientationFiles();
    std::printf("%d seed files in %s\n", g_count, g_out.c_str());
    return 0;
}
