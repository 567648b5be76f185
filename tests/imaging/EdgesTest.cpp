// DetectEdges against cv::Canny(src, dst, t1, t2, 3, false), bit for bit, on every destination
// layout: the band boundaries, the map written over the source in place and the capped growth
// stack all have to give exactly the same edges.

#include "imaging/ImgProcessor.h"
#include "tests/imaging/TestImages.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

enum class Picture { Noise, Shapes, Flat };

struct EdgeCase {
    const char* name;
    Picture picture;
    cv::Size size;
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

// Smooth waves and a ramp under hard-edged shapes, with a little grain: long connected edges,
// as in a photograph.
cv::Mat ShapesImage(cv::Size size, int channels, std::uint64_t seed) {
    cv::Mat image(size, CV_8UC(channels));
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            for (int c = 0; c < channels; ++c)
                image.ptr<uchar>(y)[x * channels + c] = cv::saturate_cast<uchar>(
                    128 + 80 * std::sin(x / (23.0 + 7 * c) + std::sin(y / 31.0)) + 0.1 * y);
    cv::RNG rng(seed);
    for (int i = 0; i < 12; ++i) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256),
                                rng.uniform(0, 256));
        const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const int extent = rng.uniform(1, std::max(2, size.width / 3));
        if (i % 2 == 0)
            cv::circle(image, centre, extent, colour, cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(image, cv::Rect(centre, cv::Size(extent, extent / 2 + 1)), colour,
                          cv::FILLED);
    }
    cv::Mat grain(size, CV_8UC(channels));
    rng.fill(grain, cv::RNG::UNIFORM, 0, 6);
    return image + grain;
}

cv::Mat MakePicture(const EdgeCase& c, int channels) {
    switch (c.picture) {
    case Picture::Noise:
        return RandomImage(c.size.height, c.size.width, channels, 41);
    case Picture::Shapes:
        return ShapesImage(c.size, channels, 42);
    case Picture::Flat:
        break;
    }
    return cv::Mat(c.size, CV_8UC(channels), cv::Scalar::all(77));
}

// How the destination relates to the source.
enum class Target {
    Separate,      // an image of its own, holding old pixels
    SameObject,    // DetectEdges(image, image)
    SharedPixels,  // a second header on the source's pixels
    ShiftedOverlap // a one-channel header one row above the source, over the same memory
};

const char* TargetName(Target t) {
    switch (t) {
    case Target::Separate:
        return "separate";
    case Target::SameObject:
        return "same object";
    case Target::SharedPixels:
        return "shared pixels";
    case Target::ShiftedOverlap:
        return "shifted overlap";
    }
    return "";
}

class ImgEdgesExactTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ImgEdgesExactTest, MatchesCanny) {
    const EdgeCase& c = GetParam();
    const std::vector<std::pair<double, double>> thresholds = {
        {0, 0}, {50, 150}, {150, 50}, {50.7, 120.2}, {2000, 2000}, {1e12, 1e12}};
    for (int channels : {1, 3, 2, 4}) {
        const cv::Mat picture = MakePicture(c, channels);
        for (bool view : {false, true}) {
            // A view sits two pixels inside noise that a wrong border rule would pick up.
            cv::Mat parent = RandomImage(c.size.height + 4, c.size.width + 4, channels, 43);
            const cv::Rect roi(cv::Point(2, 2), c.size);
            picture.copyTo(parent(roi));
            const cv::Mat source = view ? parent(roi) : picture;
            for (auto [t1, t2] : thresholds) {
                cv::Mat expected;
                // cv::Canny turns a threshold past the int range into INT_MIN and finds edges
                // everywhere; past every gradient there is none.
                cv::Canny(source.clone(), expected, std::min(t1, 1e6), std::min(t2, 1e6), 3, false);
                for (Target target : {Target::Separate, Target::SameObject, Target::SharedPixels,
                                      Target::ShiftedOverlap}) {
                    SCOPED_TRACE(std::to_string(channels) + " channels, " +
                                 (view ? "view, " : "continuous, ") + std::to_string(t1) + " / " +
                                 std::to_string(t2) + ", " + TargetName(target));
                    cv::Mat work_parent = parent.clone();
                    cv::Mat src = view ? work_parent(roi) : source.clone();
                    const cv::Mat src_before = src.clone();
                    cv::Mat dst;
                    switch (target) {
                    case Target::Separate:
                        dst = RandomImage(c.size.height, c.size.width, 1, 44);
                        ImgProcessor().DetectEdges(src, dst, t1, t2);
                        EXPECT_TRUE(SameImage(src, src_before)) << "source written";
                        break;
                    case Target::SameObject:
                        ImgProcessor().DetectEdges(src, src, t1, t2);
                        dst = src;
                        break;
                    case Target::SharedPixels:
                        dst = src;
                        ImgProcessor().DetectEdges(src, dst, t1, t2);
                        break;
                    case Target::ShiftedOverlap:
                        src = work_parent(roi);
                        dst = cv::Mat(c.size, CV_8UC1, work_parent.ptr(1), work_parent.step);
                        ImgProcessor().DetectEdges(src, dst, t1, t2);
                        break;
                    }
                    EXPECT_TRUE(SameImage(dst, expected));
                }
            }
        }
    }
}

// Names say what each case exercises: several bands and their boundaries start at 64 rows.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ImgEdgesExactTest,
    ::testing::Values(EdgeCase{"NoiseOddSize", Picture::Noise, {97, 61}},
                      EdgeCase{"NoiseManyBands", Picture::Noise, {203, 1001}},
                      EdgeCase{"ShapesManyBands", Picture::Shapes, {641, 479}},
                      EdgeCase{"ShapesTwoBands", Picture::Shapes, {150, 64}},
                      EdgeCase{"ShapesJustOverTwoBands", Picture::Shapes, {121, 97}},
                      EdgeCase{"Flat", Picture::Flat, {40, 30}},
                      EdgeCase{"SinglePixel", Picture::Noise, {1, 1}},
                      EdgeCase{"SingleRow", Picture::Shapes, {257, 1}},
                      EdgeCase{"SingleColumn", Picture::Shapes, {1, 300}},
                      EdgeCase{"TwoColumns", Picture::Noise, {2, 133}},
                      EdgeCase{"TwoRows", Picture::Noise, {133, 2}}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// A comb of faint vertical spines with a faint tooth every third row, strong only at the foot of
// each spine: growth climbs each spine and leaves every tooth waiting, more than the growth stack
// holds, so the rescans from the rows it had to leave behind must find them all. The short comb
// is a single band; the tall one fills the stack both within bands and across them.
TEST(ImgEdgesTest, GrowthBeyondTheStackCap) {
    for (cv::Size size : {cv::Size(3000, 63), cv::Size(600, 600)}) {
        cv::Mat src(size, CV_8UC1, cv::Scalar(0));
        for (int x = 0; x < src.cols; x += 40) {
            cv::line(src, {x + 39, 0}, {x + 39, src.rows - 1}, 40);
            for (int y = 0; y < src.rows; y += 3)
                cv::line(src, {x, y}, {x + 38, y}, 40);
            cv::line(src, {x + 39, src.rows - 10}, {x + 39, src.rows - 1}, 120);
        }
        cv::Mat expected;
        cv::Canny(src, expected, 10, 300, 3, false);
        ASSERT_GT(cv::countNonZero(expected), src.total() / 4); // the teeth are reached
        const int threads = cv::getNumThreads();
        for (int n : {1, threads}) {
            SCOPED_TRACE(std::to_string(size.height) + " rows, " + std::to_string(n) + " threads");
            cv::setNumThreads(n);
            cv::Mat dst;
            ImgProcessor().DetectEdges(src, dst, 10, 300);
            EXPECT_TRUE(SameImage(dst, expected));
        }
        cv::setNumThreads(threads);
    }
}

TEST(ImgEdgesTest, ResultDoesNotDependOnThreads) {
    const cv::Mat src = ShapesImage({800, 600}, 3, 46);
    cv::Mat expected;
    cv::Canny(src, expected, 30, 90, 3, false);
    const int threads = cv::getNumThreads();
    for (int n : {1, 2, 7}) {
        SCOPED_TRACE(n);
        cv::setNumThreads(n);
        cv::Mat image = src.clone();
        ImgProcessor().DetectEdges(image, image, 30, 90);
        EXPECT_TRUE(SameImage(image, expected));
    }
    cv::setNumThreads(threads);
}

TEST(ImgEdgesTest, EmptySourceGivesEmptyResult) {
    for (cv::Size size : {cv::Size(0, 0), cv::Size(5, 0), cv::Size(0, 5)}) {
        SCOPED_TRACE(size);
        const cv::Mat src(size, CV_8UC3);
        cv::Mat dst = RandomImage(3, 3, 1, 47);
        ImgProcessor().DetectEdges(src, dst, 50, 150);
        EXPECT_TRUE(dst.empty());
        EXPECT_EQ(dst.size(), size);
        EXPECT_EQ(dst.type(), CV_8UC1);
    }
}

// What cv::Canny refuses, DetectEdges refuses with the same error.
TEST(ImgEdgesTest, RefusesWhatCannyRefuses) {
    for (int type : {CV_16UC1, CV_32FC3, CV_8SC1}) {
        SCOPED_TRACE(type);
        const cv::Mat src(8, 8, type, cv::Scalar::all(1));
        cv::Mat dst;
        EXPECT_THROW(ImgProcessor().DetectEdges(src, dst, 50, 150), cv::Exception);
    }
}

} // namespace
