#include "imaging/ImgProcessor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// cv::warpAffine with INTER_LINEAR finds each destination pixel's source in fixed point: the
// per-column terms round(m0 * x * 1024) and the per-row terms round((m1 * y + m2) * 1024) + 16
// are added and shifted right by 5, which leaves a whole pixel and a fraction in 32nds.
constexpr int kAbBits = 10;
constexpr int kAbScale = 1 << kAbBits;
constexpr int kInterBits = 5;
constexpr int kRoundDelta = kAbScale >> (kInterBits + 1);

// The destination-to-source matrix warpAffine works with: the inverse of the forward one,
// computed in the same order so that every bit of it is the same.
cv::Matx23d InverseAsWarpAffine(const cv::Mat& forward) {
    double m[6];
    for (int i = 0; i < 6; ++i)
        m[i] = forward.at<double>(i / 3, i % 3);
    double d = m[0] * m[4] - m[1] * m[3];
    d = d != 0 ? 1. / d : 0;
    const double a11 = m[4] * d, a22 = m[0] * d;
    m[0] = a11;
    m[1] *= -d;
    m[3] *= -d;
    m[4] = a22;
    const double b1 = -m[0] * m[2] - m[1] * m[5];
    const double b2 = -m[3] * m[2] - m[4] * m[5];
    m[2] = b1;
    m[5] = b2;
    return cv::Matx23d(m);
}

// A map on which every source position is a whole pixel: the source of (x, y) is
// (ax * x + ay * y + cx, bx * x + by * y + cy), steps of -1, 0 or 1, either ay and bx or ax
// and by zero.
struct WholeMap {
    int ax, ay, cx;
    int bx, by, cy;
};

// The whole-pixel map of `inv` on a destination of `size`, when warpAffine's fixed-point
// positions are whole pixels everywhere; there the bilinear weights are 1, 0, 0, 0 and the
// result is the source pixel itself, or black outside the source. Every column and row term
// is checked as warpAffine computes it, so a matrix only close to a quarter turn is refused.
std::optional<WholeMap> WholePixelMap(const cv::Matx23d& inv, cv::Size size) {
    auto unit = [](double v, int& step) {
        step = cvRound(v);
        return step >= -1 && step <= 1;
    };
    WholeMap w{};
    if (!unit(inv(0, 0), w.ax) || !unit(inv(0, 1), w.ay) || !unit(inv(1, 0), w.bx) ||
        !unit(inv(1, 1), w.by))
        return std::nullopt;
    // Each source coordinate must follow one destination coordinate alone (on a single pixel
    // a turn by 45 degrees would pass the checks below too).
    if (!(w.ay == 0 && w.bx == 0) && !(w.ax == 0 && w.by == 0))
        return std::nullopt;
    if (std::abs(inv(0, 2)) > SHRT_MAX || std::abs(inv(1, 2)) > SHRT_MAX)
        return std::nullopt;
    w.cx = cvRound(inv(0, 2));
    w.cy = cvRound(inv(1, 2));
    const long long scale = kAbScale;
    for (int x = 0; x < size.width; ++x) {
        if (cv::saturate_cast<int>(inv(0, 0) * x * kAbScale) != w.ax * x * scale ||
            cv::saturate_cast<int>(inv(1, 0) * x * kAbScale) != w.bx * x * scale)
            return std::nullopt;
    }
    for (int y = 0; y < size.height; ++y) {
        if (cv::saturate_cast<int>((inv(0, 1) * y + inv(0, 2)) * kAbScale) !=
                (w.ay * y + w.cx) * scale ||
            cv::saturate_cast<int>((inv(1, 1) * y + inv(1, 2)) * kAbScale) !=
                (w.by * y + w.cy) * scale)
            return std::nullopt;
    }
    // warpAffine keeps the whole pixel in a short; the corners bound every position.
    for (int y : {0, size.height - 1})
        for (int x : {0, size.width - 1}) {
            const int sx = w.ax * x + w.ay * y + w.cx;
            const int sy = w.bx * x + w.by * y + w.cy;
            if (sx < SHRT_MIN || sx > SHRT_MAX || sy < SHRT_MIN || sy > SHRT_MAX)
                return std::nullopt;
        }
    static_assert(kRoundDelta < (1 << kInterBits), "the rounding must stay inside the fraction");
    return w;
}

// Narrows [lo, hi) to the x where step * x + start lies in [0, n); may leave hi <= lo.
void ClipToSource(int& lo, int& hi, int step, int start, int n) {
    if (step == 0) {
        if (start < 0 || start >= n)
            hi = lo;
    } else if (step == 1) {
        lo = std::max(lo, -start);
        hi = std::min(hi, n - start);
    } else {
        lo = std::max(lo, start - n + 1);
        hi = std::min(hi, start + 1);
    }
}

// Tiles of 128 x 128 measured best for the quarter turns at 24 and 96 MP (64 and 256 lose a
// little on one thread, and 256 leaves too few bands for all cores); the band height of a map
// along the rows hardly matters.
constexpr int kQuarterTile = 128;
constexpr int kRowBand = 64;

// n pixels from `from` on, `step` bytes apart in the source, to consecutive pixels at `to`.
// `wide`: each source pixel has a byte after it that may be read.
template <int N>
void CopyRun(uchar* __restrict to, const uchar* __restrict from, ptrdiff_t step, int n,
             bool wide = false) {
    if constexpr (N == 3) {
        // Three-byte pixels as four-byte moves, each store's last byte overwritten by the next
        // pixel: a third of the moves, which is what a quarter turn on one thread waits on.
        if (wide && step != N && step != -N && n > 0) {
            int i = 0;
            for (; i + 1 < n; ++i, from += step) {
                std::uint32_t v;
                std::memcpy(&v, from, 4);
                std::memcpy(to + i * 3, &v, 4);
            }
            to[i * 3] = from[0];
            to[i * 3 + 1] = from[1];
            to[i * 3 + 2] = from[2];
            return;
        }
    }
    if (step == N) {
        std::memcpy(to, from, size_t(n) * N);
    } else if (step == -N) {
        // A row read backwards: a fixed stride the compiler can unroll.
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < N; ++k)
                to[i * N + k] = from[-i * N + k];
    } else {
        for (int i = 0; i < n; ++i, from += step)
            for (int k = 0; k < N; ++k)
                to[i * N + k] = from[k];
    }
}

// The whole-pixel map applied in tiles. Its sources all lie in the source image on one
// rectangle of the destination, and everything around it is black. A quarter turn reads a
// source column for each destination row, so its rectangle goes in square tiles that read the
// source a few cache lines at a time; a map along the rows reads them whole.
template <int N> void CopyWholePixels(const cv::Mat& src, cv::Mat& dst, const WholeMap& w) {
    // Each source coordinate follows one destination coordinate alone.
    const bool along_rows = w.bx == 0;
    int x_lo = 0, x_hi = dst.cols, y_lo = 0, y_hi = dst.rows;
    if (along_rows) {
        ClipToSource(x_lo, x_hi, w.ax, w.cx, src.cols);
        ClipToSource(y_lo, y_hi, w.by, w.cy, src.rows);
    } else {
        ClipToSource(x_lo, x_hi, w.bx, w.cy, src.rows);
        ClipToSource(y_lo, y_hi, w.ay, w.cx, src.cols);
    }
    if (x_hi <= x_lo || y_hi <= y_lo)
        x_lo = x_hi = y_lo = y_hi = 0;
    const int tile = along_rows ? dst.cols : kQuarterTile;
    const int band = along_rows ? kRowBand : kQuarterTile;
    const ptrdiff_t step = ptrdiff_t(w.ax) * N + ptrdiff_t(w.bx) * ptrdiff_t(src.step);
    const int bands = (dst.rows + band - 1) / band;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
        for (int b = r.start; b < r.end; ++b) {
            const int y0 = b * band, y1 = std::min(dst.rows, y0 + band);
            for (int y = y0; y < y1; ++y) {
                uchar* row = dst.ptr(y);
                if (y < y_lo || y >= y_hi) {
                    std::memset(row, 0, size_t(dst.cols) * N);
                    continue;
                }
                std::memset(row, 0, size_t(x_lo) * N);
                std::memset(row + ptrdiff_t(x_hi) * N, 0, size_t(dst.cols - x_hi) * N);
            }
            const int ya = std::max(y0, y_lo), yb = std::min(y1, y_hi);
            for (int x0 = x_lo; x0 < x_hi; x0 += tile) {
                const int n = std::min(tile, x_hi - x0);
                for (int y = ya; y < yb; ++y) {
                    // Down a source column other than the last, a byte follows every pixel.
                    const bool wide = w.ax == 0 && w.ay * y + w.cx < src.cols - 1;
                    CopyRun<N>(dst.ptr(y) + ptrdiff_t(x0) * N,
                               src.ptr(w.bx * x0 + w.by * y + w.cy) +
                                   ptrdiff_t(w.ax * x0 + w.ay * y + w.cx) * N,
                               step, n, wide);
                }
            }
        }
    });
}

// Tiles of 128 x 128 for the warp: 64 and 256 measured a little slower at 24 and 96 MP.
constexpr int kWarpTile = 128;

// True when every position warpAffine computes on a destination of `size` fits the short it
// keeps the whole pixel in: then it saturates none, and the tiles below wrap none. Each
// position grows or shrinks steadily along x and along y, so the corners bound them all.
bool PositionsFitShort(const cv::Matx23d& inv, cv::Size size) {
    for (int y : {0, size.height - 1})
        for (int x : {0, size.width - 1})
            for (int k : {0, 1}) {
                const long long whole =
                    (static_cast<long long>(cv::saturate_cast<int>(inv(k, 0) * x * kAbScale)) +
                     cv::saturate_cast<int>((inv(k, 1) * y + inv(k, 2)) * kAbScale) +
                     kRoundDelta) >>
                    kAbBits;
                if (whole < SHRT_MIN || whole >= SHRT_MAX)
                    return false;
            }
    return true;
}

// warpAffine (INTER_LINEAR, black border) of `inv`, the destination-to-source matrix, in tiles.
// warpAffine walks bands of 32 rows across the whole width; on a wide image the source lines
// one band shares with the next no longer stay in the caches, and from rows of 32 KiB on
// (10,923 pixels of three channels) OpenCV's vector code for the bilinear remap gives way to
// plain C, which at 96 MP made a rotation cost 1.5 to 1.8 times as much per pixel. Each tile
// here gets the fixed-point positions and weights warpAffine computes for it, bit for bit, and
// is remapped from a compact copy of the part of the source it reads: every sample inside the
// source that the tile's 2 x 2 neighbourhoods touch lies in that part, and every sample
// outside the source lies outside the part, so the black border falls exactly where it fell.
// Needs PositionsFitShort.
void WarpFromCompactTiles(const cv::Mat& src, cv::Mat& dst, const cv::Matx23d& inv) {
    std::vector<int> adelta(dst.cols), bdelta(dst.cols);
    for (int x = 0; x < dst.cols; ++x) {
        adelta[x] = cv::saturate_cast<int>(inv(0, 0) * x * kAbScale);
        bdelta[x] = cv::saturate_cast<int>(inv(1, 0) * x * kAbScale);
    }
    constexpr int kMask = (1 << kInterBits) - 1;
    constexpr int kShift = kAbBits - kInterBits;
    auto row_x = [&](int y) {
        return cv::saturate_cast<int>((inv(0, 1) * y + inv(0, 2)) * kAbScale) + kRoundDelta;
    };
    auto row_y = [&](int y) {
        return cv::saturate_cast<int>((inv(1, 1) * y + inv(1, 2)) * kAbScale) + kRoundDelta;
    };
    const int bands = (dst.rows + kWarpTile - 1) / kWarpTile;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
        cv::Mat xy, alpha, part;
        for (int band = r.start; band < r.end; ++band) {
            const int y0 = band * kWarpTile;
            const int bh = std::min(kWarpTile, dst.rows - y0);
            for (int x0 = 0; x0 < dst.cols; x0 += kWarpTile) {
                const int bw = std::min(kWarpTile, dst.cols - x0);
                // Both terms grow or shrink steadily along their axis, so the corners hold the
                // extremes of the whole pixels.
                int min_x = INT_MAX, max_x = INT_MIN, min_y = INT_MAX, max_y = INT_MIN;
                for (int y : {y0, y0 + bh - 1})
                    for (int x : {x0, x0 + bw - 1}) {
                        const int sx = (row_x(y) + adelta[x]) >> kShift >> kInterBits;
                        const int sy = (row_y(y) + bdelta[x]) >> kShift >> kInterBits;
                        min_x = std::min(min_x, sx);
                        max_x = std::max(max_x, sx);
                        min_y = std::min(min_y, sy);
                        max_y = std::max(max_y, sy);
                    }
                cv::Mat out = dst(cv::Rect(x0, y0, bw, bh));
                // Each neighbourhood reaches one pixel right and down of its position.
                const int left = std::max(min_x, 0), top = std::max(min_y, 0);
                const cv::Rect reach(left, top, std::min(max_x + 2, src.cols) - left,
                                     std::min(max_y + 2, src.rows) - top);
                if (reach.width <= 0 || reach.height <= 0) {
                    out.setTo(cv::Scalar::all(0));
                    continue;
                }
                src(reach).copyTo(part);
                // Positions relative to the part: whole pixels less its corner, which leaves
                // the fractions as they are.
                xy.create(bh, bw, CV_16SC2);
                alpha.create(bh, bw, CV_16UC1);
                for (int i = 0; i < bh; ++i) {
                    const int X0 = row_x(y0 + i) - (left << kAbBits);
                    const int Y0 = row_y(y0 + i) - (top << kAbBits);
                    short* p = xy.ptr<short>(i);
                    ushort* a = alpha.ptr<ushort>(i);
                    const int* ad = adelta.data() + x0;
                    const int* bd = bdelta.data() + x0;
                    for (int j = 0; j < bw; ++j) {
                        const int X = (X0 + ad[j]) >> kShift;
                        const int Y = (Y0 + bd[j]) >> kShift;
                        p[2 * j] = short(X >> kInterBits);
                        p[2 * j + 1] = short(Y >> kInterBits);
                        a[j] = ushort((Y & kMask) * (1 << kInterBits) + (X & kMask));
                    }
                }
                cv::remap(part, out, xy, alpha, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                          cv::Scalar());
            }
        }
    });
}

} // namespace

void ImgProcessor::RotateImage(const cv::Mat& src, cv::Mat& dst, double angle) {
    // The centre is a whole pixel position, so odd sizes turn by 180 without a black edge.
    const cv::Point center(src.cols / 2, src.rows / 2);
    const cv::Mat rotation = cv::getRotationMatrix2D(cv::Point2f(center), angle, 1.0);
    const int channels = src.channels();
    // warpAffine refuses sides beyond a short; so does this.
    if (!src.empty() && src.depth() == CV_8U && channels <= 4 && src.cols < SHRT_MAX &&
        src.rows < SHRT_MAX) {
        const cv::Matx23d inv = InverseAsWarpAffine(rotation);
        const std::optional<WholeMap> whole = WholePixelMap(inv, src.size());
        if (whole || PositionsFitShort(inv, src.size())) {
            // Written in place the copy would read pixels it has already replaced.
            const cv::Mat source = src.data == dst.data ? src.clone() : src;
            dst.create(source.size(), source.type());
            if (!whole)
                WarpFromCompactTiles(source, dst, inv);
            else if (channels == 1)
                CopyWholePixels<1>(source, dst, *whole);
            else if (channels == 2)
                CopyWholePixels<2>(source, dst, *whole);
            else if (channels == 3)
                CopyWholePixels<3>(source, dst, *whole);
            else
                CopyWholePixels<4>(source, dst, *whole);
            return;
        }
    }
    cv::warpAffine(src, dst, rotation, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar());
}

void ImgProcessor::ResizeImage(const cv::Mat& src, cv::Mat& dst, cv::Size size) {
    cv::resize(src, dst, size, 0, 0, cv::INTER_LINEAR);
}

namespace {

// The copy of whole pixels for 8-bit pictures of one to four channels.
bool CopyWholePixelsOf(const cv::Mat& src, cv::Mat& dst, const WholeMap& w) {
    if (src.depth() != CV_8U)
        return false;
    switch (src.channels()) {
    case 1:
        CopyWholePixels<1>(src, dst, w);
        return true;
    case 2:
        CopyWholePixels<2>(src, dst, w);
        return true;
    case 3:
        CopyWholePixels<3>(src, dst, w);
        return true;
    case 4:
        CopyWholePixels<4>(src, dst, w);
        return true;
    default:
        return false;
    }
}

// A source that stays valid and unchanged while dst is written: dst gives up a buffer it shares
// with src, and a square turn then gets a fresh one instead of writing over what it reads.
cv::Mat DetachedSource(const cv::Mat& src, cv::Mat& dst) {
    cv::Mat source = src;
    if (!dst.empty() && dst.datastart == src.datastart)
        dst.release();
    return source;
}

// Whether the centred crop of w x h, turned back by (cosine, sine), lies inside a picture of
// `size`, pixel centres included: its corners bound it, and its centre is the picture's.
bool CropFits(cv::Size size, double cosine, double sine, int w, int h) {
    const double a = (w - 1) / 2.0, b = (h - 1) / 2.0;
    const double c = std::abs(cosine), s = std::abs(sine);
    constexpr double kSlack = 1e-9;
    return c * a + s * b <= (size.width - 1) / 2.0 + kSlack &&
           s * a + c * b <= (size.height - 1) / 2.0 + kSlack;
}

} // namespace

void ImgProcessor::TurnImage(const cv::Mat& src, cv::Mat& dst, bool clockwise) {
    const cv::Mat source = DetachedSource(src, dst);
    // Where destination pixel (x, y) comes from: clockwise (y, rows - 1 - x), else
    // (cols - 1 - y, x).
    const WholeMap w = clockwise ? WholeMap{0, 1, 0, -1, 0, source.rows - 1}
                                 : WholeMap{0, -1, source.cols - 1, 1, 0, 0};
    if (!source.empty()) {
        dst.create(source.cols, source.rows, source.type());
        if (CopyWholePixelsOf(source, dst, w))
            return;
    }
    cv::rotate(source, dst, clockwise ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
}

void ImgProcessor::ScaleImage(const cv::Mat& src, cv::Mat& dst, cv::Size size,
                              Resampling resampling) {
    int filter = cv::INTER_LINEAR;
    if (resampling == Resampling::Nearest)
        filter = cv::INTER_NEAREST;
    else if (resampling == Resampling::Automatic)
        filter =
            size.width <= src.cols && size.height <= src.rows ? cv::INTER_AREA : cv::INTER_LANCZOS4;
    cv::resize(src, dst, size, 0, 0, filter);
}

double LevellingAngle(cv::Point2d from, cv::Point2d to) {
    const cv::Point2d d = to - from;
    if (d.x == 0 && d.y == 0)
        return 0;
    // A line whose right end is lower is turned clockwise; turning back is counter-clockwise,
    // which is positive. Upright, a line whose lower end leans right is turned the other way.
    if (std::abs(d.x) >= std::abs(d.y))
        return std::atan(d.y / d.x) * 180.0 / CV_PI;
    return -std::atan(d.x / d.y) * 180.0 / CV_PI;
}

cv::Size StraightenSize(cv::Size size, double angle) {
    if (size.width <= 0 || size.height <= 0)
        return {};
    const double radians = angle * CV_PI / 180.0;
    const double cosine = std::cos(radians), sine = std::sin(radians);
    const bool wide = size.width >= size.height;
    const int longer = wide ? size.width : size.height;
    auto crop = [&](int n) {
        const int other = std::max(
            1, int(std::lround(double(n) * (wide ? size.height : size.width) / double(longer))));
        return wide ? cv::Size(n, other) : cv::Size(other, n);
    };
    // Both sides grow with n, so whether the crop fits changes once, from yes to no.
    int lo = 1, hi = longer;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        const cv::Size c = crop(mid);
        if (CropFits(size, cosine, sine, c.width, c.height))
            lo = mid;
        else
            hi = mid - 1;
    }
    return crop(lo);
}

void ImgProcessor::StraightenImage(const cv::Mat& src, cv::Mat& dst, double angle) {
    const cv::Size out = StraightenSize(src.size(), angle);
    // The turn about the picture's centre, shifted so that the crop's centre lands on it; the
    // crop alone is computed.
    const cv::Point2f centre((src.cols - 1) / 2.0f, (src.rows - 1) / 2.0f);
    cv::Mat forward = cv::getRotationMatrix2D(centre, angle, 1.0);
    forward.at<double>(0, 2) += (out.width - src.cols) / 2.0;
    forward.at<double>(1, 2) += (out.height - src.rows) / 2.0;
    const cv::Mat source = DetachedSource(src, dst);
    if (!source.empty() && source.depth() == CV_8U && source.channels() <= 4 &&
        source.cols < SHRT_MAX && source.rows < SHRT_MAX) {
        const cv::Matx23d inv = InverseAsWarpAffine(forward);
        if (PositionsFitShort(inv, out)) {
            dst.create(out, source.type());
            WarpFromCompactTiles(source, dst, inv);
            return;
        }
    }
    cv::warpAffine(source, dst, forward, out, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
}

void ImgProcessor::FlipImage(const cv::Mat& src, cv::Mat& dst, bool horizontal) {
    // cv::flip runs on one thread; bands of rows flip on every core, each by cv::flip itself.
    const cv::Mat source = DetachedSource(src, dst);
    if (source.empty() || source.rows < 2 * kRowBand) {
        cv::flip(source, dst, horizontal ? 1 : 0);
        return;
    }
    dst.create(source.size(), source.type());
    const int rows = source.rows;
    const int bands = (rows + kRowBand - 1) / kRowBand;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
        for (int b = r.start; b < r.end; ++b) {
            const int y0 = b * kRowBand, y1 = std::min(rows, y0 + kRowBand);
            cv::Mat out = dst.rowRange(y0, y1);
            if (horizontal)
                cv::flip(source.rowRange(y0, y1), out, 1);
            else
                cv::flip(source.rowRange(rows - y1, rows - y0), out, 0);
        }
    });
}
