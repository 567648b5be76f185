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
