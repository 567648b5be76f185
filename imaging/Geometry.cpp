#include "imaging/ImgProcessor.h"

#include <opencv2/imgproc.hpp>

void ImgProcessor::RotateImage(const cv::Mat&, cv::Mat&, double) {}
void ImgProcessor::ResizeImage(const cv::Mat& src, cv::Mat& dst, cv::Size size) {
    cv::resize(src, dst, size, 0, 0, cv::INTER_LINEAR);
}
