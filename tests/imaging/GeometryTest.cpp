/*
 * Checks turning and resizing against results worked out by hand, not by a second library call.
 * Each rotation case carries a size, its angles and a function from result pixel to source pixel,
 * from which one parameterised test builds the expected picture for one and three channels. Every
 * call passes the same image as source and destination, so working in place is under test
 * throughout.
 */
#include "imaging/ImgProcessor.h"
#include "tests/imaging/TestImages.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct RotationCase {
    const char* name;
    cv::Size size;
    std::vector<double> angles; // applied in turn, in place
    // Where result pixel (x, y) comes from; outside the source means black.
    std::function<cv::Point(int x, int y)> source_of;
};

// GoogleTest prints a case through this; without it a failure would show the struct's raw bytes.
void PrintTo(const RotationCase& c, std::ostream* os) {
    *os << c.name;
}

class ImgRotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(ImgRotationTest, MovesEveryPixel) {
    const RotationCase& c = GetParam();
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        const cv::Mat src = RandomImage(c.size.height, c.size.width, channels, 21);
        // A plain assignment would share pixels with src, and turning in place would then spoil
        // the reference.
        cv::Mat image = src.clone();
        ImgProcessor processor;
        for (double angle : c.angles)
            processor.RotateImage(image, image, angle);
        ASSERT_EQ(image.size(), src.size());
        ASSERT_EQ(image.type(), src.type());

        // Starting black settles the pixels with no source. In QuarterClockwise, pixel (0, 0)
        // would come from (50, 150), below the 100 rows, and stays black, while (51, 0) comes from
        // (50, 99), in the last row.
        cv::Mat expected(src.size(), src.type(), cv::Scalar::all(0));
        for (int y = 0; y < src.rows; ++y)
            for (int x = 0; x < src.cols; ++x) {
                const cv::Point from = c.source_of(x, y);
                // The right and bottom edges count as outside, so x = 100 misses a width of 100.
                // One-pixel views copy either channel count without naming a pixel type.
                if (cv::Rect(0, 0, src.cols, src.rows).contains(from))
                    src(cv::Rect(from, cv::Size(1, 1))).copyTo(expected(cv::Rect(x, y, 1, 1)));
            }
        EXPECT_TRUE(SameImage(image, expected));
    }
}

// Turns keep the image size, so a quarter turn of 200x100 about (100, 50) fills just 100 columns:
// 51 to 150 clockwise, 50 to 149 the other way.
INSTANTIATE_TEST_SUITE_P(
    Angles, ImgRotationTest,
    ::testing::Values(
        RotationCase{"ZeroKeeps", {37, 23}, {0.0}, [](int x, int y) { return cv::Point(x, y); }},
        // The centre (50, 25) is a pixel, so an even size loses its first row and column.
        RotationCase{"HalfTurnEvenSize",
                     {100, 50},
                     {180.0},
                     [](int x, int y) { return cv::Point(100 - x, 50 - y); }},
        RotationCase{"HalfTurnOddSizeIsExact",
                     {101, 51},
                     {180.0},
                     [](int x, int y) { return cv::Point(100 - x, 50 - y); }},
        RotationCase{"QuarterClockwise",
                     {200, 100},
                     {-90.0},
                     [](int x, int y) { return cv::Point(y + 50, 150 - x); }},
        RotationCase{"QuarterCounterClockwise",
                     {200, 100},
                     {90.0},
                     [](int x, int y) { return cv::Point(150 - y, x - 50); }},
        // What the first turn cut off stays black.
        RotationCase{
            "QuarterThereAndBackLosesSides",
            {200, 100},
            {90.0, -90.0},
            [](int x, int y) { return x >= 51 && x <= 150 ? cv::Point(x, y) : cv::Point(-1, -1); }},
        RotationCase{
            "FullTurnBackwards", {37, 23}, {-360.0}, [](int x, int y) { return cv::Point(x, y); }}),
    [](const ::testing::TestParamInfo<RotationCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, and no duplicates.
        return std::string(info.param.name);
    });

TEST(ImgResizeTest, GivesExactlyTheAskedSize) {
    const cv::Mat src = RandomImage(480, 640, 3, 22);
    // The last two sizes shrink one side and stretch the other, so a swapped width and height
    // would show.
    for (cv::Size size : {cv::Size(320, 240), cv::Size(10, 2000), cv::Size(2000, 10)}) {
        SCOPED_TRACE(size);
        cv::Mat image = src.clone();
        ImgProcessor().ResizeImage(image, image, size);
        EXPECT_EQ(image.size(), size);
        EXPECT_EQ(image.type(), CV_8UC3);
    }
}

TEST(ImgResizeTest, OwnSizeKeepsPixels) {
    const cv::Mat src = RandomImage(31, 45, 3, 23);
    cv::Mat image = src.clone();
    ImgProcessor().ResizeImage(image, image, image.size());
    EXPECT_TRUE(SameImage(image, src));
}

TEST(ImgResizeTest, RejectsEmptySize) {
    cv::Mat image = RandomImage(8, 8, 1, 24);
    // One zero side is enough to make a size empty.
    EXPECT_THROW(ImgProcessor().ResizeImage(image, image, cv::Size(0, 5)), cv::Exception);
}

} // namespace
