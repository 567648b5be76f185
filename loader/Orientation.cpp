#include "loader/Orientation.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>

namespace {

class TiffBytes {
public:
    TiffBytes(std::string_view bytes, bool little) : m_bytes(bytes), m_little(little) {}
    bool Has(std::uint64_t at, std::uint64_t count) const {
        return at <= m_bytes.size() && count <= m_bytes.size() - at;
    }
    std::uint32_t Get(std::uint64_t at, int count) const {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t byte = std::uint8_t(m_bytes[std::size_t(at) + std::size_t(i)]);
            value |= m_little ? byte << (8 * i) : byte << (8 * (count - 1 - i));
        }
        return value;
    }

private:
    std::string_view m_bytes;
    bool m_little;
};

// Rows [begin, end) of `src` into their place in `dst`, `src` turned by a quarter: the rows become
// columns, transposed and then flipped by `flip` (2 for none).
void QuarterStripe(const cv::Mat& src, cv::Mat& dst, int begin, int end, int flip) {
    const int rows = src.rows;
    // A vertical flip keeps the columns where the transpose puts them; the others mirror them.
    const bool mirrored = flip == 1 || flip == -1;
    const cv::Range columns =
        mirrored ? cv::Range(rows - end, rows - begin) : cv::Range(begin, end);
    cv::Mat target = dst.colRange(columns);
    cv::transpose(src.rowRange(begin, end), target);
    if (flip != 2)
        cv::flip(target, target, flip);
}

void FlipStripe(const cv::Mat& src, cv::Mat& dst, int begin, int end, int flip) {
    const int rows = src.rows;
    const bool vertical = flip == 0 || flip == -1;
    cv::Mat target = vertical ? dst.rowRange(rows - end, rows - begin) : dst.rowRange(begin, end);
    cv::flip(src.rowRange(begin, end), target, flip);
}

} // namespace

int ExifOrientation(std::string_view tiff) {
    if (tiff.size() < 8 || (tiff.substr(0, 2) != "II" && tiff.substr(0, 2) != "MM"))
        return 1;
    const TiffBytes b(tiff, tiff[0] == 'I');
    if (b.Get(2, 2) != 42)
        return 1;
    const std::uint64_t ifd = b.Get(4, 4);
    if (!b.Has(ifd, 2))
        return 1;
    const std::uint32_t count = b.Get(ifd, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = ifd + 2 + 12 * std::uint64_t(i);
        if (!b.Has(entry, 12))
            return 1;
        // SHORT, one of it, held in the entry itself.
        if (b.Get(entry, 2) != 0x0112)
            continue;
        if (b.Get(entry + 2, 2) != 3 || b.Get(entry + 4, 4) < 1)
            return 1;
        const std::uint32_t value = b.Get(entry + 8, 2);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

void TurnUpright(cv::Mat& image, int orientation) {
    if (image.empty() || orientation < 2 || orientation > 8)
        return;
    // What follows the transpose for 5 to 8 (2 for nothing), and the flip alone for 2 to 4.
    static constexpr int kQuarterFlip[] = {2, 1, -1, 0}; // 5 transpose, 6 90° cw, 7, 8 90° ccw
    static constexpr int kFlip[] = {1, -1, 0};           // 2 mirror, 3 half turn, 4 upside down
    const bool quarter = orientation >= 5;
    cv::Mat turned(quarter ? image.cols : image.rows, quarter ? image.rows : image.cols,
                   image.type());
    const cv::Mat& src = image;
    const int flip = quarter ? kQuarterFlip[orientation - 5] : kFlip[orientation - 2];
    // Stripes of rows: a quarter turn writes each stripe as a band of columns, which wants
    // enough of them per row written; a flip wants stripes that stay in the cache.
    const std::size_t row_bytes = std::max<std::size_t>(image.cols * image.elemSize(), 1);
    const int stripe = quarter ? 64 : int(std::clamp<std::size_t>((1 << 18) / row_bytes, 8, 4096));
    const int stripes = (image.rows + stripe - 1) / stripe;
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int s = range.start; s < range.end; ++s) {
            const int begin = s * stripe, end = std::min(image.rows, begin + stripe);
            if (quarter)
                QuarterStripe(src, turned, begin, end, flip);
            else
                FlipStripe(src, turned, begin, end, flip);
        }
    });
    image = turned;
}
