#include "imaging/Histogram.h"
#include "imaging/ImgProcessor.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdint>
#include <mutex>
#include <opencv2/core/utility.hpp>

namespace {

// Counts every value of every channel (1 or 3) in one pass, bands of rows in parallel. Each
// band keeps two tables per channel, for even and odd pixels, so runs of equal values do not
// wait on the same counter.
SampleCounts::Bins CountValues(const cv::Mat& src) {
    const int cn = src.channels();
    SampleCounts::Bins total{};
    std::mutex merge;
    const int stripes = std::max(1, std::min(src.rows, cv::getNumThreads() * 4));
    cv::parallel_for_(
        cv::Range(0, src.rows),
        [&](const cv::Range& rows) {
            std::vector<std::uint32_t> tables(2 * 3 * 256, 0);
            std::uint32_t* even = tables.data();
            std::uint32_t* odd = even + 3 * 256;
            for (int y = rows.start; y < rows.end; ++y) {
                const uchar* p = src.ptr<uchar>(y);
                int x = 0;
                if (cn == 3) {
                    for (; x + 1 < src.cols; x += 2, p += 6) {
                        ++even[p[0]];
                        ++even[256 + p[1]];
                        ++even[512 + p[2]];
                        ++odd[p[3]];
                        ++odd[256 + p[4]];
                        ++odd[512 + p[5]];
                    }
                    if (x < src.cols) {
                        ++even[p[0]];
                        ++even[256 + p[1]];
                        ++even[512 + p[2]];
                    }
                } else {
                    for (; x + 1 < src.cols; x += 2, p += 2) {
                        ++even[p[0]];
                        ++odd[p[1]];
                    }
                    if (x < src.cols)
                        ++even[p[0]];
                }
            }
            const std::lock_guard<std::mutex> lock(merge);
            for (int c = 0; c < cn; ++c)
                for (int v = 0; v < 256; ++v)
                    total[c][v] += static_cast<int>(even[c * 256 + v] + odd[c * 256 + v]);
        },
        stripes);
    return total;
}

// A channel's histogram as the library gives it (256 x 1 single floats), scaled so the
// fullest bin reaches plot_height.
cv::Mat NormalizedHistogram(const std::array<int, 256>& counts, int plot_height) {
    cv::Mat hist;
    cv::Mat(256, 1, CV_32S, const_cast<int*>(counts.data())).convertTo(hist, CV_32F);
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

SampleCounts CountSamples(const cv::Mat& image) {
    SampleCounts counts;
    if (image.channels() == 1 || image.channels() == 3) {
        CV_Assert(image.depth() == CV_8U);
        counts.channels = image.channels();
        counts.bins = CountValues(image);
    }
    return counts;
}

SampleCounts MapSampleCounts(const SampleCounts& counts, const cv::Mat& map) {
    CV_Assert(map.depth() == CV_8U && map.rows == 1 && map.cols == 256 &&
              map.channels() == counts.channels);
    SampleCounts mapped;
    mapped.channels = counts.channels;
    const uchar* to = map.ptr<uchar>(0);
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < counts.channels; ++c)
            mapped.bins[c][to[v * counts.channels + c]] += counts.bins[c][v];
    return mapped;
}

cv::Mat SampleRamp(int channels) {
    cv::Mat ramp(1, 256, CV_MAKETYPE(CV_8U, channels));
    uchar* p = ramp.ptr<uchar>(0);
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < channels; ++c)
            p[v * channels + c] = uchar(v);
    return ramp;
}

void DrawSampleCounts(const SampleCounts& counts, std::vector<cv::Mat>& plots) {
    const int plot_height = plots.at(0).rows;
    const int plot_width = plots.at(0).cols;
    const cv::Scalar background(200, 200, 200);
    cv::Mat display1(plot_height, plot_width, CV_8UC3, background);
    cv::Mat display2(plot_height, plot_width, CV_8UC3, background);
    cv::Mat display3(plot_height, plot_width, CV_8UC3, background);

    if (counts.channels == 1) {
        DrawBars(display1, NormalizedHistogram(counts.bins[0], plot_height),
                 cv::Scalar(150, 150, 150));
    } else if (counts.channels == 3) {
        // The colour belongs to the plot, not to what the channel means.
        DrawBars(display1, NormalizedHistogram(counts.bins[0], plot_height), cv::Scalar(0, 0, 255));
        DrawBars(display2, NormalizedHistogram(counts.bins[1], plot_height), cv::Scalar(0, 255, 0));
        DrawBars(display3, NormalizedHistogram(counts.bins[2], plot_height), cv::Scalar(255, 0, 0));
    }

    plots.at(0) = display1;
    plots.at(1) = display2;
    plots.at(2) = display3;
}

void ImgProcessor::DrawHistogram(const cv::Mat& src, std::vector<cv::Mat>& plots) {
    // Every sample is 8-bit, so counting each value is the histogram of 256 one-wide bins.
    DrawSampleCounts(CountSamples(src), plots);
}
