#include "imaging/ImgProcessor.h"

#include <opencv2/imgproc.hpp>

namespace {

// Per-sample tone changes go through a 256-entry table: one entry per 8-bit value, computed
// once per call, then applied by cv::LUT, which is vectorised, runs in parallel, handles views
// and is safe in place. Images that are neither gray nor three-channel are left alone.
template <typename Tone> void ApplyTone(const cv::Mat& src, cv::Mat& dst, Tone tone) {
    if (src.channels() != 1 && src.channels() != 3)
        return;
    cv::Mat table(1, 256, CV_8U);
    for (int value = 0; value < 256; ++value)
        table.at<uchar>(value) = tone(value);
    cv::LUT(src, table, dst);
}

} // namespace

void ImgProcessor::ConvertToGray(const cv::Mat& src, cv::Mat& dst) {
    if (src.channels() == 3)
        cv::cvtColor(src, dst, cv::COLOR_BGR2GRAY, 0);
}

void ImgProcessor::ConvertColor(const cv::Mat& src, cv::Mat& dst, int code) {
    cv::cvtColor(src, dst, code, 0);
}

void ImgProcessor::AdjustBrightness(const cv::Mat& src, cv::Mat& dst, int delta) {
    ApplyTone(src, dst, [delta](int value) { return cv::saturate_cast<uchar>(value + delta); });
}

void ImgProcessor::AdjustContrast(const cv::Mat& src, cv::Mat& dst, double gain) {
    ApplyTone(src, dst, [gain](int value) { return cv::saturate_cast<uchar>(gain * value); });
}

void ImgProcessor::InvertImage(const cv::Mat& src, cv::Mat& dst) {
    ApplyTone(src, dst, [](int value) { return static_cast<uchar>(255 - value); });
}

void ImgProcessor::ThresholdImage(const cv::Mat& src, cv::Mat& dst, int level) {
    if (src.channels() == 3) {
        cv::cvtColor(src, dst, cv::COLOR_BGR2GRAY, 0);
        cv::threshold(dst, dst, level, 255, cv::THRESH_BINARY);
    } else {
        cv::threshold(src, dst, level, 255, cv::THRESH_BINARY);
    }
}

void ImgProcessor::EqualizeImage(const cv::Mat& src, cv::Mat& dst) {
    cv::equalizeHist(src, dst);
}
