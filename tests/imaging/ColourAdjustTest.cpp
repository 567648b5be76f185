// Hue and saturation, white balance and sharpening against formulas written here on their own:
// the matrices built another way, each sample mapped one at a time.

#include "imaging/ImgProcessor.h"
#include "tests/imaging/TestImages.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// Sizes every operation is tried on: 1 x 1, a row, a column, odd, and tall enough for bands.
const std::vector<cv::Size> kSizes{{1, 1}, {17, 1}, {1, 9}, {37, 23}, {150, 300}};

// A picture that is gray in three channels: every operation must keep it gray.
cv::Mat GrayColour(cv::Size size, int seed) {
    cv::Mat gray = RandomImage(size.height, size.width, 1, seed);
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{gray, gray, gray}, colour);
    return colour;
}

// Clamps after dividing, so a sum of 4096 * 300 gives 255 and a negative one gives 0. It rounds
// down by itself; callers add 2048, half of 4096, to round to the nearest level instead.
int Floor4096(long sum) {
    return int(std::clamp(sum >= 0 ? sum / 4096 : -((-sum + 4095) / 4096), 0L, 255L));
}

// Hue turn by Rodrigues' formula about (1, 1, 1) in red-green-blue order, then saturation
// towards luma, then lightness.
cv::Mat HueSaturationReference(const cv::Mat& src, double hue, double sat, double light) {
    const double t = hue * std::numbers::pi / 180, k = 1 / std::sqrt(3.0);
    // Multiplying by this matrix takes the cross product with the unit axis (k, k, k), so its
    // square is the second term the formula needs. At 120 degrees the entry from red to green
    // becomes 0.5 + 0.5 = 1, while the diagonal and the entry from green to red become 0, a pure
    // swap of channels.
    const cv::Matx33d cross(0, -k, k, k, 0, -k, -k, k, 0);
    const cv::Matx33d turn =
        cv::Matx33d::eye() + std::sin(t) * cross + (1 - std::cos(t)) * (cross * cross);
    const double s = sat / 100, l = light / 100;
    cv::Matx33d toward_luma;
    // Each row sums to (1 + s) - s = 1, so equal samples pass through unchanged at any saturation.
    // At s = -1 every row is just the luma weights, which makes the three outputs equal.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            toward_luma(i, j) = (i == j ? 1 + s : 0) - s * (j == 0   ? 0.299
                                                            : j == 1 ? 0.587
                                                                     : 0.114);
    // Lightness squeezes the range towards one end: above 0 the samples shrink and are lifted
    // towards 255, below 0 they shrink towards 0. At either extreme the gain is 0 and hue and
    // saturation no longer matter.
    const double gain = 1 - std::abs(l);
    const cv::Matx33d c = gain * (toward_luma * turn);
    long q[3][3];
    // The coefficients are rounded to 4096ths, and the diagonal takes what is left instead of
    // being rounded itself. So each row sums to exactly the rounded gain; rounding all nine
    // separately could leave the rows with different sums and tint a gray pixel.
    for (int i = 0; i < 3; ++i) {
        long others = 0;
        for (int j = 0; j < 3; ++j)
            if (i != j)
                others += q[i][j] = std::lround(4096 * c(i, j));
        q[i][i] = std::lround(4096 * gain) - others;
    }
    // The lift is rounded to 4096ths before it is multiplied by 255, and 2048 is the rounding
    // half. With lightness 40 a gray 100 gives 2458 * 100 + 1638 * 255 + 2048 = 665538, which is
    // 162 after the division, as 0.6 * 100 + 102 would be.
    const long offset = std::lround(4096 * std::max(l, 0.0)) * 255 + 2048;
    cv::Mat dst(src.size(), src.type());
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x) {
            // A single channel has no hue or saturation, so only gain and lift apply. As each
            // matrix row sums to the same rounded gain, this equals the colour path for a pixel
            // with three equal samples.
            if (src.channels() == 1) {
                dst.at<uchar>(y, x) =
                    uchar(Floor4096(std::lround(4096 * gain) * src.at<uchar>(y, x) + offset));
                continue;
            }
            const cv::Vec3b p = src.at<cv::Vec3b>(y, x);
            // OpenCV stores blue first, but the matrix works on red, green, blue; the 2 - i below
            // turns the order back on writing.
            const long rgb[3] = {p[2], p[1], p[0]};
            for (int i = 0; i < 3; ++i)
                dst.at<cv::Vec3b>(y, x)[2 - i] = uchar(
                    Floor4096(q[i][0] * rgb[0] + q[i][1] * rgb[1] + q[i][2] * rgb[2] + offset));
        }
    return dst;
}

// Gains that keep red x green x blue at 1, red over blue 2^(t / 50), green over the mean of
// the two 2^(-n / 100); blue, green, red.
cv::Vec3d BalanceGains(double temperature, double tint) {
    // With the product of all gains at 1, red times blue is 1 / g, so green over their geometric
    // mean is g to the power 1.5. Tint 100 gives g = 0.63 and a mean of 1.26, a ratio of one half.
    // Temperature 100 with no tint gives blue 0.5, green 1 and red 2.
    const double g = std::pow(4.0, -tint / 100 / 3);
    const double rb = 1 / g, r_over_b = std::pow(2.0, temperature / 50);
    return {std::sqrt(rb / r_over_b), g, std::sqrt(rb * r_over_b)};
}

// Takes three channels only. Gains are rounded to 4096ths before use; at temperature 0 and tint 0
// they are exactly 4096, so each sample comes back unchanged.
cv::Mat BalanceReference(const cv::Mat& src, double temperature, double tint) {
    const cv::Vec3d gains = BalanceGains(temperature, tint);
    cv::Mat dst = src.clone();
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x)
            for (int c = 0; c < 3; ++c)
                dst.at<cv::Vec3b>(y, x)[c] = uchar(
                    Floor4096(std::lround(4096 * gains[c]) * src.at<cv::Vec3b>(y, x)[c] + 2048));
    return dst;
}

// The balance under which blue, green and red means are gray, in tenths within the ranges.
ImgProcessor::Balance NeutralReference(double b, double g, double r) {
    const auto tenths = [](double v) { return std::round(std::clamp(v, -100.0, 100.0) * 10) / 10; };
    // The floor of half a level keeps a channel at 0 out of the logarithm and the division. Such a
    // colour then yields a huge value that the clamp brings to the end of the range.
    b = std::max(b, 0.5), g = std::max(g, 0.5), r = std::max(r, 0.5);
    // This inverts BalanceGains: red over blue has to become b / r, and green over the geometric
    // mean sqrt(r * b) / g. For blue 120, green 140, red 170 that gives a temperature of -25.1 and
    // a tint of -2.9.
    return {tenths(50 * std::log2(b / r)), tenths(100 * std::log2(g / std::sqrt(r * b)))};
}

ImgProcessor::Balance EstimateReference(const cv::Mat& src) {
    // Finds the smallest grid step that leaves about 2^20 samples or fewer. A 1030 by 1100 picture
    // has 1133000 pixels, just over that, so it is read at every second row and column.
    int step = 1;
    while (double(step) * step * (1 << 20) < double(src.total()))
        ++step;
    struct Sample {
        int luma;
        cv::Vec3b p;
    };
    std::vector<Sample> unclipped, all;
    for (int y = 0; y < src.rows; y += step)
        for (int x = 0; x < src.cols; x += step) {
            const cv::Vec3b p = src.at<cv::Vec3b>(y, x);
            // The integer weights add up to 256 and 128 rounds to nearest, so luma stays within 0
            // to 255. The exact integer matters, as the mid-tone bounds are compared with it.
            const Sample s{(77 * p[2] + 150 * p[1] + 29 * p[0] + 128) / 256, p};
            all.push_back(s);
            if (*std::min_element(p.val, p.val + 3) > 0 &&
                *std::max_element(p.val, p.val + 3) < 255)
                unclipped.push_back(s);
        }
    // When every sample has a channel at 0 or 255, all of them are used, so the list is empty only
    // for an empty picture, which this function must not be given.
    std::vector<Sample>& used = unclipped.empty() ? all : unclipped;
    std::sort(used.begin(), used.end(),
              [](const Sample& a, const Sample& b) { return a.luma < b.luma; });
    // The luma of the first sample past 5 % from either end bounds the mid-tones.
    const size_t cut = used.size() / 20;
    // With 100 samples the bounds are the lumas at index 5 and 94; below 20 samples the cut is 0
    // and all count. The loop then selects by luma, not by index, so samples tied with a bound are
    // included, the sort order among ties has no effect, and n is at least 1.
    const int lo = used[cut].luma, hi = used[used.size() - 1 - cut].luma;
    cv::Vec3d sum;
    int n = 0;
    for (const Sample& s : used)
        if (s.luma >= lo && s.luma <= hi) {
            sum += cv::Vec3d(s.p[0], s.p[1], s.p[2]);
            ++n;
        }
    return NeutralReference(sum[0] / n, sum[1] / n, sum[2] / n);
}

// The flat loop over the data needs src to be continuous, so a view has to be cloned before it is
// passed in. The empty kernel size makes OpenCV derive the kernel from the radius, used as sigma.
cv::Mat SharpenReference(const cv::Mat& src, int amount, double radius, int threshold) {
    cv::Mat blurred;
    cv::GaussianBlur(src, blurred, cv::Size(0, 0), radius, radius, cv::BORDER_DEFAULT);
    // The amount is a percentage: 100 becomes 4096, adding the full difference from the blur once,
    // and 37 becomes 1516.
    const long a = std::lround(amount * 40.96);
    cv::Mat dst = src.clone();
    for (size_t i = 0; i < src.total() * src.channels(); ++i) {
        const int v = src.data[i], d = v - blurred.data[i];
        // The threshold is inclusive, so 0 lets every sample through; one with no difference from
        // the blur still comes out as it was.
        if (std::abs(d) >= threshold)
            dst.data[i] = uchar(Floor4096(4096L * v + a * d + 2048));
    }
    return dst;
}

struct HueCase {
    double hue, sat, light;
};

class HueSaturationTest : public ::testing::TestWithParam<HueCase> {};

TEST_P(HueSaturationTest, MatchesReferenceOnEverySizeInPlaceToo) {
    const HueCase c = GetParam();
    ImgProcessor ip;
    for (const cv::Size size : kSizes)
        for (const int channels : {1, 3}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                         std::to_string(channels));
            const cv::Mat src = RandomImage(size.height, size.width, channels, 31);
            const cv::Mat expected = HueSaturationReference(src, c.hue, c.sat, c.light);
            cv::Mat dst;
            ip.AdjustHueSaturation(src, dst, c.hue, c.sat, c.light);
            EXPECT_TRUE(SameImage(dst, expected));
            // Source and destination are one buffer here, so an implementation that overwrites
            // samples it still has to read would fail against the result worked out from the
            // untouched copy.
            cv::Mat same = src.clone();
            ip.AdjustHueSaturation(same, same, c.hue, c.sat, c.light);
            EXPECT_TRUE(SameImage(same, expected));
            // Gray in three channels stays gray, and equals the one-channel result.
            const cv::Mat gray = GrayColour(size, 5);
            ip.AdjustHueSaturation(gray, dst, c.hue, c.sat, c.light);
            cv::Mat one, one_result;
            cv::extractChannel(gray, one, 0);
            ip.AdjustHueSaturation(one, one_result, c.hue, c.sat, c.light);
            for (int ch = 0; ch < 3; ++ch) {
                cv::Mat plane;
                cv::extractChannel(dst, plane, ch);
                EXPECT_TRUE(SameImage(plane, one_result));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Settings, HueSaturationTest,
                         ::testing::Values(HueCase{0, 0, 0}, HueCase{30, 0, 0}, HueCase{-45, 20, 0},
                                           HueCase{120, 0, 0}, HueCase{180, 100, 0},
                                           HueCase{-180, -30, 15}, HueCase{77, -100, 0},
                                           HueCase{10, 50, 40}, HueCase{-90, 0, -60},
                                           HueCase{0, 0, 100}, HueCase{0, 0, -100}));

// A plain TEST, so it does not use the fixture or its parameters. These checks rest on known
// outcomes, not on the reference, and would catch an error shared by both.
TEST(HueSaturationTest, NamedSettings) {
    ImgProcessor ip;
    const cv::Mat src = RandomImage(9, 11, 3, 8);
    cv::Mat dst;
    ip.AdjustHueSaturation(src, dst, 0, 0, 0);
    EXPECT_TRUE(SameImage(dst, src));
    // A third of a turn takes red to green, green to blue and blue to red.
    ip.AdjustHueSaturation(src, dst, 120, 0, 0);
    // Planes are in blue, green, red order, so out[1] against in[2] is red arriving in green. The
    // match can be exact because at 120 degrees the rounded coefficients are whole 0s and 4096s.
    std::vector<cv::Mat> in, out;
    cv::split(src, in);
    cv::split(dst, out);
    EXPECT_TRUE(SameImage(out[1], in[2]));
    EXPECT_TRUE(SameImage(out[0], in[1]));
    EXPECT_TRUE(SameImage(out[2], in[0]));
    ip.AdjustHueSaturation(src, dst, 0, 0, 100);
    EXPECT_EQ(cv::countNonZero(dst.reshape(1) != 255), 0);
    ip.AdjustHueSaturation(src, dst, 50, 30, -100);
    EXPECT_EQ(cv::countNonZero(dst.reshape(1)), 0);
    // No saturation: three equal samples, within a step of the library's luma.
    ip.AdjustHueSaturation(src, dst, 0, -100, 0);
    cv::Mat luma;
    cv::cvtColor(src, luma, cv::COLOR_BGR2GRAY);
    cv::split(dst, out);
    EXPECT_TRUE(SameImage(out[0], out[1]));
    EXPECT_TRUE(SameImage(out[0], out[2]));
    EXPECT_LE(cv::norm(out[0], luma, cv::NORM_INF), 1);
}

TEST(WhiteBalanceTest, MatchesReference) {
    ImgProcessor ip;
    for (const cv::Size size : kSizes)
        for (const ImgProcessor::Balance b :
             {ImgProcessor::Balance{0, 0}, {25.5, 0}, {-100, 40}, {100, -100}, {-3.7, 100}}) {
            SCOPED_TRACE(std::to_string(size.width) + " " + std::to_string(b.temperature) + " " +
                         std::to_string(b.tint));
            const cv::Mat src = RandomImage(size.height, size.width, 3, 12);
            const cv::Mat expected = BalanceReference(src, b.temperature, b.tint);
            cv::Mat dst;
            ip.BalanceWhite(src, dst, b);
            EXPECT_TRUE(SameImage(dst, expected));
            cv::Mat same = src.clone();
            ip.BalanceWhite(same, same, b);
            EXPECT_TRUE(SameImage(same, expected));
        }
    // Past the ranges the gains stop growing; one channel is left as it is.
    const cv::Mat src = RandomImage(5, 5, 3, 1);
    cv::Mat far, edge;
    ip.BalanceWhite(src, far, {400, -300});
    ip.BalanceWhite(src, edge, {100, -100});
    EXPECT_TRUE(SameImage(far, edge));
    const cv::Mat gray = RandomImage(5, 5, 1, 1);
    cv::Mat gray_dst;
    ip.BalanceWhite(gray, gray_dst, {50, 50});
    EXPECT_TRUE(SameImage(gray_dst, gray));
}

TEST(WhiteBalanceTest, PickedPointBecomesNeutral) {
    ImgProcessor ip;
    struct PickCase {
        cv::Vec3b colour;
        bool neutral; // false: beyond what the ranges can undo
    };
    for (const PickCase& c : {PickCase{{120, 140, 170}, true}, PickCase{{200, 180, 90}, true},
                              PickCase{{60, 90, 60}, true}, PickCase{{128, 128, 128}, true},
                              PickCase{{0, 0, 255}, false}}) {
        SCOPED_TRACE(std::to_string(c.colour[0]) + "," + std::to_string(c.colour[1]) + "," +
                     std::to_string(c.colour[2]));
        cv::Mat src = RandomImage(20, 30, 3, 4);
        // The patch spans 3 pixels each way around the picked point (13, 8). A sampling square
        // reaching further would take in random neighbours and miss the expected balance.
        src(cv::Rect(10, 5, 7, 7)).setTo(c.colour);
        const ImgProcessor::Balance b = ip.NeutralBalance(src, {13, 8});
        const ImgProcessor::Balance expected =
            NeutralReference(c.colour[0], c.colour[1], c.colour[2]);
        // Exact comparison of doubles works because both sides are rounded to tenths.
        EXPECT_EQ(b.temperature, expected.temperature);
        EXPECT_EQ(b.tint, expected.tint);
        cv::Mat dst;
        ip.BalanceWhite(src, dst, b);
        const cv::Vec3b p = dst.at<cv::Vec3b>(8, 13);
        const int spread =
            *std::max_element(p.val, p.val + 3) - *std::min_element(p.val, p.val + 3);
        // Tenths and whole levels leave at most one level of spread. For pure red both settings
        // stop at -100, where the red gain is about 0.397: 255 becomes 101 while blue and green
        // stay 0, just over the limit.
        if (c.neutral)
            EXPECT_LE(spread, 1);
        else
            EXPECT_GT(spread, 100);
    }
    // The square is clipped at the corners; a point outside gives no change.
    const cv::Mat src = RandomImage(3, 3, 3, 9);
    // The expected mean covers the whole 3 by 3 picture, so the square has to reach at least 2
    // pixels from its centre.
    const cv::Scalar mean = cv::mean(src(cv::Rect(0, 0, 3, 3)));
    const ImgProcessor::Balance corner = ip.NeutralBalance(src, {0, 0});
    const ImgProcessor::Balance expected = NeutralReference(mean[0], mean[1], mean[2]);
    EXPECT_EQ(corner.temperature, expected.temperature);
    EXPECT_EQ(corner.tint, expected.tint);
    const ImgProcessor::Balance outside = ip.NeutralBalance(src, {-10, 1});
    EXPECT_EQ(outside.temperature, 0);
    EXPECT_EQ(outside.tint, 0);
}

TEST(WhiteBalanceTest, AutoMatchesGrayWorldOnMidTones) {
    ImgProcessor ip;
    // A warm cast, clipped highlights and deep shadows that must not sway the estimate.
    cv::Mat cast = RandomImage(60, 80, 3, 21);
    // The factors are blue, green, red. The white and the red band below each have a channel at 0
    // or 255 and are left out as clipped; the near-black one is not, but adds so little to the
    // sums that their ratios hardly move.
    cv::multiply(cast, cv::Scalar(0.6, 0.8, 1.0), cast);
    cast(cv::Rect(0, 0, 80, 10)).setTo(cv::Scalar(255, 255, 255));
    cast(cv::Rect(0, 10, 80, 5)).setTo(cv::Scalar(0, 40, 255));
    cast(cv::Rect(0, 50, 80, 10)).setTo(cv::Scalar(3, 1, 2));
    cv::Mat clipped(4, 4, CV_8UC3, cv::Scalar(255, 0, 255));
    struct AutoCase {
        std::string name;
        cv::Mat image;
    };
    for (const AutoCase& c :
         {AutoCase{"random", RandomImage(37, 23, 3, 2)}, AutoCase{"cast", cast},
          AutoCase{"gray", GrayColour({40, 30}, 3)},
          AutoCase{"one pixel", cv::Mat(1, 1, CV_8UC3, cv::Scalar(90, 120, 160))},
          AutoCase{"all clipped", clipped},
          AutoCase{"grid of two", RandomImage(1030, 1100, 3, 6)}}) {
        SCOPED_TRACE(c.name);
        const ImgProcessor::Balance expected = EstimateReference(c.image);
        const ImgProcessor::Balance b = ip.EstimateWhiteBalance(c.image);
        EXPECT_EQ(b.temperature, expected.temperature);
        EXPECT_EQ(b.tint, expected.tint);
        cv::Mat dst;
        ip.AutoWhiteBalance(c.image, dst);
        EXPECT_TRUE(SameImage(dst, BalanceReference(c.image, expected.temperature, expected.tint)));
        // Equal channel means give a temperature and tint of 0, hence gains of exactly 1.
        if (c.name == "gray") {
            EXPECT_TRUE(SameImage(dst, c.image));
        }
    }
    // The cast is mostly undone: the spread of the mid-tones' means shrinks at least fivefold.
    cv::Mat dst;
    ip.AutoWhiteBalance(cast, dst);
    // Rows 15 to 49 are the part that none of the three painted bands covers.
    const cv::Rect mid(0, 15, 80, 35);
    const cv::Scalar before = cv::mean(cast(mid)), after = cv::mean(dst(mid));
    EXPECT_LT(std::abs(after[0] - after[2]) * 5, std::abs(before[0] - before[2]));
}

struct SharpenCase {
    int amount;
    double radius;
    int threshold;
};

class SharpenTest : public ::testing::TestWithParam<SharpenCase> {};

TEST_P(SharpenTest, MatchesReferenceOnEverySizeInPlaceToo) {
    const SharpenCase c = GetParam();
    ImgProcessor ip;
    for (const cv::Size size : kSizes)
        for (const int channels : {1, 3}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                         std::to_string(channels));
            const cv::Mat src = RandomImage(size.height, size.width, channels, 77);
            const cv::Mat expected = SharpenReference(src, c.amount, c.radius, c.threshold);
            cv::Mat dst;
            ip.SharpenImage(src, dst, c.amount, c.radius, c.threshold);
            EXPECT_TRUE(SameImage(dst, expected));
            cv::Mat same = src.clone();
            ip.SharpenImage(same, same, c.amount, c.radius, c.threshold);
            EXPECT_TRUE(SameImage(same, expected));
            // A view is sharpened as the image it is.
            const cv::Mat whole = RandomImage(size.height + 8, size.width + 6, channels, 78);
            cv::Mat in_place = whole.clone();
            cv::Mat part = in_place(cv::Rect(3, 4, size.width, size.height));
            // OpenCV's blur reads real pixels beyond a view's edge unless told to isolate it.
            // Cloning the part first removes those neighbours, so the reference mirrors at the
            // view's own border, and the call on the view has to do the same.
            const cv::Mat view_expected =
                SharpenReference(part.clone(), c.amount, c.radius, c.threshold);
            ip.SharpenImage(part, part, c.amount, c.radius, c.threshold);
            EXPECT_TRUE(SameImage(part, view_expected));
        }
}

// Amount 0 has to return the source. Radius 40 blurs far past the edges of the smaller pictures,
// so there the border handling decides the result.
INSTANTIATE_TEST_SUITE_P(Settings, SharpenTest,
                         ::testing::Values(SharpenCase{0, 1, 0}, SharpenCase{100, 1, 0},
                                           SharpenCase{500, 0.1, 0}, SharpenCase{250, 2.5, 10},
                                           SharpenCase{37, 5, 255}, SharpenCase{500, 40, 3}));

TEST(SharpenTest, GrayPictureAndFlatAreasStay) {
    ImgProcessor ip;
    const cv::Mat flat(40, 30, CV_8UC3, cv::Scalar(10, 128, 250));
    cv::Mat dst;
    ip.SharpenImage(flat, dst, 500, 3, 0);
    EXPECT_TRUE(SameImage(dst, flat));
    // An edge gets its over- and undershoot.
    cv::Mat edge(1, 20, CV_8U, cv::Scalar(100));
    edge.colRange(10, 20).setTo(150);
    ip.SharpenImage(edge, dst, 100, 1, 0);
    EXPECT_LT(dst.at<uchar>(0, 9), 100);
    EXPECT_GT(dst.at<uchar>(0, 10), 150);
    EXPECT_EQ(dst.at<uchar>(0, 0), 100);
}

} // namespace
