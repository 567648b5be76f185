#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imaging/ImageWriter.h"
#include "imaging/ToneMaps.h"

#include <opencv2/core.hpp>

// How ScaleImage resamples: automatic takes the area average when no side grows and Lanczos
// over 8 x 8 pixels otherwise; bilinear and nearest are OpenCV's.
enum class Resampling { Automatic, Bilinear, Nearest };

// The size StraightenImage keeps of a picture of `size` turned by `angle` degrees: the largest
// of the picture's proportions, centred, whose every pixel comes from inside the picture. The
// longer side counts in whole pixels, the other follows it rounded.
cv::Size StraightenSize(cv::Size size, double angle);

// The turn, in degrees as StraightenImage takes them, that makes the line from `from` to `to`
// (picture pixels, y down) level, or upright where it is nearer upright than level.
double LevellingAngle(cv::Point2d from, cv::Point2d to);

// Every pixel operation of the editor. The class holds no data: each call depends on its
// arguments alone. Images are 8-bit with one channel (gray) or three. Every method may be
// given the same image as source and destination.
class ImgProcessor {
public:
    // Colour modes.
    void ConvertToGray(const cv::Mat& src, cv::Mat& dst);
    void ConvertColor(const cv::Mat& src, cv::Mat& dst, int code);

    // Tone. The first three write dst sample for sample; images of any other channel
    // count, and their dst, are left alone.
    void AdjustBrightness(const cv::Mat& src, cv::Mat& dst, int delta);
    void AdjustContrast(const cv::Mat& src, cv::Mat& dst, double gain);
    void InvertImage(const cv::Mat& src, cv::Mat& dst);
    void ThresholdImage(const cv::Mat& src, cv::Mat& dst, int level);
    void EqualizeImage(const cv::Mat& src, cv::Mat& dst);
    // Sample v of channel c becomes map(0, v)[c]; `map` is 1 x 256 of CV_8U with src's
    // channels (as SampleMapOf gives). Images of other channel counts are left alone.
    void MapSamples(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map);
    // Each channel stretched, 0.1 % of its samples clipped at either end (AutoLevelsMap).
    void AutoLevels(const cv::Mat& src, cv::Mat& dst);
    void AdjustLevels(const cv::Mat& src, cv::Mat& dst, const LevelsSettings& settings);
    void AdjustCurves(const cv::Mat& src, cv::Mat& dst, const CurvesSettings& settings);

    // Colour (ColourAdjust.cpp). Each is one affine map of blue, green and red, its
    // coefficients in 4096ths: out = clamp((sum of coefficient x sample + 2048) >> 12).
    // Hue turns the colours about the gray axis (degrees, -180 to 180; +120 takes red to
    // green), saturation moves them from or towards their Rec. 601 luma (percent, -100 to 100)
    // and lightness towards white or black (percent, -100 to 100), in that order. Each row's
    // diagonal takes what makes the row sum to the lightness gain, so gray stays gray; a gray
    // image takes the lightness alone.
    void AdjustHueSaturation(const cv::Mat& src, cv::Mat& dst, double hue, double saturation,
                             double lightness);
    // Gains of red over blue (temperature, -100 to 100: 2^(t / 50)) and of green over the
    // other two (tint, -100 to 100, towards magenta: 2^(-n / 100)), their product 1. Needs three
    // channels; a gray image is left alone.
    struct Balance {
        double temperature = 0;
        double tint = 0;
    };
    void BalanceWhite(const cv::Mat& src, cv::Mat& dst, Balance balance);
    // The balance that makes the mean of the square of 5 x 5 pixels about `point` (clipped to
    // the image) neutral, as far as the ranges allow, in tenths.
    Balance NeutralBalance(const cv::Mat& src, cv::Point point);
    // Gray world on the mid-tones: over a grid of at most about 2^20 pixels, those with no
    // sample at 0 or 255 (all of them if none is left) and a luma inside the 5 % to 95 % range
    // of theirs; the balance that makes their mean neutral, in tenths.
    Balance EstimateWhiteBalance(const cv::Mat& src);
    void AutoWhiteBalance(const cv::Mat& src, cv::Mat& dst);

    // Geometry.
    void RotateImage(const cv::Mat& src, cv::Mat& dst, double angle);
    void ResizeImage(const cv::Mat& src, cv::Mat& dst, cv::Size size);
    // A quarter turn of the whole picture: width and height swap and no pixel is lost.
    void TurnImage(const cv::Mat& src, cv::Mat& dst, bool clockwise);
    // To exactly `size`, the pixels cv::resize gives with the chosen filter.
    void ScaleImage(const cv::Mat& src, cv::Mat& dst, cv::Size size, Resampling resampling);
    // Turns by `angle` degrees about the centre (positive counter-clockwise, as RotateImage,
    // bilinear) and keeps the centred StraightenSize of it, so no corner is black.
    void StraightenImage(const cv::Mat& src, cv::Mat& dst, double angle);
    // Mirrors left to right (horizontal) or top to bottom; dst may be src.
    void FlipImage(const cv::Mat& src, cv::Mat& dst, bool horizontal);

    // Filters.
    void BlurImage(const cv::Mat& src, cv::Mat& dst, int kernel_size);
    // Unsharp mask: d = v - cv::GaussianBlur(v, sigma = radius); samples with |d| below the
    // threshold stay, the others become clamp(v + ((a x d + 2048) >> 12)), a the amount (percent)
    // in 4096ths, rounded.
    void SharpenImage(const cv::Mat& src, cv::Mat& dst, int amount, double radius, int threshold);
    void AddNoise(const cv::Mat& src, cv::Mat& dst, int count);
    void DistortImage(const cv::Mat& src, cv::Mat& dst, double coef1, double coef2, double coef3);
    void DetectEdges(const cv::Mat& src, cv::Mat& dst, double threshold1, double threshold2);

    // Fills plots[0..2] with one bar plot per channel, each of the size of plots[0].
    void DrawHistogram(const cv::Mat& src, std::vector<cv::Mat>& plots);

    // Encodes by the path's extension and replaces the file atomically. True only when the
    // file was written whole; on failure the previous file is left as it was. WriteImageFile
    // (ImageWriter.h) does the work and also tells why a save failed.
    bool SaveImage(cv::Mat src, std::string path, int quality);

    // What a save carries beside the pixels, and how it is followed (ImageWriter.h).
    using SaveExtras = ::SaveExtras;
    bool SaveImage(cv::Mat src, std::string path, int quality, SaveExtras& extras);
    // The bytes SaveImage would write, as EncodeImageFile (ImageWriter.h) makes them.
    std::vector<uchar> EncodeImage(const cv::Mat& src, const std::string& path, int quality,
                                   SaveExtras& extras);
};
