#pragma once

#include <array>
#include <vector>

#include <opencv2/core/mat.hpp>

// The counts behind the histogram plots: for each channel (1 or 3), how many samples have each
// 8-bit value, which is the histogram of 256 one-wide bins.
struct SampleCounts {
    using Bins = std::array<std::array<int, 256>, 3>;
    int channels = 0; // 0: nothing counted
    Bins bins{};
};

// Counts an 8-bit image of one or three channels, bands of rows in parallel; others give
// channels == 0.
SampleCounts CountSamples(const cv::Mat& image);

// The counts of an image after a per-sample map: `map` is 1 x 256 with the counts' channels,
// and sample value v of channel c became map(0, v)[c]. Exact, in 256 steps per channel.
SampleCounts MapSampleCounts(const SampleCounts& counts, const cv::Mat& map);

// The source of a per-sample map: 1 x 256 with `channels` channels, every channel holding
// 0..255. An operation that changes each sample by its value alone, run on it, gives its map.
cv::Mat SampleRamp(int channels);

// What ImgProcessor::DrawHistogram draws for an image with these counts.
void DrawSampleCounts(const SampleCounts& counts, std::vector<cv::Mat>& plots);

// The map of `op`, an operation that changes each sample by its value alone, on images of
// `like`'s type: op run on the ramp. Empty when its result is not of the ramp's size and type.
template <typename Op> cv::Mat SampleMapOf(const cv::Mat& like, Op op) {
    if (like.depth() != CV_8U || (like.channels() != 1 && like.channels() != 3))
        return {};
    const cv::Mat ramp = SampleRamp(like.channels());
    cv::Mat map;
    op(ramp, map);
    if (map.size() != ramp.size() || map.type() != ramp.type())
        return {};
    return map;
}
