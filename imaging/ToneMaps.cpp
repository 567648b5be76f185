/*
 * Turns tone settings, or an image's own histogram, into 256-entry lookup tables, so the
 * arithmetic runs once per sample value and not per pixel. Input points out of range or order are
 * repaired before a table is computed. The tables become a one-row map with the image's channel
 * count, which MapSamples applies. An image without one or three channels leaves the destination
 * as it was.
 */
#include "imaging/ToneMaps.h"
#include "imaging/Histogram.h"
#include "imaging/ImgProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include <opencv2/core.hpp>

namespace {

unsigned char Rounded(double v) {
    return cv::saturate_cast<unsigned char>(v);
}

// The curve's points in rising x with its ends at 0 and 255: a point left out of range is
// clamped, and of points with one x the last is kept.
Curve Tidy(Curve curve) {
    // Clamping comes before the sort because it can create duplicates: points at x 255 and 300
    // both land on 255, and the later one wins.
    for (CurvePoint& p : curve) {
        p.x = std::clamp(p.x, 0, 255);
        p.y = std::clamp(p.y, 0, 255);
    }
    // In order of x, and of the points' places for one x: a stable sort, without the
    // temporary buffer of std::stable_sort.
    std::vector<std::size_t> order(curve.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return curve[a].x != curve[b].x ? curve[a].x < curve[b].x : a < b;
    });
    Curve tidy;
    for (const std::size_t i : order) {
        const CurvePoint& p = curve[i];
        if (!tidy.empty() && tidy.back().x == p.x)
            tidy.back() = p;
        else
            tidy.push_back(p);
    }
    // An empty curve becomes the straight line, and a lone point at (100, 50) a level line at 50.
    // At least two points come out, which CurveTable needs for its secants.
    if (tidy.empty() || tidy.front().x != 0)
        tidy.insert(tidy.begin(), {0, tidy.empty() ? 0 : tidy.front().y});
    if (tidy.back().x != 255)
        tidy.push_back({255, tidy.size() == 1 ? 255 : tidy.back().y});
    return tidy;
}

} // namespace

ToneTable LevelsTable(const Levels& l) {
    // Black stops at 254 to leave room for white above it, so the division below is never by zero.
    const int black = std::clamp(l.black, 0, 254);
    const int white = std::clamp(l.white, black + 1, 255);
    const double gamma = std::clamp(l.gamma, 0.01, 100.0);
    ToneTable table;
    for (int v = 0; v < 256; ++v) {
        const double t = std::clamp(double(v - black) / double(white - black), 0.0, 1.0);
        table[v] = Rounded(l.out_black + (l.out_white - l.out_black) * std::pow(t, 1.0 / gamma));
    }
    return table;
}

ToneTable CurveTable(const Curve& points) {
    const Curve p = Tidy(points);
    const std::size_t n = p.size();
    // Secants, then tangents that keep each piece within its end values.
    std::vector<double> h(n - 1), d(n - 1), m(n);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = p[k + 1].x - p[k].x;
        d[k] = (p[k + 1].y - p[k].y) / h[k];
    }
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    // Where the slope changes sign or is zero the tangent is level, so the curve does not
    // overshoot a peak or dip.
    for (std::size_t k = 1; k + 1 < n; ++k)
        m[k] = d[k - 1] * d[k] > 0 ? (d[k - 1] + d[k]) / 2 : 0.0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (d[k] == 0) {
            m[k] = m[k + 1] = 0;
            continue;
        }
        const double a = m[k] / d[k], b = m[k + 1] / d[k];
        const double r = a * a + b * b;
        // Tangents too steep for their secant are shrunk onto a circle of radius 3, which keeps
        // the piece monotone. With d = 0.1 and tangents 0.1 and 5.05, a = 1 and b = 50.5, so they
        // become about 0.006 and 0.3.
        if (r > 9) {
            const double tau = 3 / std::sqrt(r);
            m[k] = tau * a * d[k];
            m[k + 1] = tau * b * d[k];
        }
    }
    ToneTable table;
    std::size_t k = 0;
    for (int x = 0; x < 256; ++x) {
        // The piece only moves forward as x rises; an x on an inner point still belongs to the
        // piece ending there, with t = 1.
        while (k + 2 < n && x > p[k + 1].x)
            ++k;
        const double t = (x - p[k].x) / h[k];
        const double t2 = t * t, t3 = t2 * t;
        const double y = (2 * t3 - 3 * t2 + 1) * p[k].y + (t3 - 2 * t2 + t) * h[k] * m[k] +
                         (-2 * t3 + 3 * t2) * p[k + 1].y + (t3 - t2) * h[k] * m[k + 1];
        table[x] = Rounded(y);
    }
    return table;
}

cv::Mat ComposedMap(const std::array<ToneTable, 4>& tables, int channels) {
    cv::Mat map(1, 256, CV_8UC(channels));
    uchar* out = map.ptr<uchar>();
    for (int v = 0; v < 256; ++v) {
        // The shared table runs first and its result indexes the channel's own table, so the order
        // matters.
        const uchar shared = tables[0][v];
        for (int c = 0; c < channels; ++c)
            out[v * channels + c] = channels == 1 ? shared : tables[c + 1][shared];
    }
    return map;
}

cv::Mat AutoLevelsMap(const cv::Mat& src) {
    const int channels = src.channels();
    cv::Mat map(1, 256, CV_8UC(channels));
    const SampleCounts counted = CountSamples(src);
    const auto& counts = counted.bins;
    const std::int64_t total = std::int64_t(src.total());
    const std::int64_t clip = total / 1000; // samples allowed past either end
    uchar* out = map.ptr<uchar>();
    for (int c = 0; c < channels; ++c) {
        int low = 0, high = 255;
        // Whole bins are passed while their running sum stays within clip. With 10000 pixels clip
        // is 10, and bins of 4, 5 and 3 samples stop low at 2, since 12 exceeds it.
        for (std::int64_t below = 0; low < 255 && below + counts[c][low] <= clip; ++low)
            below += counts[c][low];
        for (std::int64_t above = 0; high > 0 && above + counts[c][high] <= clip; --high)
            above += counts[c][high];
        // When the ends meet or cross there is no range to stretch, and the channel maps to
        // itself.
        for (int v = 0; v < 256; ++v)
            out[v * channels + c] =
                high <= low ? uchar(v) : Rounded(255.0 * (v - low) / double(high - low));
    }
    return map;
}

void ImgProcessor::AutoLevels(const cv::Mat& src, cv::Mat& dst) {
    if (src.channels() != 1 && src.channels() != 3)
        return;
    MapSamples(src, dst, AutoLevelsMap(src));
}

void ImgProcessor::AdjustLevels(const cv::Mat& src, cv::Mat& dst, const LevelsSettings& s) {
    if (src.channels() != 1 && src.channels() != 3)
        return;
    std::array<ToneTable, 4> tables;
    for (int i = 0; i < 4; ++i)
        tables[i] = LevelsTable(s.levels[i]);
    MapSamples(src, dst, ComposedMap(tables, src.channels()));
}

void ImgProcessor::AdjustCurves(const cv::Mat& src, cv::Mat& dst, const CurvesSettings& s) {
    if (src.channels() != 1 && src.channels() != 3)
        return;
    std::array<ToneTable, 4> tables;
    for (int i = 0; i < 4; ++i)
        tables[i] = CurveTable(s.curves[i]);
    MapSamples(src, dst, ComposedMap(tables, src.channels()));
}
