#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imaging/ToneMaps.h"
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

// Shared by the benchmark's parts: the test picture, the parameters every implementation gets,
// and the list of jobs the tables are built from.
namespace bench {

// Same parameters for every implementation, so the tables compare like with like.
// The picture's size: 6000 x 4000 unless TARVIO_BENCH_SIZE says otherwise (e.g. 12000x8000).
int Width();
int Height();
inline constexpr int kBrightnessDelta = 40;
inline constexpr double kContrastGain = 1.3;
inline constexpr int kThresholdLevel = 128;
inline constexpr double kRotateAngle = 30.0; // degrees, counter-clockwise on screen
// Resize goes to half the picture's size each way.
inline int ResizeWidth() {
    return Width() / 2;
}
inline int ResizeHeight() {
    return Height() / 2;
}
// Scaling: down to half with the automatic filter (area), up by 1.5 (Lanczos).
inline constexpr double kScaleUp = 1.5;
inline int ScaleUpWidth() {
    return int(Width() * kScaleUp);
}
inline int ScaleUpHeight() {
    return int(Height() * kScaleUp);
}
inline constexpr double kStraightenAngle = 10.0; // degrees, counter-clockwise on screen
inline constexpr int kBlurSize = 5;
inline constexpr double kHueDegrees = 30.0;
inline constexpr double kSaturationPercent = 20.0;
inline constexpr double kTemperature = 20.0; // red over blue 2^(20 / 50)
inline constexpr double kTint = -10.0;
inline constexpr double kSharpenRadius = 2.0;
inline constexpr double kCannyLow = 50.0;
inline constexpr double kCannyHigh = 150.0;
inline constexpr double kDistortK1 = 0.1;
inline constexpr double kDistortP1 = 0.01;
inline constexpr double kDistortP2 = 0.01;
inline constexpr int kNoiseCount = 5000;
inline constexpr int kJpegQuality = 90;
// zlib levels of the PNG tables, one table each; row filters left adaptive.
inline constexpr int kPngLevels[] = {6, 9};
// The key of a PNG level's table: "png6", "png9".
inline std::string PngOp(int level) {
    return "png" + std::to_string(level);
}

// The blue-green-red test picture and its gray version, made once.
const cv::Mat& TestImage();
const cv::Mat& TestGray();
std::string TestImageDescription();

// A path on a memory file system, so encoders are timed and not the disk.
std::string ScratchPath(const std::string& name);
// The whole file as one row of bytes (empty if it cannot be read).
cv::Mat ReadFileBytes(const std::string& path);

// One measured job: an operation done by one implementation.
struct Job {
    std::string op;   // key of the operation, one table each
    std::string impl; // "ours", "vips", "magick", or a baseline
    std::string how;  // the call that is timed
    std::function<void(benchmark::State&)> bench;
    // Runs the job once, untimed, and returns its result (8-bit, blue-green-red or gray) for the
    // comparison with ours; for encoders the encoded bytes as one row. Empty if not comparable.
    std::function<cv::Mat()> once;
    // Ours only: the most cv::Mat memory one call holds besides its result, in images of the
    // source's size, measured on a warm destination.
    std::function<double()> extra;
};

void AddJob(Job job);
std::vector<Job>& Jobs();

// Each part adds its jobs; the peers also set their own thread count.
void AddOurJobs();
// Levels and Curves as the bench runs them: black 20, white 235, gamma 1.2 on every channel;
// an S-curve through (64, 48) and (192, 208).
LevelsSettings BenchLevels();
CurvesSettings BenchCurves();

void AddVipsJobs();
void AddMagickJobs();
bool InitVips(const char* argv0);
bool InitMagick(const char* argv0);
void SetVipsThreads(int threads);
void SetMagickThreads(int threads);
void CleanUpMagick();
std::string VipsDescription();
std::string MagickDescription();

// Peak bytes of cv::Mat buffers allocated beyond those alive when fn started.
size_t PeakExtraMatBytes(const std::function<void()>& fn);

} // namespace bench
