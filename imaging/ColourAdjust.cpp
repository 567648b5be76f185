// Hue and saturation, white balance: affine maps of the three samples of a pixel, in fixed
// point so that every path gives the same integers.

#include "imaging/ImgProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>

namespace {

// Fixed point with 12 fraction bits: 4096 stands for 1.0.
constexpr int kShift = 12;
constexpr int kOne = 1 << kShift;

// Coefficients in 4096ths over blue, green, red; the offset counts 255 x offset / 4096.
struct Affine {
    // Row c makes output channel c. MapRow narrows coefficients and offsets to 16 bits, so each
    // must stay below 8.0 in size. The callers' clamped settings keep them under 3.
    int m[3][3] = {};
    int offset[3] = {};
};

// Adding half before the shift rounds to the nearest: a gain of 1.5 is 6144, and 6144 * 101 + 2048
// shifted by 12 gives 152. Clamping comes last, so negative terms can offset large ones first.
inline uchar MapOne(const Affine& f, int c, int b, int g, int r) {
    const int sum = f.m[c][0] * b + f.m[c][1] * g + f.m[c][2] * r + f.offset[c] * 255 + kOne / 2;
    return uchar(std::clamp(sum >> kShift, 0, 255));
}

// Whole groups of 16 pixels go through vectors and the rest through MapOne: 40 columns make two
// groups and 8 single pixels. Both paths must keep the same sum, rounding and saturation, or the
// right edge of a row would differ from the rest.
void MapRow(const uchar* s, uchar* d, int cols, const Affine& f) {
    int x = 0;
#if CV_SIMD128
    // Pairs (blue, green) and (red, 255) against pairs of coefficients: two dot products per
    // output sample, 16 pixels at a time.
    const auto pair = [](int low, int high) {
        // Going through uint16_t stops the sign of a negative `low` from spilling into the upper
        // half: pair(-1, 2) is 0x0002FFFF.
        return cv::v_reinterpret_as_s16(cv::v_setall_s32(
            int32_t(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16))));
    };
    cv::v_int16x8 bg_coef[3], rk_coef[3];
    for (int c = 0; c < 3; ++c) {
        bg_coef[c] = pair(f.m[c][0], f.m[c][1]);
        rk_coef[c] = pair(f.m[c][2], f.offset[c]);
    }
    const cv::v_int16x8 k255 = cv::v_setall_s16(255);
    const cv::v_int32x4 half = cv::v_setall_s32(kOne / 2);
    for (; x + 16 <= cols; x += 16) {
        cv::v_uint8x16 b, g, r;
        cv::v_load_deinterleave(s + 3 * x, b, g, r);
        cv::v_uint16x8 b0, b1, g0, g1, r0, r1;
        cv::v_expand(b, b0, b1);
        cv::v_expand(g, g0, g1);
        cv::v_expand(r, r0, r1);
        cv::v_int16x8 bg[4], rk[4];
        // Zipping puts each pixel's two samples side by side, as v_dotprod needs. Each of the four
        // results holds four pixels, in order.
        cv::v_zip(cv::v_reinterpret_as_s16(b0), cv::v_reinterpret_as_s16(g0), bg[0], bg[1]);
        cv::v_zip(cv::v_reinterpret_as_s16(b1), cv::v_reinterpret_as_s16(g1), bg[2], bg[3]);
        cv::v_zip(cv::v_reinterpret_as_s16(r0), k255, rk[0], rk[1]);
        cv::v_zip(cv::v_reinterpret_as_s16(r1), k255, rk[2], rk[3]);
        cv::v_uint8x16 out[3];
        for (int c = 0; c < 3; ++c) {
            cv::v_int32x4 acc[4];
            for (int q = 0; q < 4; ++q)
                acc[q] = cv::v_shr<kShift>(cv::v_dotprod(bg[q], bg_coef[c]) +
                                           cv::v_dotprod(rk[q], rk_coef[c]) + half);
            // The two saturating packs do the work of MapOne's clamp: 300 ends as 255 and -20 as
            // 0.
            out[c] = cv::v_pack_u(cv::v_pack(acc[0], acc[1]), cv::v_pack(acc[2], acc[3]));
        }
        cv::v_store_interleave(d + 3 * x, out[0], out[1], out[2]);
    }
#endif
    for (; x < cols; ++x) {
        // All three samples are read before any is written, since in place the first store would
        // overwrite the blue that the other two outputs need.
        const int b = s[3 * x], g = s[3 * x + 1], r = s[3 * x + 2];
        d[3 * x] = MapOne(f, 0, b, g, r);
        d[3 * x + 1] = MapOne(f, 1, b, g, r);
        d[3 * x + 2] = MapOne(f, 2, b, g, r);
    }
}

// Every pixel depends on itself alone, so bands of rows are safe in place.
void MapImage(const cv::Mat& src, cv::Mat& dst, const Affine& f) {
    // Leaves dst as it is when size and type already match, which is what lets src and dst share
    // pixels.
    dst.create(src.size(), src.type());
    // One band per 256 KiB: 1920 by 1080 in three channels asks for about 24.
    const double bands = double(src.total() * src.elemSize()) / double(1 << 18);
    cv::parallel_for_(
        cv::Range(0, src.rows),
        [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y)
                MapRow(src.ptr<uchar>(y), dst.ptr<uchar>(y), src.cols, f);
        },
        std::max(1.0, bands));
}

int Fixed(double value) {
    return int(std::lround(value * kOne));
}

double Clamped(double value, double limit) {
    return std::clamp(value, -limit, limit);
}

// Gains of blue, green and red.
std::array<double, 3> Gains(ImgProcessor::Balance balance) {
    // Both settings become powers of two whose exponents add up to zero, so the product of the
    // gains is 1. Temperature 100 doubles red and halves blue; tint 100 takes green to about 0.63
    // and the other two to about 1.26.
    const double a = Clamped(balance.temperature, 100) / 50;
    const double c = -Clamped(balance.tint, 100) / 100;
    return {std::exp2(-a / 2 - c / 3), std::exp2(2 * c / 3), std::exp2(a / 2 - c / 3)};
}

double Tenths(double value) {
    return std::round(value * 10) / 10;
}

// The balance under which a pixel of these means is gray.
ImgProcessor::Balance Neutral(double b, double g, double r) {
    // The floor keeps the division and the logarithms finite for a black channel.
    b = std::max(b, 0.5);
    g = std::max(g, 0.5);
    r = std::max(r, 0.5);
    // Solves Gains backwards. Means of 128 blue, 90.5 green and 64 red give a = 1 and c near 0, so
    // temperature 50 and tint 0; the gains 0.71 and 1.41 then bring blue and red to 90.5. Where
    // blue and red differ by more than a factor of 4, the clamp leaves part of the cast.
    const double a = std::log2(b / r);
    const double c = std::log2(std::sqrt(r * b) / g);
    return {Tenths(Clamped(50 * a, 100)), Tenths(Clamped(-100 * c, 100))};
}

// A luma histogram that also sums the three channels per bin, so the mean colour of any luma range
// follows without a second pass over the pixels.
struct Bins {
    std::array<std::int64_t, 256> count{};
    std::array<std::array<std::int64_t, 3>, 256> sum{};

    void Add(const Bins& other) {
        for (int v = 0; v < 256; ++v) {
            count[v] += other.count[v];
            for (int c = 0; c < 3; ++c)
                sum[v][c] += other.sum[v][c];
        }
    }
};

} // namespace

void ImgProcessor::AdjustHueSaturation(const cv::Mat& src, cv::Mat& dst, double hue,
                                       double saturation, double lightness) {
    // Lightness fades towards white above zero and towards black below it: at 50, a sample of 100
    // becomes 100 / 2 + 255 / 2, rounded to 178.
    const double l = Clamped(lightness, 100) / 100;
    const double gain = 1 - std::abs(l);
    const int offset = Fixed(std::max(l, 0.0));
    const int diagonal_sum = Fixed(gain);
    // Hue and saturation leave gray as it is, so lightness alone applies. The formula is the one a
    // gray pixel gets in the three-channel path, and the two must stay in step.
    if (src.channels() == 1) {
        cv::Mat table(1, 256, CV_8U);
        for (int v = 0; v < 256; ++v)
            table.at<uchar>(v) =
                uchar(std::clamp((diagonal_sum * v + offset * 255 + kOne / 2) >> kShift, 0, 255));
        cv::LUT(src, table, dst);
        return;
    }
    if (src.channels() != 3)
        return;
    // The turn about the gray axis (1, 1, 1) / sqrt(3), in blue-green-red order: red goes to
    // green, green to blue, blue to red at +120 degrees.
    const double theta = Clamped(hue, 180) * std::numbers::pi / 180;
    const double cos_t = std::cos(theta), sin_t = std::sin(theta) / std::sqrt(3.0);
    // The three weights always add up to 1, which keeps grays fixed. At 120 degrees they are 0, 1
    // and 0: each channel simply takes the next one's value.
    const double same = cos_t + (1 - cos_t) / 3;
    const double from_next = (1 - cos_t) / 3 + sin_t; // blue from green, green from red, ...
    const double from_last = (1 - cos_t) / 3 - sin_t; // blue from red, green from blue, ...
    const double turn[3][3] = {{same, from_next, from_last},
                               {from_last, same, from_next},
                               {from_next, from_last, same}};
    // Saturation: luma + (1 + s) (v - luma).
    const double s = Clamped(saturation, 100) / 100;
    const double luma[3] = {0.114, 0.587, 0.299};
    Affine f;
    // Row i is the saturation matrix times the turn, scaled by gain: hue acts first, then
    // saturation about the luma of the turned pixel. At s = -1 every row reduces to that luma,
    // which gives gray.
    for (int i = 0; i < 3; ++i) {
        double row[3];
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += ((i == k ? 1 + s : 0) - s * luma[k]) * turn[k][j];
            row[j] = gain * sum;
        }
        int off_diagonal = 0;
        for (int j = 0; j < 3; ++j)
            if (j != i) {
                f.m[i][j] = Fixed(row[j]);
                off_diagonal += f.m[i][j];
            }
        // The diagonal absorbs the rounding of the other two, so every row adds up to exactly
        // diagonal_sum. Rounding all three separately could make the rows differ by a unit and
        // tint gray pixels.
        f.m[i][i] = diagonal_sum - off_diagonal;
        f.offset[i] = offset;
    }
    MapImage(src, dst, f);
}

void ImgProcessor::BalanceWhite(const cv::Mat& src, cv::Mat& dst, Balance balance) {
    // Images without three channels have no cast to correct, but dst still receives a copy.
    if (src.channels() != 3) {
        src.copyTo(dst);
        return;
    }
    const std::array<double, 3> gains = Gains(balance);
    Affine f;
    for (int c = 0; c < 3; ++c)
        f.m[c][c] = Fixed(gains[c]);
    MapImage(src, dst, f);
}

ImgProcessor::Balance ImgProcessor::NeutralBalance(const cv::Mat& src, cv::Point point) {
    if (src.channels() != 3 || src.empty())
        return {};
    // Averaging 5 by 5 pixels evens out noise. The square is clipped to the image, so a corner
    // leaves 3 by 3, and a point well outside leaves nothing and yields the default balance.
    const cv::Rect square =
        cv::Rect(point.x - 2, point.y - 2, 5, 5) & cv::Rect(0, 0, src.cols, src.rows);
    if (square.empty())
        return {};
    const cv::Scalar mean = cv::mean(src(square));
    return Neutral(mean[0], mean[1], mean[2]);
}

ImgProcessor::Balance ImgProcessor::EstimateWhiteBalance(const cv::Mat& src) {
    if (src.channels() != 3 || src.empty())
        return {};
    // Samples a grid of roughly a million pixels at most: 4000 by 3000 gives a step of 4, so
    // 750000 samples.
    const int step =
        std::max(1, int(std::ceil(std::sqrt(double(src.total()) / double(1 << 20)))));
    // Rounded up so the last partial step counts: 10 rows at step 4 read rows 0, 4 and 8, and gy *
    // step stays below src.rows.
    const int grid_rows = (src.rows + step - 1) / step;
    // Mid-tones among the unclipped pixels, and among all of them should none be unclipped.
    Bins unclipped, all;
    std::mutex merge;
    cv::parallel_for_(cv::Range(0, grid_rows), [&](const cv::Range& range) {
        // Each band fills its own bins and takes the lock once, at the end. The sums are integers,
        // so the order of merging cannot change the result.
        Bins band_unclipped, band_all;
        for (int gy = range.start; gy < range.end; ++gy) {
            const uchar* p = src.ptr<uchar>(gy * step);
            for (int x = 0; x < src.cols; x += step) {
                const int b = p[3 * x], g = p[3 * x + 1], r = p[3 * x + 2];
                // The weights add up to 256, so y stays within 0 to 255 and is a valid bin index.
                const int y = (77 * r + 150 * g + 29 * b + 128) >> 8;
                for (Bins* bins : {&band_all, &band_unclipped}) {
                    // A sample at 0 or 255 may have been cut off there, so the pixel's channel
                    // ratios can't be relied on.
                    if (bins == &band_unclipped &&
                        (std::min({b, g, r}) == 0 || std::max({b, g, r}) == 255))
                        continue;
                    ++bins->count[y];
                    bins->sum[y][0] += b;
                    bins->sum[y][1] += g;
                    bins->sum[y][2] += r;
                }
            }
        }
        const std::lock_guard lock(merge);
        unclipped.Add(band_unclipped);
        all.Add(band_all);
    });
    std::int64_t total = 0;
    for (const std::int64_t n : unclipped.count)
        total += n;
    const Bins& bins = total > 0 ? unclipped : all;
    if (total == 0)
        for (const std::int64_t n : all.count)
            total += n;
    // The lowest and highest luma with more than 5 % of the pixels at or beyond them.
    int lo = 0, hi = 255;
    // Out of 100 samples, the sixth from the dark end sets lo; hi is found likewise from the
    // bright end. At most 5 % is dropped on either side, so lo cannot pass hi.
    for (std::int64_t below = 0; lo < 255; ++lo) {
        below += bins.count[lo];
        if (below * 20 > total)
            break;
    }
    for (std::int64_t above = 0; hi > 0; --hi) {
        above += bins.count[hi];
        if (above * 20 > total)
            break;
    }
    std::int64_t n = 0;
    std::array<std::int64_t, 3> sum{};
    for (int v = lo; v <= hi; ++v) {
        n += bins.count[v];
        for (int c = 0; c < 3; ++c)
            sum[c] += bins.sum[v][c];
    }
    if (n == 0)
        return {};
    // Takes the mid-tones to be gray on average and returns the balance that makes them so.
    return Neutral(double(sum[0]) / double(n), double(sum[1]) / double(n),
                   double(sum[2]) / double(n));
}

// The estimate is complete before dst is written, so src and dst may be the same image.
void ImgProcessor::AutoWhiteBalance(const cv::Mat& src, cv::Mat& dst) {
    BalanceWhite(src, dst, EstimateWhiteBalance(src));
}
