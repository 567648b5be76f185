// The loader's turn to upright, pixel for pixel against OpenCV's own flips and turns, over sizes
// that end inside a tile, single rows and columns, and every pixel size a reader hands over.

#include "loader/Orientation.h"
#include "tests/support/UprightOracle.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

bool Same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() &&
           cv::norm(a.reshape(1, a.rows), b.reshape(1, b.rows), cv::NORM_INF) == 0;
}

TEST(TurnUprightTest, MatchesOpenCvForEveryOrientationSizeAndPixel) {
    const cv::Size sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 3}, {63, 65}, {129, 67}, {200, 131}};
    for (const int type : {CV_8UC1, CV_8UC3, CV_8UC4, CV_16UC3}) {
        for (const cv::Size size : sizes) {
            cv::Mat stored(size, type);
            cv::randu(stored, cv::Scalar::all(0), cv::Scalar::all(65535));
            for (int orientation = 1; orientation <= 8; ++orientation) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << ", " << size << ", orientation " << orientation);
                cv::Mat image = stored.clone();
                TurnUpright(image, orientation);
                EXPECT_TRUE(Same(image, UprightByOpenCv(stored, orientation)));
            }
        }
    }
}

// A buffer held elsewhere too, or part of a larger one, is read, never written.
TEST(TurnUprightTest, LeavesSharedPixelsAlone) {
    cv::Mat whole(40, 50, CV_8UC3);
    cv::randu(whole, cv::Scalar::all(0), cv::Scalar::all(256));
    const cv::Mat before = whole.clone();
    for (int orientation = 2; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        cv::Mat shared = whole;
        TurnUpright(shared, orientation);
        cv::Mat part = whole(cv::Rect(3, 5, 31, 17));
        TurnUpright(part, orientation);
        EXPECT_TRUE(Same(whole, before));
        EXPECT_TRUE(Same(shared, UprightByOpenCv(before, orientation)));
        EXPECT_TRUE(Same(part, UprightByOpenCv(before(cv::Rect(3, 5, 31, 17)), orientation)));
    }
}

} // namespace
