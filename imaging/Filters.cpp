#include "imaging/ImgProcessor.h"

#include <opencv2/imgproc.hpp>

void ImgProcessor::BlurImage(const cv::Mat&, cv::Mat&, int) {}
void ImgProcessor::AddNoise(const cv::Mat& src, cv::Mat& dst, int) {
    dst = src.clone();
}
void ImgProcessor::DistortImage(const cv::Mat& src, cv::Mat& dst, double, double, double) {
    dst = src.clone();
}
void ImgProcessor::DetectEdges(const cv::Mat&, cv::Mat&, double, double) {}
