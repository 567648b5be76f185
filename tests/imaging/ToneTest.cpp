/*
 * Feeds small images through the tone and colour operations of ImgProcessor and compares the
 * samples that come back with fixed numbers or with OpenCV's own result. Single values are checked
 * through a parameterized test whose cases carry the operation as a callable; contrast is also
 * checked row by row against a lookup table. Most calls pass one image as both source and
 * destination, so an operation that overwrote samples it still had to read could show up as a
 * mismatch. Random images come from fixed seeds, which makes a failure repeatable.
 */
#include "imaging/ImgProcessor.h"
#include "tests/imaging/TestImages.h"

#include <functional>
#include <limits>
#include <utility>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// One rule and one sample: an image filled with before must hold only after once apply has run.
struct SampleCase {
    const char* name;
    std::function<void(ImgProcessor&, cv::Mat&)> apply; // in place
    int before;
    int after;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << c.name;
}

class ImgToneSampleTest : public ::testing::TestWithParam<SampleCase> {};

// One sample value through each tone rule, on a gray and on a three-channel image.
TEST_P(ImgToneSampleTest, MapsSample) {
    const SampleCase& c = GetParam();
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        // All channels get the same value, so an operation that folds three channels into one, as
        // ThresholdImage does, still has a single expected result.
        cv::Mat image(2, 3, CV_8UC(channels), cv::Scalar::all(c.before));
        ImgProcessor processor;
        c.apply(processor, image);
        ASSERT_EQ(image.size(), cv::Size(3, 2));
        // The comparison marks each differing sample with 255. countNonZero takes one channel
        // only, hence the reshape, which also fits results that are already single-channel.
        EXPECT_EQ(cv::countNonZero(image.reshape(1) != c.after), 0)
            << "got " << int(image.at<uchar>(0, 0));
    }
}

auto Brightness(int delta) {
    // The delta is captured by value because the callable runs long after this function has
    // returned.
    return [delta](ImgProcessor& p, cv::Mat& m) { p.AdjustBrightness(m, m, delta); };
}
auto Contrast(double gain) {
    return [gain](ImgProcessor& p, cv::Mat& m) { p.AdjustContrast(m, m, gain); };
}
auto Threshold(int level) {
    return [level](ImgProcessor& p, cv::Mat& m) { p.ThresholdImage(m, m, level); };
}

// Ties go to the even neighbour: 2.5 * 1 = 2.5 gives 2, while 2.5 * 3 = 7.5 gives 8. With gain 10,
// sample 25 gives 250 and 26 would give 260, so it stops at 255. The threshold is strict: a sample
// equal to the level turns black.
INSTANTIATE_TEST_SUITE_P(
    Rules, ImgToneSampleTest,
    ::testing::Values(
        SampleCase{"BrightnessClampsAt255", Brightness(225), 100, 255},
        SampleCase{"BrightnessClampsAt0", Brightness(-225), 200, 0},
        SampleCase{"BrightnessZeroKeeps", Brightness(0), 77, 77},
        // Deltas at the int limits must saturate, not wrap.
        SampleCase{"BrightnessMaxIntSaturates", Brightness(std::numeric_limits<int>::max()), 200,
                   255},
        SampleCase{"BrightnessMinIntSaturates", Brightness(std::numeric_limits<int>::min()), 77, 0},
        SampleCase{"ContrastOneKeeps", Contrast(1.0), 77, 77},
        SampleCase{"ContrastZeroBlackens", Contrast(0.0), 200, 0},
        SampleCase{"ContrastTieToEvenDown", Contrast(2.5), 1, 2},
        SampleCase{"ContrastTieToEvenUp", Contrast(2.5), 3, 8},
        SampleCase{"ContrastSaturates", Contrast(10.0), 26, 255},
        SampleCase{"ContrastJustBelowSaturation", Contrast(10.0), 25, 250},
        SampleCase{"InvertBlack", [](ImgProcessor& p, cv::Mat& m) { p.InvertImage(m, m); }, 0, 255},
        SampleCase{"ThresholdAtLevelIsBlack", Threshold(128), 128, 0},
        SampleCase{"ThresholdAboveLevelIsWhite", Threshold(128), 129, 255},
        SampleCase{"ThresholdTopLevelAllBlack", Threshold(255), 255, 0},
        SampleCase{"ThresholdZeroLevelKeepsBlack", Threshold(0), 0, 0},
        SampleCase{"ThresholdZeroLevelWhitensRest", Threshold(0), 1, 255}),
    [](const ::testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

// An empty source, with or without a shape, gives an empty result.
TEST(ImgToneTest, BrightnessAndInvertKeepEmptyImagesEmpty) {
    for (const cv::Mat& empty : {cv::Mat(), cv::Mat(0, 5, CV_8UC3)}) {
        SCOPED_TRACE(empty.dims);
        // Both outputs start with pixels in them, so finding them empty afterwards proves that the
        // call cleared them.
        cv::Mat bright = RandomImage(3, 4, 3, 10);
        cv::Mat inverted = RandomImage(3, 4, 3, 10);
        ImgProcessor processor;
        EXPECT_NO_THROW(processor.AdjustBrightness(empty, bright, 40));
        EXPECT_NO_THROW(processor.InvertImage(empty, inverted));
        EXPECT_TRUE(bright.empty());
        EXPECT_TRUE(inverted.empty());
    }
}

// Every gain, including those past the int range and below zero, through the very table cv::LUT
// applies: rows of 63 to 66 and 129 samples end off the vectors' steps, one of a single sample
// has nothing but a tail; as a view into a larger image, whose surroundings stay, and in place.
TEST(ImgToneTest, ContrastMatchesTableForEveryGain) {
    const double gains[] = {0.0,  0.3, 1.3,  2.5,
                            10.0, 3e9, -1.5, std::numeric_limits<double>::infinity()};
    // Samples per row are channels times columns: 3 x 21 is 63, 3 x 22 is 66 and 3 x 43 is 129.
    const std::pair<int, int> shapes[] = {{1, 1},   {1, 63}, {1, 64}, {1, 65},
                                          {1, 129}, {3, 21}, {3, 22}, {3, 43}}; // channels, cols
    const int rows = 5;
    for (double gain : gains) {
        cv::Mat table(1, 256, CV_8U);
        // Infinity times 0 is not a number, and 3e9 * v leaves the int range from v = 1 on, so the
        // expected values come from this cast rather than from written-out numbers.
        for (int v = 0; v < 256; ++v)
            table.at<uchar>(v) = cv::saturate_cast<uchar>(gain * v);
        for (auto [channels, cols] : shapes)
            for (bool in_place : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "gain " << gain << ", " << channels << "ch x "
                                                  << cols << (in_place ? ", in place" : ""));
                // Leaves a border of 3 columns on the left, 4 on the right and 2 rows above and
                // below, so rows of the view are not adjacent in memory.
                const cv::Rect roi(3, 2, cols, rows);
                const cv::Mat src_parent = RandomImage(rows + 4, cols + 7, channels, 21);
                cv::Mat dst_parent =
                    in_place ? src_parent.clone() : RandomImage(rows + 4, cols + 7, channels, 22);
                cv::Mat expected = dst_parent.clone();
                // The view already has the size and type cv::LUT produces, so the result lands
                // inside expected and its border keeps the destination's old samples.
                cv::Mat expected_view = expected(roi);
                cv::LUT(src_parent(roi), table, expected_view);
                // In place, src and dst are separate headers over the same pixels; src_parent
                // stays untouched.
                const cv::Mat src = in_place ? dst_parent(roi) : src_parent(roi);
                cv::Mat dst = dst_parent(roi);
                ImgProcessor().AdjustContrast(src, dst, gain);
                EXPECT_EQ(dst.data, dst_parent(roi).data) << "view reallocated";
                // Compares the whole parents, so a write past the end of a row fails too.
                EXPECT_TRUE(SameImage(dst_parent, expected));
            }
    }
}

TEST(ImgToneTest, ThresholdGivesOneChannel) {
    cv::Mat image = RandomImage(21, 17, 3, 5);
    ImgProcessor().ThresholdImage(image, image, 128);
    EXPECT_EQ(image.type(), CV_8UC1);
    EXPECT_EQ(image.size(), cv::Size(17, 21));
}

TEST(ImgToneTest, EqualizeConstantImageInPlace) {
    // All pixels share one histogram bin, which leaves equalization no range to stretch.
    cv::Mat image(15, 9, CV_8UC1, cv::Scalar(90));
    cv::Mat expected;
    cv::equalizeHist(image, expected);
    ImgProcessor().EqualizeImage(image, image);
    EXPECT_TRUE(SameImage(image, expected));
}

TEST(ImgToneTest, EqualizeRejectsColour) {
    cv::Mat image = RandomImage(4, 4, 3, 6);
    EXPECT_THROW(ImgProcessor().EqualizeImage(image, image), cv::Exception);
}

TEST(ImgColorTest, GrayLeavesOtherChannelCountsAlone) {
    for (int channels : {1, 4}) {
        SCOPED_TRACE(channels);
        const cv::Mat src = RandomImage(5, 6, channels, 7);
        // Size and type differ from the source, so even a bare reallocation of dst would be
        // noticed.
        cv::Mat dst = RandomImage(3, 2, 3, 8);
        const cv::Mat dst_before = dst.clone();
        ImgProcessor().ConvertToGray(src, dst);
        EXPECT_TRUE(SameImage(dst, dst_before));
    }
}

TEST(ImgColorTest, RoundTripsInPlaceKeepShape) {
    for (auto [there, back] : {std::pair{cv::COLOR_BGR2HSV, cv::COLOR_HSV2BGR},
                               std::pair{cv::COLOR_BGR2YCrCb, cv::COLOR_YCrCb2BGR}}) {
        SCOPED_TRACE(there);
        cv::Mat image(30, 40, CV_8UC3, cv::Scalar(40, 120, 200));
        ImgProcessor processor;
        processor.ConvertColor(image, image, there);
        processor.ConvertColor(image, image, back);
        ASSERT_EQ(image.type(), CV_8UC3);
        ASSERT_EQ(image.size(), cv::Size(40, 30));
        // Integer rounding on the way may move a sample by a few steps, no more.
        EXPECT_LE(cv::norm(image, cv::Mat(30, 40, CV_8UC3, cv::Scalar(40, 120, 200)), cv::NORM_INF),
                  3);
    }
}

TEST(ImgColorTest, ConversionCodeMustFitImage) {
    cv::Mat gray = RandomImage(4, 4, 1, 9);
    EXPECT_THROW(ImgProcessor().ConvertColor(gray, gray, cv::COLOR_BGR2HSV), cv::Exception);
}

} // namespace
