// The same jobs done by libvips through its C++ API. vips is lazy: every timed job ends in
// copy_memory() or a save, so the pixels are really computed.
#include "bench/BenchCommon.h"

#include <cstdio>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vips/vips8>

#include "imaging/ImgProcessor.h"

namespace bench {

namespace {

using vips::VImage;

// vips reads three bands as red-green-blue, so it gets its own copy in that order; made once,
// outside every timed region, and wrapped without a copy.
const cv::Mat& RgbImage() {
    static const cv::Mat rgb = [] {
        cv::Mat m;
        cv::cvtColor(TestImage(), m, cv::COLOR_BGR2RGB);
        return m;
    }();
    return rgb;
}

// The image only borrows the pixels, so m's data must outlive it. The length assumes 8-bit samples
// and rows without padding: 4 x 2 pixels of three channels make 8 * 3 = 24 bytes.
VImage Wrap(const cv::Mat& m) {
    return VImage::new_from_memory(m.data, m.total() * m.elemSize(), m.cols, m.rows, m.channels(),
                                   VIPS_FORMAT_UCHAR);
}

// Both images are made on the first call, whichever one is asked for, so InitVips must have run by
// then.
const VImage& Input(bool gray) {
    static const VImage rgb = Wrap(RgbImage());
    static const VImage g = Wrap(TestGray());
    return gray ? g : rgb;
}

cv::Mat ToMat(const VImage& image) {
    // The cast clips to 0..255, so the Mat below can count on bytes whatever format the pipeline
    // ends in.
    const VImage u8 = image.cast(VIPS_FORMAT_UCHAR);
    size_t size = 0;
    void* data = u8.write_to_memory(&size);
    cv::Mat wrapped(u8.height(), u8.width(), CV_8UC(u8.bands()), data);
    cv::Mat out;
    if (u8.bands() == 3) {
        cv::cvtColor(wrapped, out, cv::COLOR_RGB2BGR);
    } else {
        // The wrapped Mat only points into data, so out needs pixels of its own before g_free. In
        // the other branch cvtColor allocates them.
        out = wrapped.clone();
    }
    g_free(data);
    return out;
}

using Pipeline = std::function<VImage(const VImage&)>;

// A pipeline only describes the work. In bench it is built anew in each iteration and computed by
// copy_memory, so both costs are timed; in once the write inside ToMat computes it.
void AddVips(const std::string& op, const std::string& how, bool gray, Pipeline pipeline) {
    Job job;
    job.op = op;
    job.impl = "vips";
    job.how = how;
    job.bench = [gray, pipeline](benchmark::State& state) {
        const VImage& in = Input(gray);
        // A VError leaves the loop by itself and turns into a skipped benchmark. The once function
        // has no catch, so there the error goes on to its caller.
        try {
            for (auto _ : state) {
                VImage out = pipeline(in).copy_memory();
                benchmark::DoNotOptimize(out.get_image());
            }
        } catch (const vips::VError& e) {
            state.SkipWithError(e.what());
        }
    };
    job.once = [gray, pipeline]() { return ToMat(pipeline(Input(gray))); };
    AddJob(std::move(job));
}

using Saver = std::function<void(const VImage&, const std::string&)>;

void AddVipsSave(const std::string& op, const std::string& ext, const std::string& how,
                 Saver save) {
    const std::string path = ScratchPath("vips-" + op + ext);
    Job job;
    job.op = op;
    job.impl = "vips";
    job.how = how;
    job.bench = [path, save](benchmark::State& state) {
        try {
            for (auto _ : state) {
                // No copy_memory is needed, because saving pulls the pixels through the pipeline.
                save(Input(false), path);
            }
        } catch (const vips::VError& e) {
            state.SkipWithError(e.what());
        }
        std::remove(path.c_str());
    };
    job.once = [path, save]() {
        save(Input(false), path);
        cv::Mat bytes = ReadFileBytes(path);
        std::remove(path.c_str());
        return bytes;
    };
    AddJob(std::move(job));
}

// The vips call that receives the options also deletes them, so each call needs a fresh set.
vips::VOption* Opt() {
    return VImage::option();
}

} // namespace

// Has to run before any other use of vips. False means the library could not be started.
bool InitVips(const char* argv0) {
    if (VIPS_INIT(argv0) != 0) {
        return false;
    }
    // Repeated identical calls must be recomputed, not answered from the operation cache.
    vips_cache_set_max(0);
    return true;
}

// The setting holds for the whole process, so make it before VipsDescription is asked for the
// count.
void SetVipsThreads(int threads) {
    vips_concurrency_set(threads);
}

// The thread count is read back from vips, but the cache part is fixed text that holds only after
// InitVips has set the limit to 0.
std::string VipsDescription() {
    return std::string("libvips ") + vips_version_string() + ", concurrency " +
           std::to_string(vips_concurrency_get()) + ", operation cache off";
}

void AddVipsJobs() {
    // On its own copy() shares the pixels; the real copying is done by copy_memory in AddVips.
    AddVips("copy", "copy().copy_memory()", false, [](const VImage& in) { return in.copy(); });
    AddVips("brightness", "linear(1, 40, uchar)", false, [](const VImage& in) {
        // Without the uchar option linear would return floats. With it the result is clipped to a
        // byte, so 230 + 40 gives 255.
        return in.linear(1.0, kBrightnessDelta, Opt()->set("uchar", true));
    });
    AddVips("contrast", "linear(1.3, 0, uchar)", false, [](const VImage& in) {
        return in.linear(kContrastGain, 0.0, Opt()->set("uchar", true));
    });
    AddVips("invert", "invert()", false, [](const VImage& in) { return in.invert(); });
    AddVips("autolevels", "per band percent(0.1), percent(99.9), then linear(uchar)", false,
            [](const VImage& in) {
                std::vector<double> scale, offset;
                for (int b = 0; b < in.bands(); ++b) {
                    // The percentile searches run while the pipeline is being built, so they are
                    // part of the measured time.
                    const VImage band = in.extract_band(b);
                    const double low = band.percent(0.1);
                    const double high = band.percent(99.9);
                    // With low 12 and high 240 the gain is 255 / 228, about 1.118, and the offset
                    // about -13.4, which takes 12 to 0 and 240 to 255. A flat band keeps gain 1
                    // and offset 0 instead of dividing by zero.
                    const double s = high > low ? 255.0 / (high - low) : 1.0;
                    scale.push_back(s);
                    offset.push_back(high > low ? -low * s : 0.0);
                }
                return in.linear(scale, offset, Opt()->set("uchar", true));
            });
    AddVips("levels", "maplut(our table)", false, [](const VImage& in) {
        // vips reads the table where it lies, so it outlives every call.
        static ToneTable t = LevelsTable(BenchLevels().levels[0]);
        // The table has a single band, which maplut applies to each band of the picture.
        return in.maplut(VImage::new_from_memory(t.data(), t.size(), 256, 1, 1, VIPS_FORMAT_UCHAR));
    });
    AddVips("curves", "maplut(our table)", false, [](const VImage& in) {
        static ToneTable t = CurveTable(BenchCurves().curves[0]);
        return in.maplut(VImage::new_from_memory(t.data(), t.size(), 256, 1, 1, VIPS_FORMAT_UCHAR));
    });
    AddVips("threshold", "recomb(.299 .587 .114) > 128", false, [](const VImage& in) {
        // Three wide and one high, the matrix makes one band out of three, with weights in the
        // red, green, blue order of Input. A pixel of 100, 150, 200 gives 140.75, which is above
        // 128 and becomes 255; pixels that fail the test become 0.
        const VImage weights = VImage::new_matrixv(3, 1, 0.299, 0.587, 0.114);
        return in.recomb(weights) > double(kThresholdLevel);
    });
    AddVips("equalize", "gray.hist_equal()", true,
            [](const VImage& in) { return in.hist_equal(); });
    AddVips("rotate", "affine(rotation, oarea = same canvas, bilinear)", false,
            [](const VImage& in) {
                const double rad = kRotateAngle * CV_PI / 180.0;
                const double c = std::cos(rad);
                const double s = std::sin(rad);
                const double cx = in.width() / 2;
                const double cy = in.height() / 2;
                // The idx and idy offsets bring the centre to the origin, the matrix turns, and
                // odx and ody move it back. At 30 degrees a point 100 to the right of the centre
                // lands 86.6 right and 50 above it, a counter-clockwise turn.
                return in.affine(
                    {c, s, -s, c},
                    Opt()
                        ->set("oarea", std::vector<int>{0, 0, in.width(), in.height()})
                        ->set("idx", -cx)
                        ->set("idy", -cy)
                        ->set("odx", cx)
                        ->set("ody", cy)
                        ->set("interpolate", vips::VInterpolate::new_from_name("bilinear")));
            });
    AddVips("resize", "resize(0.5, kernel linear)", false, [](const VImage& in) {
        // The cast must come before the division: in integers 960 / 1920 would be 0.
        return in.resize(double(ResizeWidth()) / Width(), Opt()->set("kernel", VIPS_KERNEL_LINEAR));
    });
    AddVips("turn90", "rot(d90)", false, [](const VImage& in) { return in.rot(VIPS_ANGLE_D90); });
    AddVips("flip", "flip(horizontal)", false,
            [](const VImage& in) { return in.flip(VIPS_DIRECTION_HORIZONTAL); });
    AddVips("flip-v", "flip(vertical)", false,
            [](const VImage& in) { return in.flip(VIPS_DIRECTION_VERTICAL); });
    // The factors are written out, so they match the other scale-down jobs only while
    // ResizeWidth() is half the width.
    AddVips("scale-down", "shrink(2, 2), the box average", false,
            [](const VImage& in) { return in.shrink(2.0, 2.0); });
    AddVips("scale-down", "resize(0.5, kernel linear)", false, [](const VImage& in) {
        return in.resize(double(ResizeWidth()) / Width(), Opt()->set("kernel", VIPS_KERNEL_LINEAR));
    });
    // AddVips labels its jobs "vips", so this second scale-down entry is renamed to tell it from
    // the first. The line must directly follow its AddVips, because back() is the job added last.
    Jobs().back().impl = "vips-resize";
    AddVips("scale-up", "resize(1.5, kernel lanczos3)", false, [](const VImage& in) {
        return in.resize(kScaleUp, Opt()->set("kernel", VIPS_KERNEL_LANCZOS3));
    });
    AddVips("scale-bilinear", "resize(0.5, kernel linear)", false, [](const VImage& in) {
        return in.resize(double(ResizeWidth()) / Width(), Opt()->set("kernel", VIPS_KERNEL_LINEAR));
    });
    AddVips("straighten", "affine(rotation, oarea = the crop, bilinear)", false,
            [](const VImage& in) {
                const cv::Size crop =
                    StraightenSize(cv::Size(in.width(), in.height()), kStraightenAngle);
                const double rad = kStraightenAngle * CV_PI / 180.0;
                const double c = std::cos(rad);
                const double s = std::sin(rad);
                // Takes the source's centre to the crop's centre, as the warpAffine job does: for
                // 1000 columns and a crop of 900, 499.5 goes to 449.5.
                return in.affine(
                    {c, s, -s, c},
                    Opt()
                        ->set("oarea", std::vector<int>{0, 0, crop.width, crop.height})
                        ->set("idx", -(in.width() - 1) / 2.0)
                        ->set("idy", -(in.height() - 1) / 2.0)
                        ->set("odx", (crop.width - 1) / 2.0)
                        ->set("ody", (crop.height - 1) / 2.0)
                        ->set("interpolate", vips::VInterpolate::new_from_name("bilinear")));
            });
    AddVips("blur", "convsep(1x5 ones, scale 5, integer)", false, [](const VImage& in) {
        // new_matrixv reads one number per cell of the mask, so another kBlurSize needs another
        // count of 1.0 here.
        VImage mask = VImage::new_matrixv(kBlurSize, 1, 1.0, 1.0, 1.0, 1.0, 1.0);
        // The scale divides the sum of each pass, so five pixels of 100 add up to 500 and give 100
        // again. convsep runs the mask in one direction and then in the other.
        mask.set("scale", double(kBlurSize));
        return in.convsep(mask, Opt()->set("precision", VIPS_PRECISION_INTEGER));
    });
    AddVips("huesat", "LCh: h + 30, C x 1.2, back to sRGB", false, [](const VImage& in) {
        // The bands are now L, C and h, so the gain touches only C and the offset only h.
        return in.colourspace(VIPS_INTERPRETATION_LCH)
            .linear({1.0, 1.0 + kSaturationPercent / 100, 1.0}, {0.0, 0.0, kHueDegrees})
            .colourspace(VIPS_INTERPRETATION_sRGB)
            .cast(VIPS_FORMAT_UCHAR);
    });
    AddVips("whitebalance", "linear(gains of red, green, blue), cast uchar", false,
            [](const VImage& in) {
                // The three exponents add up to zero, so the product of the gains stays 1. With a
                // = 0.4 and c = 0.1 red gets about 1.12, green 1.05 and blue 0.85.
                const double a = kTemperature / 50, c = -kTint / 100;
                return in
                    .linear({std::exp2(a / 2 - c / 3), std::exp2(2 * c / 3),
                             std::exp2(-a / 2 - c / 3)},
                            {0.0, 0.0, 0.0})
                    .cast(VIPS_FORMAT_UCHAR);
            });
    AddVips("sharpen", "sharpen(sigma 2)", false, [](const VImage& in) {
        return in.sharpen(Opt()->set("sigma", kSharpenRadius)).colourspace(VIPS_INTERPRETATION_sRGB);
    });
    AddVips("edges", "gray.canny(sigma 1, integer)", true, [](const VImage& in) {
        return in.canny(Opt()->set("sigma", 1.0)->set("precision", VIPS_PRECISION_INTEGER));
    });
    AddVipsSave("jpeg", ".jpg", "jpegsave(Q 90, 4:2:0, no optimise, strip)",
                [](const VImage& in, const std::string& path) {
                    in.jpegsave(path.c_str(), Opt()
                                                  ->set("Q", kJpegQuality)
                                                  ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON)
                                                  ->set("optimize_coding", false)
                                                  ->set("strip", true));
                });
    for (int level : kPngLevels) {
        AddVipsSave(PngOp(level), ".png",
                    "pngsave(compression " + std::to_string(level) + ", adaptive filter, strip)",
                    [level](const VImage& in, const std::string& path) {
                        // The saver runs after the loop has ended, so it holds its own copy of
                        // level.
                        in.pngsave(path.c_str(), Opt()
                                                     ->set("compression", level)
                                                     ->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL)
                                                     ->set("strip", true));
                    });
    }
}

} // namespace bench
