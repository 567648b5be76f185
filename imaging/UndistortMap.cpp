#include "imaging/UndistortMap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// OpenCV computes its tables in blocks of columns held in vector registers: four doubles a
// register, with fused multiply-adds, where the processor has AVX2 (and OpenCV is allowed to
// use it), two without fusing otherwise; the columns left over after the last whole block
// are done one at a time, with the operations in another order. The samples come out the
// same only when the same operations are rounded the same way, in the same order, so the steps
// below keep OpenCV's order and fuse exactly the multiply-adds it fuses. This file is built without
// the compiler's own contraction of multiply-adds (CMakeLists.txt), so only these fuse.
template <bool kFused> inline double MulAdd(double a, double b, double c) {
    if constexpr (kFused)
        return std::fma(a, b, c);
    else
        return a * b + c;
}

// A table holds coordinates in 1/32 pixel: the whole pixel in map1, the fraction in map2.
constexpr int kFractionBits = 5;
constexpr int kFractions = 1 << kFractionBits;

short SaturatedShort(int value) {
    return short(std::min(std::max(value, int(SHRT_MIN)), int(SHRT_MAX)));
}

// The lens as OpenCV uses it: the camera's focal lengths and principal point (its skew only
// counts in the view), the coefficients, and the inverse view.
struct Lens {
    double fx, fy, u0, v0;
    double k1, k2, p1, p2;
    const double* inverse; // the inverse of the view matrix, row by row
    int type;
};

// Writes the sample of column `j` of a row.
inline void Store(const Lens& lens, int j, double u, double v, bool saturate, void* row1,
                  void* row2) {
    if (lens.type == CV_32FC1) {
        static_cast<float*>(row1)[j] = float(u);
        static_cast<float*>(row2)[j] = float(v);
        return;
    }
    // OpenCV's own rounding, whose results out of range differ between processors.
    const int iu = cvRound(u * kFractions);
    const int iv = cvRound(v * kFractions);
    short* whole = static_cast<short*>(row1) + 2 * j;
    // The vector blocks pack with saturation, the columns one at a time simply truncate.
    whole[0] = saturate ? SaturatedShort(iu >> kFractionBits) : short(iu >> kFractionBits);
    whole[1] = saturate ? SaturatedShort(iv >> kFractionBits) : short(iv >> kFractionBits);
    static_cast<ushort*>(row2)[j] =
        ushort((iv & (kFractions - 1)) * kFractions + (iu & (kFractions - 1)));
}

template <int kLanes, bool kFused>
inline __attribute__((always_inline)) void MapRow(const Lens& lens, int i, int width, void* row1,
                                                  void* row2) {
    const double* ir = lens.inverse;
    double x_row = MulAdd<kFused>(double(i), ir[1], ir[2]);
    double y_row = MulAdd<kFused>(double(i), ir[4], ir[5]);
    double w_row = MulAdd<kFused>(double(i), ir[7], ir[8]);
    constexpr int kBlock = 2 * kLanes;
    int j = 0;
    for (; j <= width - kBlock; j += kBlock) {
        for (int k = 0; k < kBlock; ++k) {
            const double w = 1.0 / (w_row + ir[6] * k);
            const double x = (x_row + ir[0] * k) * w;
            const double y = (y_row + ir[3] * k) * w;
            const double x2 = x * x, y2 = y * y;
            const double r2 = x2 + y2;
            const double radial = MulAdd<kFused>(MulAdd<kFused>(lens.k2, r2, lens.k1), r2, 1.0);
            const double xy2 = x * y * 2.0;
            double xd = MulAdd<kFused>(MulAdd<kFused>(2.0, x2, r2), lens.p2, x * radial);
            double yd = MulAdd<kFused>(MulAdd<kFused>(2.0, y2, r2), lens.p1, y * radial);
            xd = MulAdd<kFused>(lens.p1, xy2, xd);
            yd = MulAdd<kFused>(lens.p2, xy2, yd);
            Store(lens, j + k, MulAdd<kFused>(lens.fx, xd, lens.u0),
                  MulAdd<kFused>(lens.fy, yd, lens.v0), true, row1, row2);
        }
        x_row += kBlock * ir[0];
        y_row += kBlock * ir[3];
        w_row += kBlock * ir[6];
    }
    // The columns left over, in OpenCV's plain order; its build for AVX2 fuses these too.
    for (; j < width; ++j, x_row += ir[0], y_row += ir[3], w_row += ir[6]) {
        const double w = 1.0 / w_row;
        const double x = x_row * w, y = y_row * w;
        const double x2 = x * x, y2 = y * y;
        const double r2 = x2 + y2;
        const double xy2 = 2.0 * x * y;
        const double radial = MulAdd<kFused>(MulAdd<kFused>(lens.k2, r2, lens.k1), r2, 1.0);
        double xd, yd;
        if constexpr (kFused) {
            xd = std::fma(lens.p2, std::fma(2.0, x2, r2), std::fma(x, radial, lens.p1 * xy2));
            yd = std::fma(lens.p2, xy2, std::fma(y, radial, lens.p1 * std::fma(2.0, y2, r2)));
        } else {
            xd = x * radial + lens.p1 * xy2 + lens.p2 * (r2 + 2.0 * x2);
            yd = y * radial + lens.p1 * (r2 + 2.0 * y2) + lens.p2 * xy2;
        }
        Store(lens, j, MulAdd<kFused>(lens.fx, xd, lens.u0), MulAdd<kFused>(lens.fy, yd, lens.v0),
              false, row1, row2);
    }
}

template <int kLanes, bool kFused>
void MapRows(const Lens& lens, int width, cv::Mat& map1, cv::Mat& map2, const cv::Range& rows) {
    for (int i = rows.start; i < rows.end; ++i)
        MapRow<kLanes, kFused>(lens, i, width, map1.ptr(i), map2.ptr(i));
}

void PlainRows(const Lens& lens, int width, cv::Mat& map1, cv::Mat& map2, const cv::Range& rows) {
    MapRows<2, false>(lens, width, map1, map2, rows);
}

#if defined(__x86_64__)
// Built for the instructions it stands in for, so each fused multiply-add is one instruction.
__attribute__((target("avx2,fma"))) void WideRows(const Lens& lens, int width, cv::Mat& map1,
                                                  cv::Mat& map2, const cv::Range& rows) {
    MapRows<4, true>(lens, width, map1, map2, rows);
}
#endif

} // namespace

void UndistortMap(const cv::Matx33d& camera, const cv::Vec4d& coeffs, const cv::Matx33d& view,
                  cv::Size size, int type, cv::Mat& map1, cv::Mat& map2) {
    if (type != CV_16SC2 && type != CV_32FC1)
        throw std::invalid_argument("UndistortMap makes CV_16SC2 or CV_32FC1 tables");
    map1.create(size, type);
    map2.create(size, type == CV_16SC2 ? CV_16UC1 : CV_32FC1);
    // The same inverse, by the same routine, as OpenCV takes.
    const cv::Mat_<double> inverse = cv::Mat_<double>(cv::Mat(view)).inv(cv::DECOMP_LU);
    const Lens lens{camera(0, 0), camera(1, 1), camera(0, 2), camera(1, 2), coeffs[0],
                    coeffs[1],    coeffs[2],    coeffs[3],    inverse[0],   type};
    auto rows = &PlainRows;
#if defined(__x86_64__)
    if (cv::checkHardwareSupport(CV_CPU_AVX2))
        rows = &WideRows;
#endif
    // Each row depends on its own number alone, so bands of rows on several threads give the
    // same samples. Small tables, such as the stripes Distort asks for from its own threads,
    // are not worth the hand-over.
    constexpr int kBandPixels = 1 << 16;
    if (double(size.width) * size.height < 2.0 * kBandPixels) {
        rows(lens, size.width, map1, map2, cv::Range(0, size.height));
        return;
    }
    const int band_rows = std::max(1, kBandPixels / std::max(size.width, 1));
    const int bands = (size.height + band_rows - 1) / band_rows;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        rows(lens, size.width, map1, map2,
             cv::Range(range.start * band_rows, std::min(range.end * band_rows, size.height)));
    });
}
