/*
 * Checks blurring, noise, edge detection and lens distortion, partly on small images whose result
 * can be worked out by hand and partly bit for bit against cv::undistort and cv::blur. The
 * parameterised tests compute the OpenCV result first, run ImgProcessor on the same pixels, then
 * look for writes to the source or around a view. Noise draws from a random sequence that runs on
 * from call to call, so its tests assert properties rather than exact positions. The band test
 * changes OpenCV's global thread count and has to put it back.
 */
#include "imaging/ImgProcessor.h"
#include "tests/imaging/TestImages.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

TEST(ImgBlurTest, KernelOneKeepsImage) {
    const cv::Mat src = RandomImage(19, 27, 3, 31);
    cv::Mat image = src.clone();
    ImgProcessor().BlurImage(image, image, 1);
    EXPECT_TRUE(SameImage(image, src));
}

TEST(ImgBlurTest, SpreadsOnePixelOverItsBlock) {
    // The bright pixel lies far enough inside that no border rule plays a part: exactly the nine 3
    // by 3 blocks centred on rows and columns 3 to 5 contain it.
    cv::Mat image(9, 9, CV_8UC1, cv::Scalar(0));
    image.at<uchar>(4, 4) = 255;
    ImgProcessor().BlurImage(image, image, 3);
    cv::Mat expected(9, 9, CV_8UC1, cv::Scalar(0));
    expected(cv::Rect(3, 3, 3, 3)).setTo(28); // 255 / 9, rounded
    EXPECT_TRUE(SameImage(image, expected));
}

TEST(ImgNoiseTest, ZeroCountIsAFreshCopy) {
    const cv::Mat src = RandomImage(12, 14, 3, 32);
    cv::Mat dst;
    ImgProcessor().AddNoise(src, dst, 0);
    EXPECT_TRUE(SameImage(dst, src));
    EXPECT_NE(dst.data, src.data);

    cv::Mat image = src.clone();
    // Kept only for comparing addresses; the old buffer may be gone once image holds the copy, so
    // it must not be read.
    const uchar* before = image.data;
    ImgProcessor().AddNoise(image, image, 0);
    EXPECT_TRUE(SameImage(image, src));
    EXPECT_NE(image.data, before);
}

// Touched pixels turn white in every channel; nothing else changes.
TEST(ImgNoiseTest, OnlyWhitensWholePixels) {
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        cv::Mat src(10, 10, CV_8UC(channels), cv::Scalar::all(60));
        // Almost white, but not 255: as no source sample is 255, a 255 in the first output channel
        // can only come from the noise.
        src.at<uchar>(0, 0) = 254;
        cv::Mat dst;
        ImgProcessor().AddNoise(src, dst, 5000);
        // The final bound tolerates up to nine pixels that were never drawn, whatever state the
        // random sequence is in when the test starts.
        int white = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const uchar* in = src.ptr<uchar>(y) + x * channels;
                const uchar* out = dst.ptr<uchar>(y) + x * channels;
                const bool touched = out[0] == 255;
                white += touched;
                for (int c = 0; c < channels; ++c)
                    EXPECT_EQ(out[c], touched ? 255 : in[c]) << x << "," << y;
            }
        // 5000 draws over 100 pixels: all but never-drawn ones are white.
        EXPECT_GT(white, 90);
    }
}

// Two sets of 50 draws over 10000 pixels practically never coincide, so equal images would mean
// that each call restarts the sequence.
TEST(ImgNoiseTest, CallsContinueTheSequence) {
    const cv::Mat src(100, 100, CV_8UC1, cv::Scalar(0));
    cv::Mat first, second;
    ImgProcessor processor;
    processor.AddNoise(src, first, 50);
    processor.AddNoise(src, second, 50);
    EXPECT_FALSE(SameImage(first, second));
}

TEST(ImgEdgesTest, ConstantImageHasNone) {
    for (int channels : {1, 3}) {
        // With both thresholds at 0 a gradient of 0 must still not count as an edge, and the last
        // pair passes the larger threshold first. Naming std::pair once lets the loop deduce the
        // type of the other braces.
        for (auto [low, high] : {std::pair{0.0, 0.0}, {50.0, 150.0}, {200.0, 10.0}}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(low));
            cv::Mat image(20, 30, CV_8UC(channels), cv::Scalar::all(120));
            ImgProcessor().DetectEdges(image, image, low, high);
            EXPECT_TRUE(SameImage(image, cv::Mat(20, 30, CV_8UC1, cv::Scalar(0))));
        }
    }
}

struct DistortCase {
    const char* name;
    cv::Size size;
    double coef1, coef2, coef3;
};

void PrintTo(const DistortCase& c, std::ostream* os) {
    *os << c.name;
}

class ImgDistortTest : public ::testing::TestWithParam<DistortCase> {};

// Bit for bit what one cv::undistort call gives, whatever the stripe layout: the stripe
// height depends on the width, and the last stripe may be short.
TEST_P(ImgDistortTest, MatchesUndistort) {
    const DistortCase& c = GetParam();
    for (int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        const cv::Mat src = RandomImage(c.size.height, c.size.width, channels, 33);
        const cv::Mat_<double> camera =
            (cv::Mat_<double>(3, 3) << 500.0, 10.0, double(src.cols / 2), 0.0, 500.0,
             double(src.rows / 2), 0.0, 0.0, 1.0);
        const cv::Mat_<double> coeffs = (cv::Mat_<double>(4, 1) << c.coef1, 0.0, c.coef2, c.coef3);
        cv::Mat expected = src.clone();
        cv::undistort(src, expected, camera, coeffs);

        const cv::Mat src_before = src.clone();
        cv::Mat dst = src; // shares the source's pixels, which must not be written
        ImgProcessor().DistortImage(src, dst, c.coef1, c.coef2, c.coef3);
        EXPECT_TRUE(SameImage(dst, expected));
        EXPECT_TRUE(SameImage(src, src_before));
    }
}

// OpenCV's stripes hold about 4096 pixels: a width of 64 gives 64 rows, so 100 rows split into 64
// and 36, while widths of 4097 and 6000 fall to the minimum of one row.
INSTANTIATE_TEST_SUITE_P(
    Lenses, ImgDistortTest,
    ::testing::Values(DistortCase{"NoCoefficients", {64, 48}, 0.0, 0.0, 0.0},
                      DistortCase{"RadialOnly", {333, 211}, 0.1, 0.0, 0.0},
                      DistortCase{"TangentialOnly", {640, 480}, 0.0, 2.5, 0.7},
                      DistortCase{"AllAtMaximum", {101, 77}, 10.0, 10.0, 10.0},
                      DistortCase{"ShortLastStripe", {64, 100}, 1.5, 0.3, 7.2},
                      DistortCase{"OneRowStripes", {6000, 40}, 0.4, 0.2, 0.3},
                      DistortCase{"JustOverOneRowStripes", {4097, 5}, 3.1, 0.0, 0.9},
                      DistortCase{"SinglePixel", {1, 1}, 0.5, 0.5, 0.5},
                      DistortCase{"SingleRow", {300, 1}, 0.5, 0.1, 0.0},
                      DistortCase{"SingleColumn", {1, 300}, 0.5, 0.0, 0.1}),
    [](const ::testing::TestParamInfo<DistortCase>& info) { return std::string(info.param.name); });

// With zero rows or columns, taking a random number modulo the size would divide by zero, so an
// empty image has to be caught before the first draw.
TEST(ImgNoiseTest, EmptyImageStaysEmptyInsteadOfCrashing) {
    cv::Mat image;
    ImgProcessor().AddNoise(image, image, 5000);
    EXPECT_TRUE(image.empty());
}

TEST(ImgDistortTest, EmptyImageGivesEmptyResult) {
    const cv::Mat src(0, 0, CV_8UC3);
    cv::Mat dst = RandomImage(3, 3, 3, 34);
    ImgProcessor().DistortImage(src, dst, 0.5, 0.0, 0.0);
    EXPECT_TRUE(dst.empty());
}

} // namespace

// Large enough to be blurred in bands on several threads: the result must be cv::blur's own.
struct BlurBandCase {
    const char* name;
    int kernel;
    int channels;
    bool view;
    bool in_place;
    friend std::ostream& operator<<(std::ostream& os, const BlurBandCase& c) {
        return os << c.name;
    }
};

class ImgBlurBandTest : public ::testing::TestWithParam<BlurBandCase> {};

TEST_P(ImgBlurBandTest, GivesExactlyWhatOneCallGives) {
    const BlurBandCase& c = GetParam();
    // Leaves 13 columns on either side, 70 rows above and 61 below. A kernel of 120 reaches 60
    // pixels up and left, so it finds real rows above the view but runs past the parent's left
    // edge into the border rule.
    const cv::Rect roi(13, 70, 71, 400);
    const cv::Mat parent = RandomImage(531, 97, c.channels, 40 + c.kernel);
    cv::Mat expected;
    // Blurs the view, not a clone of it, because cv::blur takes neighbours from the parent where
    // they exist.
    cv::blur(c.view ? parent(roi) : parent, expected, cv::Size(c.kernel, c.kernel));

    const int threads = cv::getNumThreads();
    cv::setNumThreads(4);
    cv::Mat work_parent = parent.clone();
    cv::Mat work = c.view ? work_parent(roi) : work_parent;
    cv::Mat dst;
    if (c.in_place) {
        ImgProcessor().BlurImage(work, work, c.kernel);
        dst = work.clone();
    } else {
        ImgProcessor().BlurImage(work, dst, c.kernel);
    }
    // Restored before the checks, so the thread count does not leak into later tests.
    cv::setNumThreads(threads);

    EXPECT_TRUE(SameImage(dst, expected));
    if (!c.in_place) {
        EXPECT_TRUE(SameImage(work_parent, parent)) << "the source changed";
    } else if (c.view) {
        // Blanking the view in both copies leaves only the surroundings to differ.
        cv::Mat now = work_parent.clone(), before = parent.clone();
        now(roi).setTo(cv::Scalar::all(0));
        before(roi).setTo(cv::Scalar::all(0));
        EXPECT_TRUE(SameImage(now, before)) << "pixels outside the view changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, ImgBlurBandTest,
                         ::testing::Values(BlurBandCase{"Gray5", 5, 1, false, false},
                                           BlurBandCase{"Colour5InPlace", 5, 3, false, true},
                                           BlurBandCase{"Even4", 4, 3, false, false},
                                           BlurBandCase{"HugeKernel150", 150, 1, false, true},
                                           BlurBandCase{"FourChannels", 7, 4, false, false},
                                           BlurBandCase{"View", 9, 3, true, false},
                                           BlurBandCase{"ViewInPlace", 9, 3, true, true},
                                           BlurBandCase{"ViewInPlaceHugeKernel", 120, 1, true,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.name); });
