#include "imaging/ImgProcessor.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// cv::undistort computes its remapping tables one stripe of rows at a time, on one thread,
// moving the principal point up by the stripe's first row each time. This runs exactly those
// stripes with exactly those arguments, spread over the cores, so the pixels are identical
// while each worker only holds the tables of one stripe.
class UndistortStripes : public cv::ParallelLoopBody {
public:
    UndistortStripes(const cv::Mat& src, cv::Mat& dst, const cv::Mat_<double>& camera,
                     const cv::Mat_<double>& coeffs)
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
        const cv::Mat_<double> rotation = cv::Mat_<double>::eye(3, 3);
        cv::Mat_<double> shifted = m_camera.clone();
        for (int stripe = range.start; stripe < range.end; ++stripe) {
            const int y = stripe * m_stripe_rows;
            const int rows = std::min(m_stripe_rows, m_src.rows - y);
            shifted(1, 2) = m_camera(1, 2) - y;
            cv::Mat map1_part = map1.rowRange(0, rows);
            cv::Mat map2_part = map2.rowRange(0, rows);
            cv::Mat dst_part = m_dst.rowRange(y, y + rows);
            cv::initUndistortRectifyMap(m_camera, m_coeffs, rotation, shifted,
                                        cv::Size(m_src.cols, rows), map1_part.type(), map1_part,
                                        map2_part);
            cv::remap(m_src, dst_part, map1_part, map2_part, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        }
    }

private:
    const cv::Mat& m_src;
    cv::Mat& m_dst;
    const cv::Mat_<double>& m_camera;
    const cv::Mat_<double>& m_coeffs;
    int m_stripe_rows;
};

} // namespace

void ImgProcessor::BlurImage(const cv::Mat& src, cv::Mat& dst, int kernel_size) {
    cv::blur(src, dst, cv::Size(kernel_size, kernel_size), cv::Point(-1, -1), cv::BORDER_DEFAULT);
}

void ImgProcessor::AddNoise(const cv::Mat& src, cv::Mat& dst, int count) {
    dst = src.clone();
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
    const cv::Mat_<double> camera = (cv::Mat_<double>(3, 3) << 500.0, 10.0, double(src.cols / 2),
                                     0.0, 500.0, double(src.rows / 2), 0.0, 0.0, 1.0);
    const cv::Mat_<double> coeffs = (cv::Mat_<double>(4, 1) << coef1, 0.0, coef2, coef3);

    const cv::Mat source = src; // keeps the pixels alive should dst be src
    cv::Mat result(source.size(), source.type());
    if (!result.empty()) {
        UndistortStripes stripes(source, result, camera, coeffs);
        cv::parallel_for_(cv::Range(0, stripes.StripeCount()), stripes);
    }
    dst = result;
}
