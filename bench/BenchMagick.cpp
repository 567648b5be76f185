// The same jobs done by ImageMagick through Magick++. Magick++ works in place on a private copy
// of the image; that copy is made with the clock stopped, so only the operation is timed.
#include "bench/BenchCommon.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include <Magick++.h>

#include "imaging/ImgProcessor.h"

namespace bench {

namespace {

// Registers the ImageMagick side of the benchmark and sets up the library for it. AddMagickJobs
// describes an operation as a lambda working on a Magick::Image, and AddMagick wraps that into a
// Job with a timed loop (bench) and an untimed run (once) that returns the pixels as a cv::Mat.
// Both start from the static images held here, which are built on first use and only ever copied
// from. Encoder jobs go through AddMagickSave, which swaps those two functions for ones that deal
// with a file. InitMagick has to run before any image is made, and CleanUpMagick after the last
// one is used.
const Magick::Image& Input(bool gray) {
    static const Magick::Image bgr = [] {
        const cv::Mat& m = TestImage();
        // The constructor gets a bare pointer with no row step, so the Mat must be continuous. The
        // samples are copied into ImageMagick's own cache at its wider depth, where 255 becomes
        // 65535 in a Q16 build.
        Magick::Image image(m.cols, m.rows, "BGR", Magick::CharPixel, m.data);
        image.depth(8);
        return image;
    }();
    static const Magick::Image g = [] {
        const cv::Mat& m = TestGray();
        Magick::Image image(m.cols, m.rows, "I", Magick::CharPixel, m.data);
        image.depth(8);
        return image;
    }();
    return gray ? g : bgr;
}

// The size comes from the image as the operation left it, so a 6000 x 4000 picture after a quarter
// turn gives a Mat of 6000 rows and 4000 columns. Callers pass 3 or 1 channels; any count but 3 is
// exported as intensity, one byte per pixel.
cv::Mat ToMat(const Magick::Image& image, int channels) {
    cv::Mat out(int(image.rows()), int(image.columns()), CV_8UC(channels));
    // Exporting pixels is a non-const member of Magick::Image, hence the copy of the const
    // argument. The new Mat has no padding between rows, which the export relies on.
    Magick::Image copy = image;
    copy.write(0, 0, image.columns(), image.rows(), channels == 3 ? "BGR" : "I", Magick::CharPixel,
               out.data);
    return out;
}

// ImageMagick shares pixel caches and copies one only when its pixels are first written, so
// modifyImage() alone would leave the copy to the timed operation. Writing one pixel forces it.
void PrivateCopy(Magick::Image& work, const Magick::Image& from) {
    // Drops whatever the previous iteration left in work, so an operation is never applied to its
    // own earlier result.
    work = from;
    work.modifyImage();
    // Asks for a writable view of one pixel and syncs it back with its value unchanged: the cache
    // gets cloned, yet the picture stays the same.
    work.getPixels(0, 0, 1, 1);
    work.syncPixels();
}

using Op = std::function<void(Magick::Image&)>;

// out_channels: how many channels the result is read back with (1 for gray results).
void AddMagick(const std::string& op, const std::string& how, bool gray, int out_channels, Op run) {
    Job job;
    job.op = op;
    job.impl = "magick";
    job.how = how;
    // Captures are by value because the job is run long after AddMagick has returned.
    job.bench = [gray, run](benchmark::State& state) {
        Magick::Image work;
        // An exception from the library ends this benchmark only. Its text goes into the run's
        // error message, which the reporter keeps and the table shows in place of a time.
        try {
            for (auto _ : state) {
                state.PauseTiming();
                // The first call also builds the static image inside Input, and that falls in the
                // stopped stretch too.
                PrivateCopy(work, Input(gray));
                state.ResumeTiming();
                run(work);
                benchmark::DoNotOptimize(work.constImage());
            }
        } catch (const Magick::Exception& e) {
            state.SkipWithError(e.what());
        }
    };
    // One run outside the clock, for comparing pixels with the other implementations. It repeats
    // the same copy and operation as the timed loop.
    job.once = [gray, out_channels, run]() {
        Magick::Image work;
        PrivateCopy(work, Input(gray));
        run(work);
        return ToMat(work, out_channels);
    };
    AddJob(std::move(job));
}

// Registers an encoder through AddMagick, then replaces both functions of the job just added. For
// "jpeg" and ".jpg" the scratch file is named magick-jpeg.jpg, so operations do not overwrite each
// other's output.
void AddMagickSave(const std::string& op, const std::string& ext, const std::string& how,
                   Op settings) {
    const std::string path = ScratchPath("magick-" + op + ext);
    // Settings and write are timed together. Each iteration overwrites the same file.
    auto save = [path, settings](Magick::Image& work) {
        settings(work);
        work.write(path);
    };
    // The 3 only matters to the pixel read-back, which is replaced below.
    AddMagick(op, how, false, 3, save);
    // Relies on AddJob appending, so that the last entry is the one registered a line earlier.
    Job& job = Jobs().back();
    // The init capture copies the old function before the assignment replaces it. The inner call
    // runs the whole timed loop, and the file is deleted once afterwards, off the clock.
    job.bench = [path, inner = job.bench](benchmark::State& state) {
        inner(state);
        std::remove(path.c_str());
    };
    // An encoder is judged by its file, so this returns the file's bytes rather than pixels. They
    // are read before the file is removed.
    job.once = [path, save]() {
        Magick::Image work;
        PrivateCopy(work, Input(false));
        save(work);
        cv::Mat bytes = ReadFileBytes(path);
        std::remove(path.c_str());
        return bytes;
    };
}

// InitMagick and CleanUpMagick both derive the directory from here, so they agree on it without
// shared state.
std::string PolicyDir() {
    return ScratchPath("magick-policy");
}

} // namespace

// The environment variable must be set before InitializeMagick, which is when the library looks
// for its configuration. The result is always true; it lets main test this call the same way as
// InitVips.
bool InitMagick(const char* argv0) {
    // Debian's policy caps the pixel cache at 256 MiB of memory, so a second 6000 x 4000 Q16
    // image would live in a disk-backed map. Raise the caps for this process only, unless the
    // caller chose a configuration of their own.
    if (!std::getenv("MAGICK_CONFIGURE_PATH")) {
        const std::string dir = PolicyDir();
        mkdir(dir.c_str(), 0700);
        std::ofstream(dir + "/policy.xml")
            << "<policymap>\n"
               "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
               "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
               "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
               "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
               "</policymap>\n";
        setenv("MAGICK_CONFIGURE_PATH", dir.c_str(), 1);
    }
    Magick::InitializeMagick(argv0);
    return true;
}

// The file goes first, because std::remove deletes a directory only when it is empty. If the
// caller supplied a configuration, neither path was made by this run and a failed removal is
// ignored.
void CleanUpMagick() {
    const std::string dir = PolicyDir();
    std::remove((dir + "/policy.xml").c_str());
    std::remove(dir.c_str());
}

void SetMagickThreads(int threads) {
    Magick::ResourceLimits::thread(threads);
}

std::string MagickDescription() {
    size_t version = 0;
    std::string text = MagickCore::GetMagickVersion(&version);
    // Cuts the web address off the version text. When there is none, find returns npos and substr
    // keeps the whole string.
    text = text.substr(0, text.find(" https"));
    return text + ", Q" + std::to_string(MAGICKCORE_QUANTUM_DEPTH) +
           (MAGICKCORE_HDRI_ENABLE ? " HDRI" : " non-HDRI") +
           ", features: " + MagickCore::GetMagickFeatures() + ", threads " +
           std::to_string(Magick::ResourceLimits::thread()) + ", pixel cache memory " +
           std::to_string(Magick::ResourceLimits::memory() >> 20) + " MiB";
}

void AddMagickJobs() {
    // The quotient is exactly 257, so a brightness step of 40 becomes 10280 and a threshold of 128
    // becomes 32896. Values in 8-bit units need this factor; plain gains such as the contrast one
    // do not.
    constexpr double q = 65535.0 / 255.0; // one 8-bit step in Q16 units
    AddMagick("copy", "private copy (modifyImage, write a pixel)", false, 3, [](Magick::Image&) {});
    // The copy job times only the clone: take it out of the paused region.
    Jobs().back().bench = [](benchmark::State& state) {
        Magick::Image work;
        for (auto _ : state) {
            PrivateCopy(work, Input(false));
            benchmark::DoNotOptimize(work.constImage());
        }
    };
    AddMagick("brightness", "quantumOperator(Add, 40)", false, 3, [q](Magick::Image& im) {
        im.quantumOperator(Magick::DefaultChannels, Magick::AddEvaluateOperator,
                           kBrightnessDelta * q);
    });
    AddMagick("contrast", "quantumOperator(Multiply, 1.3)", false, 3, [](Magick::Image& im) {
        im.quantumOperator(Magick::DefaultChannels, Magick::MultiplyEvaluateOperator,
                           kContrastGain);
    });
    AddMagick("invert", "negate()", false, 3, [](Magick::Image& im) { im.negate(); });
    AddMagick("autolevels", "autoLevel()", false, 3, [](Magick::Image& im) { im.autoLevel(); });
    AddMagick("levels", "level(20, 235, 1.2)", false, 3, [q](Magick::Image& im) {
        const Levels l = BenchLevels().levels[0];
        im.level(l.black * q, l.white * q, l.gamma);
    });
    AddMagick("threshold", "grayscale(Rec601Luma) + threshold(128)", false, 1,
              [q](Magick::Image& im) {
                  im.grayscale(Magick::Rec601LumaPixelIntensityMethod);
                  im.threshold(kThresholdLevel * q);
              });
    AddMagick("equalize", "gray.equalize()", true, 1, [](Magick::Image& im) { im.equalize(); });
    AddMagick("rotate", "distort(SRT, same canvas, point filter, bilinear)", false, 3,
              [](Magick::Image& im) {
                  // ImageMagick puts pixel centres at +0.5; ours are at whole numbers.
                  const double cx = double(im.columns() / 2) + 0.5;
                  const double cy = double(im.rows() / 2) + 0.5;
                  // Order of the arguments: centre, scale, angle, new centre. Using the same
                  // centre twice turns the image in place. The angle is negated because distort
                  // turns clockwise for positive values. For 6000 columns cx is 3000.5.
                  const double args[] = {cx, cy, 1.0, -kRotateAngle, cx, cy};
                  // The point filter switches off the area resampling that distort does by
                  // default, leaving the bilinear lookup chosen on the next line.
                  im.filterType(Magick::PointFilter);
                  im.interpolate(Magick::BilinearInterpolatePixel);
                  im.virtualPixelMethod(Magick::BlackVirtualPixelMethod);
                  im.distort(Magick::ScaleRotateTranslateDistortion, 6, args, false);
              });
    AddMagick("resize", "resize(3000x2000, Triangle filter)", false, 3, [](Magick::Image& im) {
        im.filterType(Magick::TriangleFilter);
        im.resize(Magick::Geometry(ResizeWidth(), ResizeHeight()));
    });
    AddMagick("turn90", "rotate(90)", false, 3, [](Magick::Image& im) { im.rotate(90.0); });
    // ImageMagick calls the left-right mirror flop and the top-bottom one flip.
    AddMagick("flip", "flop()", false, 3, [](Magick::Image& im) { im.flop(); });
    AddMagick("flip-v", "flip()", false, 3, [](Magick::Image& im) { im.flip(); });
    AddMagick("scale-down", "resize(3000x2000, Box filter)", false, 3, [](Magick::Image& im) {
        im.filterType(Magick::BoxFilter);
        im.resize(Magick::Geometry(ResizeWidth(), ResizeHeight()));
    });
    AddMagick("scale-up", "resize(9000x6000, Lanczos filter)", false, 3, [](Magick::Image& im) {
        im.filterType(Magick::LanczosFilter);
        im.resize(Magick::Geometry(ScaleUpWidth(), ScaleUpHeight()));
    });
    AddMagick("scale-bilinear", "resize(3000x2000, Triangle filter)", false, 3,
              [](Magick::Image& im) {
                  im.filterType(Magick::TriangleFilter);
                  im.resize(Magick::Geometry(ResizeWidth(), ResizeHeight()));
              });
    AddMagick("straighten", "distort(SRT, viewport = the crop, point filter, bilinear)", false, 3,
              [](Magick::Image& im) {
                  const cv::Size crop =
                      StraightenSize(cv::Size(int(im.columns()), int(im.rows())), kStraightenAngle);
                  // ImageMagick puts pixel centres at +0.5.
                  const double args[] = {im.columns() / 2.0, im.rows() / 2.0,  1.0,
                                         -kStraightenAngle,  crop.width / 2.0, crop.height / 2.0};
                  im.artifact("distort:viewport", std::to_string(crop.width) + "x" +
                                                      std::to_string(crop.height) + "+0+0");
                  im.filterType(Magick::PointFilter);
                  im.interpolate(Magick::BilinearInterpolatePixel);
                  im.virtualPixelMethod(Magick::BlackVirtualPixelMethod);
                  im.distort(Magick::ScaleRotateTranslateDistortion, 6, args, false);
              });
    AddMagick("blur", "convolve(5x5 of 1/25)", false, 3, [](Magick::Image& im) {
        // 25 equal weights of 0.04 add up to 1, so the mean brightness is kept.
        const std::vector<double> kernel(kBlurSize * kBlurSize, 1.0 / (kBlurSize * kBlurSize));
        im.convolve(kBlurSize, kernel.data());
    });
    AddMagick("huesat", "modulate(100, 120, 100 + 30 / 1.8)", false, 3, [](Magick::Image& im) {
        // In modulate 100 means no change, and 100 more hue units are a half turn, so one unit is
        // 1.8 degrees: 30 degrees give about 116.67.
        im.modulate(100.0, 100.0 + kSaturationPercent, 100.0 + kHueDegrees / 1.8);
    });
    AddMagick("whitebalance", "quantumOperator(multiply) per channel", false, 3,
              [](Magick::Image& im) {
                  // The three exponents add up to zero, so the gains multiply to 1. With a = 0.4
                  // and c = 0.1 they are about 1.122 for red, 1.047 for green and 0.851 for blue.
                  const double a = kTemperature / 50, c = -kTint / 100;
                  im.quantumOperator(Magick::RedChannel, Magick::MultiplyEvaluateOperator,
                              std::exp2(a / 2 - c / 3));
                  im.quantumOperator(Magick::GreenChannel, Magick::MultiplyEvaluateOperator,
                              std::exp2(2 * c / 3));
                  im.quantumOperator(Magick::BlueChannel, Magick::MultiplyEvaluateOperator,
                              std::exp2(-a / 2 - c / 3));
              });
    AddMagick("sharpen", "unsharpmask(0, 2, 1.0, 0), as convert -unsharp 0x2+1+0", false, 3,
              [](Magick::Image& im) { im.unsharpmask(0.0, kSharpenRadius, 1.0, 0.0); });
    AddMagick("edges", "gray.cannyEdge(0, 1, 10%, 30%)", true, 1,
              [](Magick::Image& im) { im.cannyEdge(0.0, 1.0, 0.10, 0.30); });
    AddMagickSave("jpeg", ".jpg", "write .jpg (quality 90, 2x2, no optimise, strip)",
                  [](Magick::Image& im) {
                      im.quality(kJpegQuality);
                      im.defineValue("jpeg", "sampling-factor", "2x2");
                      im.defineValue("jpeg", "optimize-coding", "false");
                      im.strip();
                  });
    for (int level : kPngLevels) {
        AddMagickSave(PngOp(level), ".png",
                      "write .png (level " + std::to_string(level) +
                          ", adaptive filter, RGB8, no chunks)",
                      [level](Magick::Image& im) {
                          // The level is captured by value, as the lambda runs after the loop has
                          // ended.
                          im.defineValue("png", "compression-level", std::to_string(level));
                          im.defineValue("png", "compression-filter", "5");
                          im.defineValue("png", "compression-strategy", "0");
                          // Forces RGB output at 8 bits, so the encoder does not settle on a
                          // smaller colour type or write its 16-bit samples.
                          im.defineValue("png", "color-type", "2");
                          im.defineValue("png", "bit-depth", "8");
                          im.defineValue("png", "exclude-chunk", "all");
                          im.strip();
                      });
    }
}

} // namespace bench
