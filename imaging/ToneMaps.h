#pragma once

// The settings of the per-sample tone maps (Levels, Curves, Auto Levels) and their 256-entry
// tables. Each map changes a sample by its value and its channel alone.

#include <array>
#include <vector>

#include <opencv2/core/mat.hpp>

using ToneTable = std::array<unsigned char, 256>;

// Input black and white points, gamma (above 1 brightens the mid-tones) and the output range.
struct Levels {
    int black = 0;
    int white = 255;
    double gamma = 1.0;
    int out_black = 0;
    int out_white = 255;
    bool operator==(const Levels&) const = default;
};

// Index 0 applies to every channel, 1 to 3 to channel 0 to 2 after it. A gray image takes
// index 0 alone.
struct LevelsSettings {
    std::array<Levels, 4> levels{};
    bool operator==(const LevelsSettings&) const = default;
};

struct CurvePoint {
    int x = 0; // input, 0..255
    int y = 0; // output, 0..255
    bool operator==(const CurvePoint&) const = default;
};

// Points in rising x, the first at x 0 and the last at x 255; anything else is put right by
// CurveTable (sorted, ends added).
using Curve = std::vector<CurvePoint>;

inline Curve StraightCurve() {
    return {{0, 0}, {255, 255}};
}

// As LevelsSettings: index 0 for every channel, then one curve per channel.
struct CurvesSettings {
    std::array<Curve, 4> curves{StraightCurve(), StraightCurve(), StraightCurve(), StraightCurve()};
    bool operator==(const CurvesSettings&) const = default;
};

// v -> out_black + (out_white - out_black) * t^(1 / gamma), t = (v - black) / (white - black)
// clamped to 0..1, rounded to the nearest. White at or below black is taken as black + 1.
ToneTable LevelsTable(const Levels& levels);

// The monotone cubic (Fritsch-Carlson) through the points, rounded and clamped to 0..255.
ToneTable CurveTable(const Curve& curve);

// The map of a settings of four tables for an image of `channels` (1 or 3): 1 x 256 with that
// many channels, channel c the table of c after the shared one.
cv::Mat ComposedMap(const std::array<ToneTable, 4>& tables, int channels);

// Each channel stretched so that at most 0.1 % of its samples lie below its new black and at
// most 0.1 % above its new white; a channel with a single value is kept. 1 x 256, src's channels.
cv::Mat AutoLevelsMap(const cv::Mat& src);
