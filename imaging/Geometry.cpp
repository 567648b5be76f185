#include "imaging/ImgProcessor.h"

#include <opencv2/imgproc.hpp>

void ImgProcessor::RotateImage(const cv::Mat& src, cv::Mat& dst, double angle) {
    // The centre is a whole pixel position, so odd sizes turn by 180 without a black edge.
    const cv::Point center(src.cols / 2, src.rows / 2);
    const cv::Mat rotation = cv::getRotationMatrix2D(cv::Point2f(center), angle, 1.0);
    cv::warpAffine(src, dst, rotation, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar());
}

void ImgProcessor::ResizeImage(const cv::Mat& src, cv::Mat& dst, cv::Size size) {
    cv::resize(src, dst, size, 0, 0, cv::INTER_LINEAR);
}
