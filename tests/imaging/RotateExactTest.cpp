// RotateImage against the plain cv::warpAffine call it stands for, sample for sample: the
// quarter and half turns take a copy of whole pixels, every other angle a warp in tiles from
// compact copies of the source, and neither may move a single sample.

#include "imaging/ImgProcessor.h"
#include "tests/imaging/TestImages.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

cv::Mat PlainWarp(const cv::Mat& src, double angle) {
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(src.cols / 2, src.rows / 2), angle, 1.0);
    cv::Mat dst;
    cv::warpAffine(src, dst, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    return dst;
}

// Even and odd, a single row or column, square and not, and sizes across the 128-pixel tiles.
const std::vector<cv::Size> kSizes = {{1, 1},   {2, 2},   {1, 17},    {17, 1},   {1, 130},
                                      {130, 1}, {2, 3},   {3, 2},     {8, 8},    {9, 9},
                                      {64, 64}, {65, 63}, {100, 50},  {101, 51}, {50, 101},
                                      {128, 7}, {7, 128}, {200, 129}, {257, 190}};

class RotateExactTest : public ::testing::TestWithParam<double> {};

TEST_P(RotateExactTest, SameAsPlainWarp) {
    const double angle = GetParam();
    std::uint64_t seed = 40;
    for (const cv::Size& size : kSizes)
        for (int channels : {1, 2, 3, 4}) {
            SCOPED_TRACE(::testing::Message() << size << " x" << channels);
            const cv::Mat src = RandomImage(size.height, size.width, channels, ++seed);
            cv::Mat dst(3, 5, CV_8UC1, cv::Scalar(7)); // wrong size and type: replaced
            ImgProcessor().RotateImage(src, dst, angle);
            ASSERT_TRUE(SameImage(dst, PlainWarp(src, angle)));
        }
}

// Whole turns of every sign, angles whose sine or cosine is not exactly 0, and angles a hair
// away from a quarter turn, where a rounded position may or may not stay whole.
INSTANTIATE_TEST_SUITE_P(Angles, RotateExactTest,
                         ::testing::Values(0.0, 90.0, -90.0, 180.0, -180.0, 270.0, -270.0, 360.0,
                                           450.0, -540.0, 720.0, 90.0 + 1e-9, 180.0 - 1e-7, 90.001,
                                           30.0, -33.0, 45.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             std::string name = std::to_string(info.index) + "_" +
                                                std::to_string(int(info.param * 1000));
                             for (char& c : name)
                                 if (c == '-')
                                     c = 'm';
                             return name;
                         });

// Rows of 32 KiB and more, where OpenCV's own warp leaves its vector code (three channels from
// 10,923 pixels, four from 8,192), and sides beyond a short, which warpAffine refuses.
TEST(RotateExactTest, WideImages) {
    struct Wide {
        cv::Size size;
        int channels;
    };
    for (const Wide& wide : {Wide{{11000, 150}, 3}, Wide{{8200, 97}, 4}, Wide{{11001, 40}, 1},
                             Wide{{40000, 3}, 1}, Wide{{3, 40000}, 3}})
        for (double angle : {30.0, -33.0, 45.0, 90.001, 179.5, 1.0, 90.0, 180.0}) {
            SCOPED_TRACE(::testing::Message()
                         << wide.size << " x" << wide.channels << " at " << angle);
            const cv::Mat src = RandomImage(wide.size.height, wide.size.width, wide.channels, 9);
            cv::Mat dst;
            if (std::max(wide.size.width, wide.size.height) >= SHRT_MAX) {
                // OpenCV's remap refuses such sides; the turn must fail the same way.
                EXPECT_THROW(PlainWarp(src, angle), cv::Exception);
                EXPECT_THROW(ImgProcessor().RotateImage(src, dst, angle), cv::Exception);
                continue;
            }
            ImgProcessor().RotateImage(src, dst, angle);
            ASSERT_TRUE(SameImage(dst, PlainWarp(src, angle)));
        }
}

// In place, and into a view of a larger image that must keep its surroundings.
TEST(RotateExactTest, InPlaceAndIntoAView) {
    for (double angle : {90.0, -90.0, 180.0, 30.0}) {
        SCOPED_TRACE(angle);
        const cv::Mat src = RandomImage(70, 131, 3, 7);
        const cv::Mat expected = PlainWarp(src, angle);
        cv::Mat image = src.clone();
        ImgProcessor().RotateImage(image, image, angle);
        EXPECT_TRUE(SameImage(image, expected));

        cv::Mat canvas(90, 150, CV_8UC3, cv::Scalar(1, 2, 3));
        const cv::Mat before = canvas.clone();
        cv::Mat view = canvas(cv::Rect(9, 11, 131, 70));
        const uchar* data = view.data;
        ImgProcessor().RotateImage(src, view, angle);
        EXPECT_EQ(view.data, data);
        EXPECT_TRUE(SameImage(view, expected));
        cv::Mat outside = before.clone();
        expected.copyTo(outside(cv::Rect(9, 11, 131, 70)));
        EXPECT_TRUE(SameImage(canvas, outside));
    }
}

} // namespace
