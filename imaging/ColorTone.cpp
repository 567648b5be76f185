#include "imaging/ImgProcessor.h"

#include <algorithm>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The tone methods change gray and three-channel images only; others, and their dst, are left
// alone.
bool TakesTone(const cv::Mat& src) {
    return src.channels() == 1 || src.channels() == 3;
}

// Contrast goes through a 256-entry table: one entry per 8-bit value, computed once per call,
// then applied by cv::LUT, which is vectorised, runs in parallel, handles views and is safe in
// place.
template <typename Tone> void ApplyTone(const cv::Mat& src, cv::Mat& dst, Tone tone) {
    if (!TakesTone(src))
        return;
    cv::Mat table(1, 256, CV_8U);
    for (int value = 0; value < 256; ++value)
        table.at<uchar>(value) = tone(value);
    cv::LUT(src, table, dst);
}

// cv::add, cv::subtract and cv::bitwise_not are vectorised but run on one thread: this gives
// each worker a band of rows. Every sample depends on itself alone, so bands are safe in place.
template <typename Op> void InBands(const cv::Mat& src, cv::Mat& dst, Op op) {
    dst.create(src.size(), src.type());
    // Bands of about 256 KiB: few enough calls, enough of them to balance the threads.
    const double bands = double(src.total() * src.elemSize()) / double(1 << 18);
    cv::parallel_for_(
        cv::Range(0, src.rows),
        [&](const cv::Range& rows) {
            cv::Mat out = dst.rowRange(rows);
            op(src.rowRange(rows), out);
        },
        std::max(1.0, bands));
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
    if (!TakesTone(src))
        return;
    // Past 255 either way every sample saturates already; OpenCV adds in 32-bit integers, where
    // a delta near the int limits would wrap.
    const int step = std::clamp(delta, -255, 255);
    InBands(src, dst, [step](const cv::Mat& s, cv::Mat& d) {
        if (step >= 0)
            cv::add(s, cv::Scalar::all(step), d);
        else
            cv::subtract(s, cv::Scalar::all(-step), d);
    });
}

void ImgProcessor::AdjustContrast(const cv::Mat& src, cv::Mat& dst, double gain) {
    ApplyTone(src, dst, [gain](int value) { return cv::saturate_cast<uchar>(gain * value); });
}

void ImgProcessor::InvertImage(const cv::Mat& src, cv::Mat& dst) {
    if (!TakesTone(src))
        return;
    // For 8-bit samples the complement is 255 - v.
    InBands(src, dst, [](const cv::Mat& s, cv::Mat& d) { cv::bitwise_not(s, d); });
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
