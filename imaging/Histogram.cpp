#include "imaging/ImgProcessor.h"

#include <opencv2/imgproc.hpp>

namespace {

// Histogram of a one-channel image, scaled so the fullest bin reaches plot_height.
cv::Mat NormalizedHistogram(const cv::Mat& plane, int plot_height) {
    const int hist_size = 256;
    const float range[] = {0, 256};
    const float* hist_range = range;
    cv::Mat hist;
    cv::calcHist(&plane, 1, nullptr, cv::Mat(), hist, 1, &hist_size, &hist_range, true, false);
    cv::normalize(hist, hist, 0, plot_height, cv::NORM_MINMAX, -1, cv::Mat());
    return hist;
}

// Bars stand on the row just below the plot, so clipping makes each reach the bottom row.
// Bin i goes to column i * width / 256 so every bin is visible on any plot width.
void DrawBars(cv::Mat& display, const cv::Mat& hist, const cv::Scalar& color) {
    const int plot_height = display.rows;
    const int plot_width = display.cols;
    for (int i = 0; i < 256; ++i) {
        const int x = i * plot_width / 256;
        cv::line(display, cv::Point(x, plot_height - cvRound(hist.at<float>(i))),
                 cv::Point(x, plot_height), color, 2, cv::LINE_8, 0);
    }
}

} // namespace

void ImgProcessor::DrawHistogram(const cv::Mat& src, std::vector<cv::Mat>& plots) {
    const int plot_height = plots.at(0).rows;
    const int plot_width = plots.at(0).cols;
    const cv::Scalar background(200, 200, 200);
    cv::Mat display1(plot_height, plot_width, CV_8UC3, background);
    cv::Mat display2(plot_height, plot_width, CV_8UC3, background);
    cv::Mat display3(plot_height, plot_width, CV_8UC3, background);

    if (src.channels() == 1)
        DrawBars(display1, NormalizedHistogram(src, plot_height), cv::Scalar(150, 150, 150));
    if (src.channels() == 3) {
        std::vector<cv::Mat> channels;
        cv::split(src, channels);
        // The colour belongs to the plot, not to what the channel means.
        DrawBars(display1, NormalizedHistogram(channels[0], plot_height), cv::Scalar(0, 0, 255));
        DrawBars(display2, NormalizedHistogram(channels[1], plot_height), cv::Scalar(0, 255, 0));
        DrawBars(display3, NormalizedHistogram(channels[2], plot_height), cv::Scalar(255, 0, 0));
    }

    plots.at(0) = display1;
    plots.at(1) = display2;
    plots.at(2) = display3;
}
