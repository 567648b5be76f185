#include "imaging/ImgProcessor.h"
#include "imaging/UndistortMap.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// cv::undistort computes its remapping tables one stripe of rows at a time, on one thread,
// moving the principal point up by the stripe's first row each time. This runs exactly those
// stripes with exactly those arguments, spread over the cores, so the pixels are identical
// while each worker only holds the tables of one stripe.
class UndistortStripes : public cv::ParallelLoopBody {
public:
    UndistortStripes(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& camera,
                     const cv::Vec4d& coeffs)
        : m_src(src), m_dst(dst), m_camera(camera), m_coeffs(coeffs),
          m_stripe_rows(StripeRows(src)) {}

    // The stripe height cv::undistort uses: about 4096 pixels per stripe, at least one row.
    static int StripeRows(const cv::Mat& src) {
        return std::min(std::max(1, (1 << 12) / std::max(src.cols, 1)), src.rows);
    }

    int StripeCount() const { return (m_src.rows + m_stripe_rows - 1) / m_stripe_rows; }

    void operator()(const cv::Range& range) const override {
        cv::Mat map1(m_stripe_rows, m_src.cols, CV_16SC2);
        cv::Mat map2(m_stripe_rows, m_src.cols, CV_16UC1);
        cv::Matx33d shifted = m_camera;
        for (int stripe = range.start; stripe < range.end; ++stripe) {
            const int y = stripe * m_stripe_rows;
            const int rows = std::min(m_stripe_rows, m_src.rows - y);
            shifted(1, 2) = m_camera(1, 2) - y;
            cv::Mat map1_part = map1.rowRange(0, rows);
            cv::Mat map2_part = map2.rowRange(0, rows);
            cv::Mat dst_part = m_dst.rowRange(y, y + rows);
            UndistortMap(m_camera, m_coeffs, shifted, cv::Size(m_src.cols, rows), map1_part.type(),
                         map1_part, map2_part);
            cv::remap(m_src, dst_part, map1_part, map2_part, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        }
    }

private:
    const cv::Mat& m_src;
    cv::Mat& m_dst;
    const cv::Matx33d& m_camera;
    const cv::Vec4d& m_coeffs;
    int m_stripe_rows;
};

bool SharesPixels(const cv::Mat& a, const cv::Mat& b) {
    return !a.empty() && !b.empty() && a.datastart < b.dataend && b.datastart < a.dataend;
}

// A private copy of `view` that keeps up to `margin` pixels of the image around it, so a filter
// run on the copy sees the same neighbours, and the same image edges, as on the original.
cv::Mat CopyWithMargin(const cv::Mat& view, int margin) {
    cv::Size whole;
    cv::Point offset;
    view.locateROI(whole, offset);
    const int top = std::min(offset.y, margin);
    const int left = std::min(offset.x, margin);
    const int bottom = std::min(whole.height - offset.y - view.rows, margin);
    const int right = std::min(whole.width - offset.x - view.cols, margin);
    cv::Mat grown = view;
    grown.adjustROI(top, bottom, left, right);
    return grown.clone()(cv::Rect(left, top, view.cols, view.rows));
}

// The unsharp mask's last step over one row of samples: v + ((amount x (v - blurred) + 2048)
// >> 12) where |v - blurred| reaches the threshold, v elsewhere.
void SharpenRow(const uchar* s, const uchar* b, uchar* d, int n, int amount, int threshold) {
    int i = 0;
#if CV_SIMD128
    const cv::v_int16x8 a = cv::v_setall_s16(short(amount));
    const cv::v_uint16x8 t = cv::v_setall_u16(ushort(std::clamp(threshold, 0, 255)));
    const cv::v_int32x4 half = cv::v_setall_s32(1 << 11);
    for (; i + 16 <= n; i += 16) {
        cv::v_uint16x8 v[2], w[2];
        cv::v_expand(cv::v_load(s + i), v[0], v[1]);
        cv::v_expand(cv::v_load(b + i), w[0], w[1]);
        cv::v_int16x8 r[2];
        for (int h = 0; h < 2; ++h) {
            const cv::v_int16x8 diff = cv::v_reinterpret_as_s16(v[h]) - cv::v_reinterpret_as_s16(w[h]);
            cv::v_int32x4 p0, p1;
            cv::v_mul_expand(diff, a, p0, p1);
            const cv::v_int16x8 step =
                cv::v_pack(cv::v_shr<12>(p0 + half), cv::v_shr<12>(p1 + half));
            const cv::v_int16x8 keep = cv::v_reinterpret_as_s16(cv::v_abs(diff) >= t);
            r[h] = cv::v_reinterpret_as_s16(v[h]) + (step & keep);
        }
        cv::v_store(d + i, cv::v_pack_u(r[0], r[1]));
    }
#endif
    for (; i < n; ++i) {
        const int diff = int(s[i]) - int(b[i]);
        d[i] = std::abs(diff) < threshold
                   ? s[i]
                   : uchar(std::clamp(s[i] + ((amount * diff + (1 << 11)) >> 12), 0, 255));
    }
}

// Rows [first, last) of the sharpened image. The blur runs on the band and `margin` rows either
// side taken as an image of their own: cv::GaussianBlur on a view reads outside it in ways of
// its own, and past `margin` no row of the band sees where the extended band was cut.
void SharpenBand(const cv::Mat& src, cv::Mat& dst, int first, int last, int margin, double sigma,
                 int amount, int threshold) {
    const int top = std::max(0, first - margin), bottom = std::min(src.rows, last + margin);
    cv::Mat blurred;
    cv::GaussianBlur(src.rowRange(top, bottom), blurred, cv::Size(0, 0), sigma, sigma,
                     cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
    const int n = src.cols * src.channels();
    for (int y = first; y < last; ++y)
        SharpenRow(src.ptr<uchar>(y), blurred.ptr<uchar>(y - top), dst.ptr<uchar>(y), n, amount,
                   threshold);
}

} // namespace

void ImgProcessor::SharpenImage(const cv::Mat& src, cv::Mat& dst, int amount, double radius,
                                int threshold) {
    const cv::Mat source_image = src; // keeps the pixels alive should dst be src
    const double sigma = std::clamp(radius, 0.1, 100.0);
    const int fixed_amount = int(std::lround(std::clamp(amount, 0, 500) * 4096.0 / 100.0));
    if (source_image.empty() || source_image.depth() != CV_8U) {
        dst = source_image.clone();
        return;
    }
    // The kernel cv::GaussianBlur takes for 8-bit samples.
    const int ksize = cvRound(sigma * 6 + 1) | 1;
    // Bands as in BlurImage, tall enough that the rows each blurs beyond its own stay few.
    const int bands = std::max(
        1, std::min(cv::getNumThreads(), source_image.rows / std::max(64, 2 * ksize)));
    // Bands written over their own source would feed new rows to their neighbours.
    const cv::Mat source = SharesPixels(source_image, dst) ? source_image.clone() : source_image;
    dst.create(source.size(), source.type());
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int band = range.start; band < range.end; ++band) {
            const int first = int(std::int64_t(source.rows) * band / bands);
            const int last = int(std::int64_t(source.rows) * (band + 1) / bands);
            SharpenBand(source, dst, first, last, bands > 1 ? ksize / 2 + 1 : 0, sigma,
                        fixed_amount, threshold);
        }
    });
}

void ImgProcessor::BlurImage(const cv::Mat& src, cv::Mat& dst, int kernel_size) {
    const cv::Size ksize(kernel_size, kernel_size);
    // cv::blur runs on one thread. A filter on a band of rows reads the rows around it from the
    // image the band lies in, so bands give exactly the same pixels, in parallel.
    constexpr int kMinBandRows = 64;
    const int bands = std::min(cv::getNumThreads(), src.rows / kMinBandRows);
    if (bands < 2 || src.empty() || kernel_size < 1) {
        cv::blur(src, dst, ksize, cv::Point(-1, -1), cv::BORDER_DEFAULT);
        return;
    }
    // Bands written over their own source would feed new rows to their neighbours.
    const cv::Mat source = SharesPixels(src, dst) ? CopyWithMargin(src, kernel_size) : src;
    dst.create(source.size(), source.type());
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int band = range.start; band < range.end; ++band) {
            const int first = int(std::int64_t(source.rows) * band / bands);
            const int last = int(std::int64_t(source.rows) * (band + 1) / bands);
            cv::Mat out = dst.rowRange(first, last);
            cv::blur(source.rowRange(first, last), out, ksize, cv::Point(-1, -1),
                     cv::BORDER_DEFAULT);
        }
    });
}

void ImgProcessor::AddNoise(const cv::Mat& src, cv::Mat& dst, int count) {
    dst = src.clone();
    if (dst.empty())
        return; // no pixel to hit, and the positions below would divide by zero
    for (int i = 0; i < count; ++i) {
        // Row before column: the sequence of positions depends on it.
        const int row = std::rand() % src.rows;
        const int col = std::rand() % src.cols;
        if (src.channels() == 1)
            dst.at<uchar>(row, col) = 255;
        if (src.channels() == 3)
            dst.at<cv::Vec3b>(row, col) = cv::Vec3b(255, 255, 255);
    }
}

void ImgProcessor::DistortImage(const cv::Mat& src, cv::Mat& dst, double coef1, double coef2,
                                double coef3) {
    // A 500-pixel lens centred on the image, with a small skew.
    const cv::Matx33d camera(500.0, 10.0, double(src.cols / 2), 0.0, 500.0, double(src.rows / 2),
                             0.0, 0.0, 1.0);
    const cv::Vec4d coeffs(coef1, 0.0, coef2, coef3);

    const cv::Mat source = src; // keeps the pixels alive should dst be src
    // Every pixel of the result is written, so a destination of the right size and type that
    // shares no pixels with the source is filled in place; any other gets a new buffer.
    const bool own =
        dst.size() == source.size() && dst.type() == source.type() && !SharesPixels(source, dst);
    cv::Mat result = own ? dst : cv::Mat(source.size(), source.type());
    if (!result.empty()) {
        UndistortStripes stripes(source, result, camera, coeffs);
        cv::parallel_for_(cv::Range(0, stripes.StripeCount()), stripes);
    }
    dst = result;
}
