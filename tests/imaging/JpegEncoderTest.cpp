// JPEG files from our encoder beside cv::imencode's at the same quality: byte for byte when the
// picture is encoded whole, and when it is cut into bands, the very samples after decoding in a
// file within a thousandth of the size.

#include "imaging/JpegEncoder.h"
#include "tests/imaging/TestImages.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Smooth gradients with some grain, closer to a photograph than noise is.
cv::Mat Picture(int rows, int cols, int channels) {
    cv::Mat picture(rows, cols, CV_8UC(channels));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int c = 0; c < channels; ++c)
                picture.ptr<uchar>(y)[x * channels + c] =
                    uchar((x * (c + 1) / 4 + y / (c + 2) + (x * y) % 7) & 0xff);
    cv::Mat grain = RandomImage(rows, cols, channels, 7);
    cv::addWeighted(picture, 0.9, grain, 0.1, 0, picture);
    return picture;
}

struct JpegCase {
    const char* name;
    int rows, cols, channels, quality;
};

class JpegEncoderTest : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegEncoderTest, MatchesOpenCv) {
    const JpegCase& c = GetParam();
    const cv::Mat image = Picture(c.rows, c.cols, c.channels);
    std::vector<uchar> theirs;
    ASSERT_TRUE(cv::imencode(".jpg", image, theirs, {cv::IMWRITE_JPEG_QUALITY, c.quality}));
    const std::vector<uchar> ours = EncodeJpeg(image, c.quality);
    if (JpegBandRows(image.size(), c.channels) >= c.rows) {
        EXPECT_TRUE(ours == theirs);
        return;
    }
    const cv::Mat back = cv::imdecode(ours, cv::IMREAD_UNCHANGED);
    const cv::Mat expected = cv::imdecode(theirs, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(back.empty());
    EXPECT_TRUE(SameImage(back, expected));
    EXPECT_LE(double(ours.size()), double(theirs.size()) * 1.001);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegEncoderTest,
    ::testing::Values(JpegCase{"SmallColour", 37, 53, 3, 90}, JpegCase{"SmallGray", 37, 53, 1, 90},
                      JpegCase{"OnePixel", 1, 1, 3, 50}, JpegCase{"QualityZero", 40, 60, 3, 0},
                      JpegCase{"QualityHundred", 40, 60, 3, 100},
                      // Bands of 1024 rows, the last one short and padded by the encoder.
                      JpegCase{"BandsColour", 2100, 1024, 3, 90},
                      JpegCase{"BandsGray", 2100, 1024, 1, 75},
                      // An odd width, so that every band pads its MCUs on the right.
                      JpegCase{"BandsOddWidth", 2500, 1001, 3, 95}),
    [](const ::testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

// The bands are whole MCU rows, and the bytes do not depend on the threads.
TEST(JpegEncoder, BandsAreWholeMcuRowsAndThreadsChangeNothing) {
    EXPECT_EQ(JpegBandRows({1024, 2100}, 3) % 16, 0);
    EXPECT_EQ(JpegBandRows({1024, 2100}, 1) % 8, 0);
    EXPECT_GE(JpegBandRows({1024, 1500}, 3), 1500); // under two bands: whole
    const cv::Mat image = Picture(2100, 1024, 3);
    const int threads = cv::getNumThreads();
    const std::vector<uchar> many = EncodeJpeg(image, 90);
    cv::setNumThreads(1);
    const std::vector<uchar> one = EncodeJpeg(image, 90);
    cv::setNumThreads(threads);
    EXPECT_TRUE(many == one);
}

} // namespace
