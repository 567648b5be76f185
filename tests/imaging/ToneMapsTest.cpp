// Auto Levels, Levels and Curves against formulas written out per sample, and the table lookup
// behind them against a plain loop.

#include "imaging/Histogram.h"
#include "imaging/ImgProcessor.h"
#include "tests/imaging/TestImages.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Nearest integer, ties to even, then into 0..255.
int Round8(double v) {
    // Rounding comes first, by nearbyint in its default mode: 2.5 gives 2 and 3.5 gives 4. The
    // clamp then keeps the result within a byte, so the cast to uchar in PerSample can't wrap.
    return int(std::clamp(std::nearbyint(v), 0.0, 255.0));
}

// Each sample of `src` through f(value, channel).
cv::Mat PerSample(const cv::Mat& src, const std::function<int(int, int)>& f) {
    // The clone gives the result its own pixels, so the caller's picture is still intact for the
    // runs compared with it.
    cv::Mat out = src.clone();
    const int cn = src.channels();
    // The inner loop counts samples, not pixels, which makes x % cn the channel: in a colour row,
    // x = 7 is channel 1 of pixel 2.
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols * cn; ++x)
            out.ptr<uchar>(y)[x] = uchar(f(src.ptr<uchar>(y)[x], x % cn));
    return out;
}

cv::Mat LowContrast(int rows, int cols, int channels, int low, int high, int seed) {
    cv::Mat image(rows, cols, CV_8UC(channels));
    cv::RNG rng(seed);
    // The upper bound of a uniform fill is exclusive, hence the + 1: low 90 and high 160 draw from
    // 90 to 160 inclusive.
    rng.fill(image, cv::RNG::UNIFORM, low, high + 1);
    return image;
}

// Copying a Picture copies only the Mat header, so the pixels stay shared; a test that writes in
// place has to clone them first.
struct Picture {
    const char* name;
    cv::Mat image;
};

// Built afresh on each call but from fixed seeds, so the pixels are the same every time. The flat
// and 1x1 pictures have a single value per channel, the case where a stretch has no range to
// divide by.
std::vector<Picture> Pictures() {
    return {
        {"gray", RandomImage(37, 53, 1, 1)},
        {"colour", RandomImage(29, 71, 3, 2)},
        {"1x1 gray", cv::Mat(1, 1, CV_8UC1, cv::Scalar(90))},
        {"1x1 colour", cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 200, 77))},
        {"flat gray", cv::Mat(8, 9, CV_8UC1, cv::Scalar(128))},
        {"low-contrast colour", LowContrast(60, 50, 3, 90, 160, 3)},
        {"low-contrast gray", LowContrast(40, 41, 1, 30, 70, 4)},
        // Past 1000 samples a channel clips some at either end.
        {"large colour", RandomImage(120, 150, 3, 5)},
    };
}

// The stretch: the new black is the (N/1000)-th smallest sample, the new white the
// (N/1000)-th largest, counted from 0.
cv::Mat ReferenceAutoLevels(const cv::Mat& src) {
    // Each channel is sorted and stretched by itself, so the three channels of a colour picture
    // can get different black and white points.
    const int cn = src.channels();
    std::vector<int> low(cn), high(cn);
    for (int c = 0; c < cn; ++c) {
        std::vector<int> samples;
        for (int y = 0; y < src.rows; ++y)
            for (int x = 0; x < src.cols; ++x)
                samples.push_back(src.ptr<uchar>(y)[x * cn + c]);
        std::sort(samples.begin(), samples.end());
        // Integer division, so a channel of fewer than 1000 samples clips nothing and uses its
        // true minimum and maximum. The 120 x 150 picture has 18000 samples per channel and clips
        // 18: low is samples[18] and high is samples[17981].
        const std::size_t clip = samples.size() / 1000;
        low[c] = samples[clip];
        high[c] = samples[samples.size() - 1 - clip];
    }
    return PerSample(src, [&](int v, int c) {
        // With both ends on one value the stretch would divide by zero, so the channel is left as
        // it is.
        if (high[c] == low[c])
            return v;
        // Clipped samples fall outside 0..255 here and Round8 brings them back. With low 90 and
        // high 160, a sample of 125 gives 35 * 255 / 70 = 127.5, a tie that goes to 128.
        return Round8((v - low[c]) * 255.0 / (high[c] - low[c]));
    });
}

int ReferenceLevel(const Levels& l, int v) {
    // White is kept at least one above black so the division below has a range. Black and white
    // both at 100 become 100 and 101: samples up to 100 get the output black, the others the
    // output white.
    const int white = std::max(l.white, l.black + 1);
    double t = double(v - l.black) / (white - l.black);
    // Limited before the power is taken, since a negative base with a fractional exponent gives
    // NaN.
    t = std::min(1.0, std::max(0.0, t));
    // The exponent is the inverse of gamma, so a gamma above 1 brightens: t = 0.25 at gamma 2
    // becomes 0.5. An output black above the output white simply reverses the result.
    return Round8(l.out_black + std::pow(t, 1.0 / l.gamma) * (l.out_white - l.out_black));
}

cv::Mat ReferenceLevels(const cv::Mat& src, const LevelsSettings& s) {
    return PerSample(src, [&](int v, int c) {
        // The shared level is applied and rounded to a whole sample before the channel's own level
        // sees it; one rounding at the end could differ by a step. Entry 0 is the shared one and
        // channel c uses entry c + 1, while a gray picture uses entry 0 alone.
        const int shared = ReferenceLevel(s.levels[0], v);
        return src.channels() == 1 ? shared : ReferenceLevel(s.levels[c + 1], shared);
    });
}

// Monotone piecewise cubic Hermite through the points, tangents after Fritsch and Carlson:
// the mean of the neighbouring slopes (0 at a local extreme, one-sided at the ends), scaled
// back onto the circle of radius 3 where they would overshoot.
double ReferenceCurveAt(const Curve& p, double x) {
    // Needs at least two points with strictly increasing x, or the slopes below would read past
    // the end or divide by zero.
    const int n = int(p.size());
    auto slope = [&](int k) { return double(p[k + 1].y - p[k].y) / (p[k + 1].x - p[k].x); };
    std::vector<double> m(n);
    for (int k = 0; k < n; ++k) {
        if (k == 0)
            m[k] = slope(0);
        else if (k == n - 1)
            m[k] = slope(n - 2);
        else if (slope(k - 1) * slope(k) <= 0)
            m[k] = 0;
        else
            m[k] = (slope(k - 1) + slope(k)) / 2;
    }
    // Runs only once all tangents are set, and from left to right: the tangent scaled at the end
    // of one segment is what the next segment starts from, so another order could give other
    // values.
    for (int k = 0; k + 1 < n; ++k) {
        const double d = slope(k);
        // A level segment gets level tangents at both ends, so the curve can't bulge between two
        // equal points; it also avoids the division by d.
        if (d == 0) {
            m[k] = m[k + 1] = 0;
        } else {
            const double a = m[k] / d, b = m[k + 1] / d;
            // a and b are the tangents measured in slopes of the segment. For a = 4 and b = 3 the
            // length is 5, so they shrink to 2.4 and 1.8, keeping their ratio.
            if (a * a + b * b > 9) {
                m[k] = 3 * a * d / std::hypot(a, b);
                m[k + 1] = 3 * b * d / std::hypot(a, b);
            }
        }
    }
    // An x lying on an inner point stays in the segment to its left, where t is 1, and the limit n
    // - 2 keeps k on the last segment.
    int k = 0;
    while (k < n - 2 && x > p[k + 1].x)
        ++k;
    const double h = p[k + 1].x - p[k].x;
    const double t = (x - p[k].x) / h;
    // At t = 0 only h00 is 1 and at t = 1 only h01 is, the rest being 0, which is why the curve
    // meets its points exactly.
    const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t);
    const double h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
    return h00 * p[k].y + h10 * h * m[k] + h01 * p[k + 1].y + h11 * h * m[k + 1];
}

cv::Mat ReferenceCurves(const cv::Mat& src, const CurvesSettings& s) {
    return PerSample(src, [&](int v, int c) {
        // Like the levels, the shared curve is rounded before the channel's curve is read at that
        // whole value.
        const int shared = Round8(ReferenceCurveAt(s.curves[0], v));
        return src.channels() == 1 ? shared : Round8(ReferenceCurveAt(s.curves[c + 1], shared));
    });
}

// One adjustment in two forms: `run` takes the processor, the source and the destination, and
// `reference` computes the expected picture from the source alone.
struct Setting {
    const char* name;
    std::function<void(ImgProcessor&, const cv::Mat&, cv::Mat&)> run;
    std::function<cv::Mat(const cv::Mat&)> reference;
};

Setting LevelsCase(const char* name, LevelsSettings s) {
    // Both lambdas hold their own copy of the settings, because they are called after this
    // function has returned.
    return {name, [s](ImgProcessor& p, const cv::Mat& a, cv::Mat& b) { p.AdjustLevels(a, b, s); },
            [s](const cv::Mat& m) { return ReferenceLevels(m, s); }};
}

Setting CurvesCase(const char* name, CurvesSettings s) {
    return {name, [s](ImgProcessor& p, const cv::Mat& a, cv::Mat& b) { p.AdjustCurves(a, b, s); },
            [s](const cv::Mat& m) { return ReferenceCurves(m, s); }};
}

LevelsSettings SharedLevels(Levels l) {
    LevelsSettings s;
    s.levels[0] = l;
    return s;
}

CurvesSettings SharedCurve(Curve c) {
    CurvesSettings s;
    s.curves[0] = std::move(c);
    return s;
}

// Entries not assigned here keep their defaults, so the per-channel cases also mix adjusted
// channels with untouched ones.
std::vector<Setting> Settings() {
    LevelsSettings per_channel;
    per_channel.levels[0] = {10, 240, 1.3, 0, 255};
    per_channel.levels[1] = {0, 200, 0.5, 20, 255};
    per_channel.levels[3] = {50, 51, 1.0, 255, 0}; // a step, and the output reversed
    CurvesSettings curves;
    curves.curves[0] = {{0, 0}, {64, 90}, {192, 200}, {255, 255}};
    curves.curves[2] = {{0, 255}, {128, 40}, {255, 0}};
    curves.curves[3] = {{0, 30}, {100, 30}, {101, 250}, {255, 250}}; // flat, steep, flat
    return {
        {"AutoLevels", [](ImgProcessor& p, const cv::Mat& a, cv::Mat& b) { p.AutoLevels(a, b); },
         ReferenceAutoLevels},
        LevelsCase("LevelsNeutral", LevelsSettings{}),
        LevelsCase("LevelsGammaLow", SharedLevels({0, 255, 0.1, 0, 255})),
        LevelsCase("LevelsGammaHigh", SharedLevels({0, 255, 10.0, 0, 255})),
        LevelsCase("LevelsPoints", SharedLevels({40, 180, 1.0, 0, 255})),
        LevelsCase("LevelsOutput", SharedLevels({0, 255, 1.0, 30, 220})),
        LevelsCase("LevelsBlackAtWhite", SharedLevels({100, 100, 2.0, 0, 255})),
        LevelsCase("LevelsPerChannel", per_channel),
        CurvesCase("CurvesStraight", CurvesSettings{}),
        CurvesCase("CurvesS", SharedCurve({{0, 0}, {64, 40}, {192, 215}, {255, 255}})),
        CurvesCase("CurvesEndsMoved", SharedCurve({{0, 60}, {255, 190}})),
        CurvesCase("CurvesNotMonotone", SharedCurve({{0, 0}, {80, 200}, {160, 50}, {255, 255}})),
        CurvesCase("CurvesPerChannel", curves),
    };
}

} // namespace

TEST(ToneMapsTest, ExactAgainstTheFormulaInPlaceAndApart) {
    for (const Setting& s : Settings())
        for (const Picture& p : Pictures()) {
            SCOPED_TRACE(std::string(s.name) + " on " + p.name);
            const cv::Mat expected = s.reference(p.image);
            // One processor serves the run apart, the run in place and the map, so a result left
            // over from an earlier call would show up as a difference.
            ImgProcessor processor;
            cv::Mat out;
            s.run(processor, p.image, out);
            EXPECT_TRUE(SameImage(out, expected));
            cv::Mat in_place = p.image.clone();
            s.run(processor, in_place, in_place);
            EXPECT_TRUE(SameImage(in_place, expected));
            // Per sample: the counts of the result follow from the source's through the map.
            const cv::Mat map = SampleMapOf(p.image, [&](const cv::Mat& a, cv::Mat& b) {
                cv::Mat ramp_out;
                s.run(processor, a, ramp_out);
                b = ramp_out;
            });
            if (std::string(s.name) != "AutoLevels") { // its map comes from the picture
                // Source values that the map sends to the same result have their counts added
                // together, which must equal counting the expected picture directly.
                EXPECT_EQ(MapSampleCounts(CountSamples(p.image), map).bins,
                          CountSamples(expected).bins);
            }
        }
}

TEST(ToneMapsTest, AutoLevelsSpansTheRangeOfALowContrastPicture) {
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        // Each channel has 60000 samples over 41 values, about 1460 of each, while only 60 are
        // clipped at either end. The black and white points therefore stay at 100 and 140, which
        // map to 0 and 255 exactly.
        const cv::Mat image = LowContrast(200, 300, channels, 100, 140, 9);
        cv::Mat out;
        ImgProcessor().AutoLevels(image, out);
        std::vector<cv::Mat> planes;
        cv::split(out, planes);
        for (const cv::Mat& plane : planes) {
            double low = 0, high = 0;
            cv::minMaxLoc(plane, &low, &high);
            EXPECT_EQ(low, 0);
            EXPECT_EQ(high, 255);
        }
    }
}

TEST(ToneMapsTest, CurvesPassThroughTheirPoints) {
    // The points only rise, with a steep stretch (170 over 60) right before a step of one, where
    // careless tangents would overshoot and make the table fall.
    const Curve curve = {{0, 10}, {30, 30}, {90, 200}, {91, 201}, {255, 240}};
    const ToneTable table = CurveTable(curve);
    for (const CurvePoint& p : curve)
        EXPECT_EQ(table[p.x], p.y) << p.x;
    for (int v = 1; v < 256; ++v)
        EXPECT_GE(table[v], table[v - 1]) << v;
}

// The lookup in vectors takes its tables from three interleaved channels; rows of every length
// around its 64-byte steps and a view into a wider picture catch a channel taken for another.
TEST(ToneMapsTest, MapSamplesMatchesAPlainLookUp) {
    // Laid out as 256 pixels of three samples: the result for value v in channel c is at v * 3 +
    // c, so value 200 in channel 2 reads entry 602.
    cv::Mat map(1, 256, CV_8UC3);
    cv::RNG(7).fill(map, cv::RNG::UNIFORM, 0, 256);
    cv::Mat shared(1, 256, CV_8UC1);
    cv::RNG(8).fill(shared, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat wide = RandomImage(9, 400, 3, 11);
    // The view's rows hold 393 bytes but lie 1200 bytes apart, so code that treats the picture as
    // one continuous run reads the wrong samples.
    std::vector<cv::Mat> sources = {wide(cv::Rect(3, 1, 131, 7))};
    // Widths are in pixels: 21 and 22 make colour rows of 63 and 66 bytes, on either side of one
    // step, while 63, 64 and 65 do the same for single-channel rows.
    for (int cols : {1, 2, 21, 22, 63, 64, 65, 127, 128, 129, 200})
        sources.push_back(RandomImage(3, cols, 3, cols));
    for (const cv::Mat& src : sources)
        for (int channels : {1, 3}) {
            SCOPED_TRACE(std::to_string(src.cols) + " wide, channels " + std::to_string(channels));
            // Reshaping to one channel makes the row three times as wide; cutting it back to
            // src.cols makes the width equal to the number of bytes looked up.
            const cv::Mat input = channels == 3 ? src : src.reshape(1).colRange(0, src.cols);
            const cv::Mat& table = channels == 3 ? map : shared;
            const cv::Mat expected = PerSample(
                input, [&](int v, int c) { return table.ptr<uchar>()[v * channels + c]; });
            cv::Mat out;
            ImgProcessor().MapSamples(input, out, table);
            EXPECT_TRUE(SameImage(out, expected));
        }
    // Three equal tables go the way of one.
    cv::Mat same;
    cv::merge(std::vector<cv::Mat>{shared, shared, shared}, same);
    cv::Mat out;
    ImgProcessor().MapSamples(wide, out, same);
    EXPECT_TRUE(SameImage(out, PerSample(wide, [&](int v, int) { return shared.at<uchar>(v); })));
}
