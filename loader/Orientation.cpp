#include "loader/Orientation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// Pixels of N bytes; N of 0 stands for any other size, given at run time.
template <int N> struct Pixel {
    explicit Pixel(int) {}
    static constexpr int size = N;
};
template <> struct Pixel<0> {
    explicit Pixel(int bytes) : size(bytes) {}
    int size;
};

template <int N> void CopyPixel(uchar* __restrict to, const uchar* __restrict from, Pixel<N> p) {
    for (int k = 0; k < p.size; ++k)
        to[k] = from[k];
}

template <int N> void SwapPixel(uchar* a, uchar* b, Pixel<N> p) {
    for (int k = 0; k < p.size; ++k)
        std::swap(a[k], b[k]);
}

// Row `a` becomes row `b` read backwards and `b` row `a` read backwards; a row paired with
// itself is mirrored.
template <int N> void SwapReversed(uchar* a, uchar* b, int n, Pixel<N> p) {
    const int count = a == b ? n / 2 : n;
    uchar* back = b + ptrdiff_t(n - 1) * p.size;
    for (int i = 0; i < count; ++i, a += p.size, back -= p.size)
        SwapPixel(a, back, p);
}

// Mirrors, half turns and upside-down pictures in the image's own buffer: each row swaps with
// its partner, so nothing is allocated and no second picture is faulted in.
template <int N> void FlipInPlace(cv::Mat& image, int orientation, Pixel<N> p) {
    const bool vertical = orientation != 2, horizontal = orientation != 4;
    const int rows = image.rows, n = image.cols;
    const std::size_t row_bytes = std::size_t(n) * std::size_t(p.size);
    const int pairs = vertical ? (rows + 1) / 2 : rows;
    // Rows in bands of about 256 KiB, which the cache keeps while the band is swapped.
    const int band =
        int(std::clamp<std::size_t>((1 << 18) / std::max<std::size_t>(row_bytes, 1), 4, 4096));
    const int bands = (pairs + band - 1) / band;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int y = range.start * band; y < std::min(pairs, range.end * band); ++y) {
            uchar* a = image.ptr(y);
            uchar* b = vertical ? image.ptr(rows - 1 - y) : a;
            if (horizontal)
                SwapReversed(a, b, n, p);
            else if (a != b)
                std::swap_ranges(a, a + row_bytes, b);
        }
    });
}

// Turns that swap rows and columns: destination row y is source column `sx0 + sx_step * y`,
// read from row `sy0` on, `sy_step` rows at a time. Square tiles read a few cache lines of each
// source row and write the destination's rows contiguously.
constexpr int kTile = 64;

template <int N>
void TransposeTile(const cv::Mat& src, cv::Mat& dst, cv::Range xs, cv::Range ys, int sy0,
                   int sy_step, int sx0, int sx_step, Pixel<N> p) {
    const ptrdiff_t step = ptrdiff_t(src.step) * sy_step;
    const uchar* column = src.ptr(sy0 + sy_step * xs.start);
    for (int y = ys.start; y < ys.end; ++y) {
        const int sx = sx0 + sx_step * y;
        const uchar* from = column + ptrdiff_t(sx) * p.size;
        uchar* to = dst.ptr(y) + ptrdiff_t(xs.start) * p.size;
        int x = xs.start;
        if constexpr (N == 3) {
            // Four bytes at a time, a quarter faster: the fourth is the next pixel's first,
            // read inside the source row and written over by the next pixel, so neither the
            // row's last source column nor the tile's last pixel goes this way.
            if (sx + 1 < src.cols)
                for (; x + 1 < xs.end; ++x, from += step, to += 3) {
                    std::uint32_t four;
                    std::memcpy(&four, from, 4);
                    std::memcpy(to, &four, 4);
                }
        }
        for (; x < xs.end; ++x, from += step, to += p.size)
            CopyPixel(to, from, p);
    }
}

template <int N> cv::Mat Transposed(const cv::Mat& src, int orientation, Pixel<N> p) {
    cv::Mat dst(src.cols, src.rows, src.type());
    // 5 transposes; 6 turns clockwise, 8 counter-clockwise; 7 is 5 turned half round.
    const bool rows_up = orientation == 6 || orientation == 7;
    const bool columns_back = orientation == 7 || orientation == 8;
    const int sy0 = rows_up ? src.rows - 1 : 0, sy_step = rows_up ? -1 : 1;
    const int sx0 = columns_back ? src.cols - 1 : 0, sx_step = columns_back ? -1 : 1;
    const int bands = (dst.rows + kTile - 1) / kTile;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int b = range.start; b < range.end; ++b) {
            const cv::Range ys(b * kTile, std::min(dst.rows, (b + 1) * kTile));
            for (int x0 = 0; x0 < dst.cols; x0 += kTile)
                TransposeTile(src, dst, cv::Range(x0, std::min(dst.cols, x0 + kTile)), ys, sy0,
                              sy_step, sx0, sx_step, p);
        }
    });
    return dst;
}

template <int N> void Turn(cv::Mat& image, int orientation, Pixel<N> p) {
    if (orientation >= 5) {
        image = Transposed(image, orientation, p);
        return;
    }
    // A buffer that someone else holds too, or that the image does not own, is left as it is.
    if (!image.u || image.u->refcount != 1)
        image = image.clone();
    FlipInPlace(image, orientation, p);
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
    switch (image.elemSize()) {
    case 1:
        return Turn(image, orientation, Pixel<1>(1));
    case 3:
        return Turn(image, orientation, Pixel<3>(3));
    case 4:
        return Turn(image, orientation, Pixel<4>(4));
    default:
        return Turn(image, orientation, Pixel<0>(int(image.elemSize())));
    }
}
