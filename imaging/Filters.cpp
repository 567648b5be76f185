#include "imaging/ImgProcessor.h"
#include "imaging/UndistortMap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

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

} // namespace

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
