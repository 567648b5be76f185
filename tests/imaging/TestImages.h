#pragma once

#include <cstdint>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

// An image of uniformly random samples, the same for the same seed.
inline cv::Mat RandomImage(int rows, int cols, int channels, std::uint64_t seed) {
    cv::Mat image(rows, cols, CV_8UC(channels));
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// Same size, same type, and not a single sample apart.
inline ::testing::AssertionResult SameImage(const cv::Mat& actual, const cv::Mat& expected) {
    if (actual.size() != expected.size() || actual.type() != expected.type())
        return ::testing::AssertionFailure()
               << "got " << actual.cols << "x" << actual.rows << " type " << actual.type()
               << ", expected " << expected.cols << "x" << expected.rows << " type "
               << expected.type();
    if (actual.empty())
        return ::testing::AssertionSuccess();
    cv::Mat diff;
    cv::absdiff(actual, expected, diff);
    const int differing = cv::countNonZero(diff.reshape(1));
    if (differing != 0)
        return ::testing::AssertionFailure() << differing << " samples differ";
    return ::testing::AssertionSuccess();
}
