#include "imaging/ImgProcessor.h"

#include <opencv2/imgproc.hpp>

void ImgProcessor::ConvertToGray(const cv::Mat& src, cv::Mat& dst) {
    if (src.channels() == 3)
        cv::cvtColor(src, dst, cv::COLOR_BGR2GRAY, 0);
}

void ImgProcessor::ConvertColor(const cv::Mat& src, cv::Mat& dst, int code) {
    cv::cvtColor(src, dst, code, 0);
}

void ImgProcessor::AdjustBrightness(const cv::Mat&, cv::Mat&, int) {}
void ImgProcessor::AdjustContrast(const cv::Mat&, cv::Mat&, double) {}
void ImgProcessor::InvertImage(const cv::Mat&, cv::Mat&) {}

void ImgProcessor::ThresholdImage(const cv::Mat& src, cv::Mat& dst, int level) {
    cv::threshold(src, dst, level, 255, cv::THRESH_BINARY);
}

void ImgProcessor::EqualizeImage(const cv::Mat& src, cv::Mat& dst) {
    cv::equalizeHist(src, dst);
}
