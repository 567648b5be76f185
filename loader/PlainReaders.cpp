/*
 * Decodes three uncompressed formats from the bytes of a file already in memory into 8-bit
 * blue-green-red pictures. The readers share one path: a signature check that gives nothing for a
 * foreign file, header fields, Allocate to refuse a bad size before memory is taken, a check that
 * all pixel data is present, then a loop over rows and pixels. Once the signature fits, a file
 * that cannot be decoded gives a failure with its reason instead. Le and Be check no bounds, so
 * the length tests must come before them.
 */
#include "loader/PlainReaders.h"

#include <bit>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// Little-endian: the loop starts at the last byte, the most significant, so bytes 34 12 (hex) give
// 0x1234. The caller must have made sure that `count` bytes, at most 4, exist from `at`.
std::uint32_t Le(std::string_view b, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return value;
}

// Big-endian: the first byte is the most significant, so bytes 12 34 (hex) give 0x1234. The
// precondition is that of Le.
std::uint32_t Be(std::string_view b, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return value;
}

// The picture of a size the limits allow, or the reason why not.
std::optional<LoadedImage> Allocate(std::uint32_t width, std::uint32_t height,
                                    const ImageLimits& limits, cv::Mat& image) {
    // A zero width must not get past here: ReadRgbSunRaster later divides by a row stride that
    // would then be zero.
    if (width == 0 || height == 0)
        return LoadFailure("its header gives the image no size");
    std::string refusal = SizeRefusal({width, height}, limits);
    if (!refusal.empty())
        return LoadFailure(std::move(refusal));
    // The new pixels are not cleared, so a reader has to write every one of them before it returns
    // the picture.
    image.create(int(height), int(width), CV_8UC3);
    return std::nullopt;
}

// A sample of 0..`max` as 0..255, rounded.
std::uint8_t Scale(std::uint32_t value, std::uint32_t max) {
    // Clips samples above the declared maximum, and also keeps a `max` of 0 away from the division
    // below.
    if (value >= max)
        return 255;
    // Adding half of `max` rounds to the nearest: 1 of 31 gives (255 + 15) / 31 = 8. The product
    // is 64-bit because a 32-bit sample times 255 would overflow.
    return std::uint8_t((std::uint64_t(value) * 255 + max / 2) / max);
}

struct PamHeader {
    // 64 bits hold the ten digits that ParsePam accepts, up to 9999999999; ReadPam then rejects
    // sizes beyond 32 bits. A field whose line is absent stays 0 and is refused later.
    std::uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    std::size_t data = 0; // where the samples start
};

// "P7", then lines of a keyword and its value, and # comments, up to ENDHDR and its newline.
bool ParsePam(std::string_view b, PamHeader& header) {
    // ReadPam has already checked "P7" and the whitespace after it.
    std::size_t at = 3;
    bool ended = false;
    while (at < b.size() && !ended) {
        while (at < b.size() && std::isspace(static_cast<unsigned char>(b[at])))
            ++at;
        if (at < b.size() && b[at] == '#') {
            while (at < b.size() && b[at] != '\n')
                ++at;
            // The newline itself is left for the whitespace loop of the next round.
            continue;
        }
        const std::size_t start = at;
        while (at < b.size() && !std::isspace(static_cast<unsigned char>(b[at])))
            ++at;
        const std::string_view keyword = b.substr(start, at - start);
        if (keyword == "ENDHDR") {
            // Exactly one newline must follow, since the samples begin at the very next byte and
            // may themselves look like whitespace. A space or carriage return here is refused.
            if (at >= b.size() || b[at] != '\n')
                return false;
            header.data = at + 1;
            ended = true;
            continue;
        }
        std::uint64_t* number = keyword == "WIDTH"    ? &header.width
                                : keyword == "HEIGHT" ? &header.height
                                : keyword == "DEPTH"  ? &header.depth
                                : keyword == "MAXVAL" ? &header.maxval
                                                      : nullptr;
        if (!number) { // TUPLTYPE and the like: the rest of the line
            while (at < b.size() && b[at] != '\n')
                ++at;
            continue;
        }
        // Skips blanks but not newlines, so a keyword with no value on its own line fails for lack
        // of digits. A repeated keyword starts again from 0, and the last value counts.
        while (at < b.size() && (b[at] == ' ' || b[at] == '\t'))
            ++at;
        int digits = 0;
        *number = 0;
        while (at < b.size() && std::isdigit(static_cast<unsigned char>(b[at]))) {
            if (++digits > 10)
                return false;
            *number = *number * 10 + std::uint64_t(b[at++] - '0');
        }
        if (digits == 0)
            return false;
    }
    // False when the data ran out before ENDHDR.
    return ended;
}

} // namespace

std::optional<LoadedImage> ReadPam(std::string_view b, const ImageLimits& limits) {
    if (b.size() < 3 || b.substr(0, 2) != "P7" || !std::isspace(static_cast<unsigned char>(b[2])))
        return std::nullopt;
    PamHeader header;
    if (!ParsePam(b, header) || header.width > UINT32_MAX || header.height > UINT32_MAX)
        return LoadFailure(kDamagedReason);
    if (header.depth < 1 || header.depth > 4 || header.maxval < 1 || header.maxval > 65535)
        return LoadFailure("its PAM header gives samples that Tarvio does not read");
    cv::Mat image;
    if (auto refused =
            Allocate(std::uint32_t(header.width), std::uint32_t(header.height), limits, image))
        return refused;
    // A maximum above 255 means two bytes a sample, high byte first. With a maximum of 1023, the
    // sample 512 becomes (512 * 255 + 511) / 1023 = 128.
    const int bytes = header.maxval > 255 ? 2 : 1;
    const std::uint64_t needed = header.width * header.height * header.depth * bytes;
    // The subtraction cannot wrap: ParsePam found the newline at `data - 1`, inside the file.
    if (b.size() - header.data < needed)
        return LoadFailure(kDamagedReason);
    const auto max = std::uint32_t(header.maxval);
    // One or two samples are gray (and alpha), three or four red, green, blue (and alpha); alpha
    // is dropped and the colours kept as stored.
    const bool gray = header.depth < 3;
    // Runs on from row to row without a reset, because PAM rows have no padding.
    std::size_t at = header.data;
    for (int y = 0; y < image.rows; ++y) {
        auto* row = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.cols; ++x) {
            std::uint8_t samples[4] = {};
            for (std::uint64_t s = 0; s < header.depth; ++s, at += std::size_t(bytes))
                samples[s] = Scale(bytes == 2 ? Be(b, at, 2) : Be(b, at, 1), max);
            row[x] = gray ? cv::Vec3b(samples[0], samples[0], samples[0])
                          : cv::Vec3b(samples[2], samples[1], samples[0]);
        }
    }
    return LoadedImage{std::move(image), {}, {}};
}

std::optional<LoadedImage> ReadMaskedBmp(std::string_view b, const ImageLimits& limits) {
    // The three masks end at byte 54 + 12 = 66, so this one test covers all the header reads
    // below.
    if (b.size() < 66 || b.substr(0, 2) != "BM")
        return std::nullopt;
    const std::uint32_t header = Le(b, 14, 4);
    const std::uint32_t bpp = Le(b, 28, 2);
    const std::uint32_t compression = Le(b, 30, 4);
    // BI_BITFIELDS and BI_ALPHABITFIELDS, whose masks follow the first 40 bytes of the header.
    if (header < 40 || (compression != 3 && compression != 6) || (bpp != 16 && bpp != 32))
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(Le(b, 18, 4));
    const auto height = static_cast<std::int32_t>(Le(b, 22, 4));
    // INT32_MIN has no positive counterpart, so negating it for Allocate would overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return LoadFailure("its header gives the image no size");
    cv::Mat image;
    if (auto refused = Allocate(std::uint32_t(width), std::uint32_t(height < 0 ? -height : height),
                                limits, image))
        return refused;
    const std::uint32_t masks[3] = {Le(b, 54, 4), Le(b, 58, 4), Le(b, 62, 4)}; // red, green, blue
    int shifts[3];
    std::uint32_t maxima[3];
    // Each mask is split into a shift and the largest value it can hold: 0xF800 gives shift 11 and
    // maximum 31. An empty mask needs its own case, as countr_zero would give 32 and shifting a
    // 32-bit value by 32 is undefined.
    for (int c = 0; c < 3; ++c) {
        shifts[c] = masks[c] ? std::countr_zero(masks[c]) : 0;
        maxima[c] = masks[c] >> shifts[c];
    }
    // Rows are padded to 4 bytes: 3 pixels of 16 bits are 48 bits, and (48 + 31) / 32 * 4 = 8
    // bytes.
    const std::uint64_t stride = (std::uint64_t(width) * bpp + 31) / 32 * 4;
    const std::uint64_t offset = Le(b, 10, 4);
    // The offset is tested first so that the subtraction cannot wrap; dividing by the stride
    // avoids a product that might overflow.
    if (offset > b.size() || (b.size() - offset) / stride < std::uint64_t(image.rows))
        return LoadFailure(kDamagedReason);
    for (int y = 0; y < image.rows; ++y) {
        // Rows are stored bottom-up unless the height is negative.
        const std::size_t row =
            std::size_t(offset + stride * std::uint64_t(height > 0 ? image.rows - 1 - y : y));
        auto* out = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.cols; ++x) {
            const std::uint32_t pixel = Le(b, row + std::size_t(x) * (bpp / 8), int(bpp / 8));
            std::uint8_t rgb[3];
            // With a green mask of 0x07E0, the pixel 0x07E0 gives 0x07E0 >> 5 = 63 of 63, so 255.
            // A colour without a mask stays 0.
            for (int c = 0; c < 3; ++c)
                rgb[c] = maxima[c] ? Scale((pixel & masks[c]) >> shifts[c], maxima[c]) : 0;
            out[x] = cv::Vec3b(rgb[2], rgb[1], rgb[0]);
        }
    }
    return LoadedImage{std::move(image), {}, {}};
}

std::optional<LoadedImage> ReadRgbSunRaster(std::string_view b, const ImageLimits& limits) {
    // Magic, width, height, depth, length, type, colour map type and length; type 3 is red first.
    if (b.size() < 32 || Be(b, 0, 4) != 0x59A66A95 || Be(b, 20, 4) != 3)
        return std::nullopt;
    const std::uint32_t depth = Be(b, 12, 4);
    if (depth != 24 && depth != 32)
        return std::nullopt;
    cv::Mat image;
    if (auto refused = Allocate(Be(b, 4, 4), Be(b, 8, 4), limits, image))
        return refused;
    const std::uint64_t pixel = depth / 8;
    // An odd row length is rounded up: 3 pixels of 3 bytes take 9 bytes and are stored in 10.
    const std::uint64_t stride = (std::uint64_t(image.cols) * pixel + 1) / 2 * 2; // 16-bit rows
    // Skips the colour map, whose length is at byte 28. The sum is 64-bit, so a huge length cannot
    // wrap to a small offset.
    const std::uint64_t offset = 32 + std::uint64_t(Be(b, 28, 4));
    if (offset > b.size() || (b.size() - offset) / stride < std::uint64_t(image.rows))
        return LoadFailure(kDamagedReason);
    for (int y = 0; y < image.rows; ++y) {
        // 32-bit pixels carry a pad byte before red.
        const char* in = b.data() + offset + stride * std::uint64_t(y) + (pixel - 3);
        auto* out = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.cols; ++x, in += pixel)
            out[x] = cv::Vec3b(std::uint8_t(in[2]), std::uint8_t(in[1]), std::uint8_t(in[0]));
    }
    return LoadedImage{std::move(image), {}, {}};
}
