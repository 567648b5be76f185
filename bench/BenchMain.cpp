// tarvio_bench: Tarvio's image operations against the copy of the same image and against
// libvips and ImageMagick doing the same jobs, in one process on one picture.
//
//   tarvio_bench [--threads=all|1|N] [Google Benchmark flags]
//   TARVIO_BENCH_THREADS=1 tarvio_bench
#include "bench/BenchCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdlib.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/ImageMemory.h"

namespace {

using bench::Job;

// Runs every registered job under Google Benchmark and prints one Markdown table per operation.
// The main function settles the thread count, starts the libraries, collects the jobs, sorts them
// by the tables' order and registers each under the name "op/impl", with a copy baseline ahead of
// each operation's rows. TableReporter stores the times under those same names while the
// benchmarks run, and PrintTables later joins them with the jobs. PrintTables also runs the jobs'
// untimed functions to compare pixels or files, and checks our time against the limit set for the
// operation.
enum class Limit { None, TwiceCopy, OneAndAHalfCopy, ThriceRotate, OverPeerCall };

// One table of the report. PrintTables walks these entries in array order, so an operation without
// an entry can still be timed but gets no table.
struct OpInfo {
    // Must equal Job::op exactly; it is also the first half of the names in the results map.
    const char* key;
    const char* title;
    bool gray; // runs on the gray version, so its baseline is the gray copy
    // Selects which ratio is checked under the table; None prints no limit line.
    Limit limit;
    // Never null, since its first character is read to decide whether to print it. An empty string
    // means no note.
    const char* note;
};

const char kPngNote[] =
    "Ours: Tarvio's own encoder, bands of about 2 MiB deflated at the same time: at level 6 "
    "libpng's row filters and zlib 1.2.13; at level 9 each row's filter tried by its deflated "
    "size, then libdeflate 1.14 at level 8 (and 10 for bands of grain). imencode, vips and "
    "ImageMagick use libpng 1.6 with the same "
    "zlib, on one thread each. ImageMagick first exports its Q16 pixels to 8 bits and scans the "
    "image for a smaller colour type.";

// Order of the tables; the notes say where a peer's job is not quite ours.
const OpInfo kOps[] = {
    {"copy",
     "copy baseline: cv::Mat::copyTo in bands of rows on every thread, and each peer's own full "
     "copy",
     false, Limit::None,
     "vips allocates and fills a new memory image; ImageMagick clones its Q16 pixel cache."},
    {"copy-gray", "copy baseline of the gray version", true, Limit::None, ""},
    {"brightness", "linear brightness +40", false, Limit::TwiceCopy,
     "vips computes linear() in float and casts to uchar; ImageMagick adds in 16-bit units. "
     "Both allocate a new output; ours writes into the caller's buffer."},
    {"contrast", "linear contrast x1.3 (no pivot)", false, Limit::TwiceCopy,
     "As brightness: vips in float, ImageMagick in Q16."},
    {"invert", "negative", false, Limit::TwiceCopy, ""},
    {"autolevels", "auto levels: each channel stretched, 0.1 % clipped at either end", false,
     Limit::OneAndAHalfCopy,
     "vips: percent(0.1) and percent(99.9) of each band, then linear() to uchar. ImageMagick "
     "-auto-level stretches the minimum and maximum of the channels together, in Q16: no "
     "clipping, one scale for all channels."},
    {"levels", "levels: input 20..235, gamma 1.2, output 0..255", false, Limit::OneAndAHalfCopy,
     "vips: maplut() with our table (the 256-entry map the job is). ImageMagick: level(20, 235, "
     "1.2) in Q16, as -level does."},
    {"curves", "curves: monotone cubic through (64, 48) and (192, 208)", false,
     Limit::OneAndAHalfCopy, "vips: maplut() with our table. No ImageMagick job."},
    {"threshold", "gray (BT.601 weights), then 255 above 128 else 0", false, Limit::None,
     "vips forms the gray in float (recomb); ImageMagick in Q16 (grayscale Rec601Luma)."},
    {"equalize", "histogram equalisation of the gray version", true, Limit::None,
     "ImageMagick 6 keeps a gray image in full RGB pixel packets and equalises all three."},
    {"gray", "ConvertToGray", false, Limit::None, "No peer job."},
    {"hsv", "ConvertColor to HSV", false, Limit::None, "No peer job."},
    {"ycrcb", "ConvertColor to YCrCb", false, Limit::None, "No peer job."},
    {"rotate", "rotate 30 degrees about the centre, same canvas, bilinear, black outside", false,
     Limit::None,
     "vips: affine with the output area fixed to the canvas; ImageMagick: distort SRT with the "
     "point filter (no EWA) and bilinear interpolation. Same geometry."},
    {"rotate90", "rotate 90 degrees about the centre, same canvas, black outside", false,
     Limit::None, "No peer job."},
    {"rotate180", "rotate 180 degrees about the centre, same canvas", false, Limit::None,
     "No peer job."},
    {"resize", "resize to half the size each way, bilinear", false, Limit::None,
     "OpenCV's INTER_LINEAR samples 2 x 2 source pixels per output pixel; the peers' linear "
     "(triangle) kernels are widened by the reduction to 4 x 4 taps, so they filter more."},
    {"turn90", "quarter turn clockwise of the whole picture (6000 x 4000 to 4000 x 6000)", false,
     Limit::OneAndAHalfCopy, "vips rot and ImageMagick rotate(90) turn the whole picture too."},
    {"flip", "flip left to right", false, Limit::OneAndAHalfCopy,
     "FlipImage is cv::flip; ImageMagick: flop()."},
    {"flip-v", "flip top to bottom", false, Limit::OneAndAHalfCopy,
     "FlipImage is cv::flip; ImageMagick: flip()."},
    {"scale-down", "scale to half each way, automatic filter (the area average)", false,
     Limit::OverPeerCall,
     "vips shrink and ImageMagick's Box filter average each 2 x 2 block, as INTER_AREA does at "
     "a whole factor; vips resize with its linear kernel for comparison."},
    {"scale-up", "scale by 1.5 each way, automatic filter (Lanczos)", false, Limit::OverPeerCall,
     "OpenCV's Lanczos has 8 x 8 taps (a = 4); vips lanczos3 and ImageMagick's Lanczos have 6 x 6 "
     "(a = 3)."},
    {"scale-bilinear", "scale to half each way, bilinear", false, Limit::OverPeerCall,
     "OpenCV's INTER_LINEAR samples 2 x 2 source pixels per output pixel; the peers' linear "
     "kernels are widened by the reduction to 4 x 4 taps."},
    {"straighten", "turn by 10 degrees and keep the largest crop of the same proportions", false,
     Limit::OverPeerCall,
     "The warp row computes the crop alone through cv::warpAffine with the shifted matrix. vips "
     "affine and ImageMagick distort SRT with the output area set to the crop."},
    {"blur", "box blur 5 x 5", false, Limit::None,
     "vips: two separable integer passes, edges copied (ours: reflected, exact box); "
     "ImageMagick: a full 5 x 5 floating-point convolution, 25 taps per sample."},
    {"huesat", "hue +30 degrees, saturation +20 %", false, Limit::None,
     "Not the same model. Ours: one affine map (a turn about the gray axis, saturation "
     "towards Rec. 601 luma) in 4096ths. vips: LCh (through Lab, in float). ImageMagick: "
     "modulate in HSL, Q16."},
    {"whitebalance", "white balance: temperature +20, tint -10 (three gains)", false, Limit::None,
     "vips: linear() in float, cast to uchar; ImageMagick: a multiply per channel."},
    {"autowhitebalance", "gray world on the mid-tones, then the gains", false, Limit::None,
     "No peer job."},
    {"sharpen", "unsharp mask, sigma 2, amount 100 %", false, Limit::None,
     "The GaussianBlur row is cv::GaussianBlur alone, which Sharpen must be within 1.5 times "
     "of. vips sharpen works on L* of LabS with its own curve (large diff); ImageMagick "
     "unsharpmask in Q16."},
    {"edges", "edge detection on the gray version", true, Limit::None,
     "Not the same algorithm. Ours: Canny, 3 x 3 Sobel, hysteresis 50/150, no smoothing. vips "
     "canny: Gaussian sigma 1, gradient, non-maximum suppression, no hysteresis (a gray "
     "output, hence the large diff). ImageMagick cannyEdge: Gaussian sigma 1, then Canny with "
     "hysteresis at 10 % / 30 %."},
    {"edges-bgr", "edge detection on the colour image, as the editor passes it", false, Limit::None,
     "No peer job: cv::Canny takes the strongest gradient of the three channels."},
    {"distort", "lens distortion k1 0.1, p1 0.01, p2 0.01", false, Limit::ThriceRotate,
     "No peer job. The undistort row is the single cv::undistort call whose pixels ours must "
     "give exactly (diff 0 / 0)."},
    {"lens-tables", "Distort's lens tables for the whole picture, CV_16SC2", false, Limit::None,
     "No peer job. The undistort row is OpenCV's own tables, which ours match sample for sample."},
    {"noise", "5000 white pixels (AddNoise)", false, Limit::None, "No peer job."},
    {"histogram", "the three histogram plots (DrawHistogram)", false, Limit::None,
     "No peer job; the result compared is the untouched destination."},
    {"jpeg", "JPEG quality 90, 4:2:0, baseline Huffman tables, no metadata, file on tmpfs", false,
     Limit::None, "All three encode with libjpeg-turbo (libjpeg62)."},
    {"png6", "PNG zlib level 6, adaptive row filters, RGB 8-bit, no metadata, file on tmpfs", false,
     Limit::None, kPngNote},
    {"png9", "PNG zlib level 9, adaptive row filters, RGB 8-bit, no metadata, file on tmpfs", false,
     Limit::None, kPngNote},
};

// Order of the rows within a table, ours first and the plain copy last. It affects sorting only,
// not which rows appear.
const char* kImplOrder[] = {"ours",   "imencode", "undistort", "GaussianBlur", "rotate", "flip",
                            "resize", "warp",     "vips",      "vips-resize",  "magick", "copyTo"};

// Position of the operation's table. An unknown name gets the array's size, which sorts it after
// the known ones; callers must check for that value before indexing kOps with it.
int OpIndex(const std::string& op) {
    for (size_t i = 0; i < std::size(kOps); ++i) {
        if (op == kOps[i].key) {
            return int(i);
        }
    }
    return int(std::size(kOps));
}

// Position of the row: "ours" gives 0, "vips" 8, "magick" 10, and a name that is not listed gives
// 12 and goes to the end.
int ImplIndex(const std::string& impl) {
    for (size_t i = 0; i < std::size(kImplOrder); ++i) {
        if (impl == kImplOrder[i]) {
            return int(i);
        }
    }
    return int(std::size(kImplOrder));
}

// The figure kept for one benchmark. When error is not empty, ms stays 0 and must not be read as a
// time.
struct Measured {
    double ms = 0;
    long long iterations = 0;
    std::string error;
};

// Shows Google Benchmark's usual lines and keeps each figure for the tables.
class TableReporter : public benchmark::ConsoleReporter {
public:
    // May be called many times during a run, so what it learns is kept in members. Runs it passes
    // over are still printed, because the whole list goes on to the base class at the end.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the median stands for the run; without, the one run does.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Leaves out the other aggregates, such as the mean and the standard deviation.
            if (run.run_type != Run::RT_Iteration && !median) {
                continue;
            }
            // Once a median is stored, a single repetition may not replace it. In the other
            // direction the median simply overwrites the repetitions seen before it.
            if (!median && medians_.count(run.run_name.function_name)) {
                continue;
            }
            Measured m;
            m.iterations = static_cast<long long>(run.iterations);
            if (run.error_occurred) {
                m.error = run.error_message;
            } else {
                // The adjusted time is already per iteration, but in the unit the benchmark was
                // registered with, so it is scaled to milliseconds.
                m.ms = run.GetAdjustedRealTime() * ToMs(run.time_unit);
            }
            // The function name is the bare name given at registration. The full run name would
            // carry a suffix such as "/real_time" and would not match the lookups in PrintTables.
            results[run.run_name.function_name] = m;
            if (median) {
                medians_.insert(run.run_name.function_name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Also holds the "op/copy" baselines. A benchmark that was filtered out has no entry here,
    // which is how PrintTables knows to leave it out.
    std::map<std::string, Measured> results; // by "op/impl"

private:
    // Names whose stored figure is a median.
    std::set<std::string> medians_;
    // Factor from a unit to milliseconds: 2500 microseconds times 1e-3 is 2.5 ms. The default
    // branch covers seconds.
    static double ToMs(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e-6;
        case benchmark::kMicrosecond:
            return 1e-3;
        case benchmark::kMillisecond:
            return 1.0;
        default:
            return 1e3;
        }
    }
};

// The format must take exactly one double. Text beyond 63 characters is cut off by snprintf.
std::string Format(const char* fmt, double value) {
    char text[64];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

// Mean and largest absolute sample difference, or why there is none.
std::string CompareImages(const cv::Mat& ours, const cv::Mat& other) {
    // Happens when an implementation has no result, or when our own row was not run.
    if (ours.empty() || other.empty()) {
        return "-";
    }
    // absdiff throws on unequal shapes, so they are reported as text instead.
    if (ours.size() != other.size() || ours.type() != other.type()) {
        return "other shape";
    }
    cv::Mat diff;
    cv::absdiff(ours, other, diff);
    double largest = 0;
    // minMaxLoc wants a single channel; reshape(1) views the interleaved samples as one without
    // copying them.
    cv::minMaxLoc(diff.reshape(1), nullptr, &largest);
    // The mean comes per channel. All channels have the same number of samples, so averaging the
    // channel means gives the mean per sample: 1, 2 and 3 give 2.000.
    const cv::Scalar mean = cv::mean(diff);
    double sum = 0;
    for (int c = 0; c < diff.channels(); ++c) {
        sum += mean[c];
    }
    return Format("%.3f", sum / diff.channels()) + " / " + Format("%.0f", largest);
}

// Summarises an encoded file: its size, and how far the decoded picture is from the test image.
std::string DescribeFile(const cv::Mat& bytes) {
    if (bytes.empty()) {
        return "no file";
    }
    const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_COLOR);
    std::string text = Format("%.0f KiB", double(bytes.total()) / 1024.0);
    // A file that cannot be decoded yields an empty Mat, whose size differs, so only the file size
    // is reported.
    if (decoded.size() == bench::TestImage().size()) {
        const double psnr = cv::PSNR(bench::TestImage(), decoded);
        // OpenCV adds a tiny epsilon to the error, so identical images give about 361 dB rather
        // than infinity. A single sample off by 1 in a 6000 x 4000 colour image already drops this
        // to about 127 dB, so 300 separates the two cases clearly.
        text += psnr > 300 ? ", lossless" : ", PSNR " + Format("%.2f dB", psnr);
    }
    return text;
}

// The framework line of OpenCV's build information, e.g. "Parallel framework: TBB ...".
std::string ParallelFramework() {
    const std::string info = cv::getBuildInformation();
    const size_t at = info.find("Parallel framework:");
    if (at == std::string::npos) {
        return "parallel framework unknown";
    }
    // If the line is the last one, find returns npos and the oversized count is clipped by substr
    // to the end of the text.
    std::string line = info.substr(at, info.find('\n', at) - at);
    // Keeps the first space of each run and drops the rest, which removes the column padding of
    // the build information.
    line.erase(
        std::unique(line.begin(), line.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
        line.end());
    return line;
}

// Encoder results are file bytes, not pixels, so they need another column heading and DescribeFile
// instead of CompareImages. The second test matches the prefix "png" and so covers both levels.
bool IsEncoder(const std::string& op) {
    return op == "jpeg" || op.rfind("png", 0) == 0;
}

// Has to run after the benchmarks, with the libraries still up: it calls the jobs' once functions,
// so it does real image work between the lines it prints.
void PrintTables(const std::vector<Job>& jobs, const std::map<std::string, Measured>& results) {
    // Returns 0 for a benchmark that is absent or failed. The code below therefore tests for a
    // value above 0 before dividing by it or judging a limit.
    auto time_of = [&](const std::string& name) {
        auto it = results.find(name);
        return it == results.end() || !it->second.error.empty() ? 0.0 : it->second.ms;
    };
    // Needed by the distort table, whose limit is set against the rotation. If rotate was filtered
    // out, that limit line is left out.
    const double rotate_ms = time_of("rotate/ours");
    for (const OpInfo& info : kOps) {
        std::vector<const Job*> rows;
        for (const Job& job : jobs) {
            // Only jobs that were measured become rows, so a benchmark filter also shortens the
            // report.
            if (job.op == info.key && results.count(job.op + "/" + job.impl)) {
                rows.push_back(&job);
            }
        }
        if (rows.empty()) {
            continue;
        }
        // The copy measured next to this table's rows, else the one of the copy table.
        std::string base_name = std::string(info.key) + "/copy";
        // The copy tables always land here, since main registers no "/copy" baseline for them;
        // their ratios are against their own copyTo row.
        if (!results.count(base_name)) {
            base_name = info.gray ? "copy-gray/copyTo" : "copy/copyTo";
        }
        const double base_ms = time_of(base_name);
        const double ours_ms = time_of(std::string(info.key) + "/ours");
        // Matches both "copy" and "copy-gray". Those tables get no pixel comparison and no extra
        // copy row.
        const bool is_copy = std::strncmp(info.key, "copy", 4) == 0;

        std::printf("\n### %s: %s\n\n", info.key, info.title);
        std::printf("| impl | call | ms | x copy | x ours | %s | Mat extra |\n",
                    IsEncoder(info.key) ? "file" : "vs ours: mean / max diff");
        std::printf("|---|---|---:|---:|---:|---|---:|\n");
        cv::Mat ours_result;
        // A pass of its own, so that our result exists before any row is compared with it,
        // whatever the order of the rows. Without such a row it stays empty and the comparisons
        // print "-".
        for (const Job* job : rows) {
            if (job->impl == "ours" && job->once) {
                ours_result = job->once();
            }
        }
        std::vector<std::string> faster;
        for (const Job* job : rows) {
            // Cannot throw, because a row was only taken when this key was found.
            const Measured& m = results.at(job->op + "/" + job->impl);
            std::string ms = "error: " + m.error;
            std::string x_copy = "-";
            std::string x_ours = "-";
            if (m.error.empty()) {
                // Two decimals below 10 ms, one above: 4.567 prints as 4.57 and 45.67 as 45.7.
                ms = Format(m.ms < 10 ? "%.2f" : "%.1f", m.ms);
                x_copy = base_ms > 0 ? Format("%.2f", m.ms / base_ms) : "-";
                x_ours = ours_ms > 0 ? Format("%.2f", m.ms / ours_ms) : "-";
                // Only the two peer libraries count here; direct OpenCV calls and the vips-resize
                // variant are shown as rows but not listed as faster.
                if (ours_ms > 0 && m.ms < ours_ms &&
                    (job->impl == "vips" || job->impl == "magick")) {
                    // The ratio is peer time over ours: 6 ms against 8 ms is listed as 0.75x.
                    faster.push_back(job->impl + " " + Format("%.2fx", m.ms / ours_ms));
                }
            }
            std::string result = "-";
            if (job->once && !is_copy) {
                const cv::Mat mine = job->once();
                // Encoders are described each on their own, ours included. For other operations
                // our row has nothing to compare with itself.
                result = IsEncoder(info.key)   ? DescribeFile(mine)
                         : job->impl == "ours" ? "-"
                                               : CompareImages(ours_result, mine);
            }
            std::string extra = "-";
            // Mat memory is reported for our code and the cv::undistort call, not for the peers.
            if (job->extra && (job->impl == "ours" || job->impl == "undistort")) {
                extra = Format("%.2f img", job->extra());
            }
            std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", job->impl.c_str(),
                        job->how.c_str(), ms.c_str(), x_copy.c_str(), x_ours.c_str(),
                        result.c_str(), extra.c_str());
        }
        // A time above 0 means the entry exists, so the lookup on the next line cannot throw.
        if (!is_copy && base_ms > 0) {
            const Measured& base = results.at(base_name);
            std::printf("| copy | %s | %s | 1.00 | %s | | |\n",
                        info.gray ? "gray.copyTo(dst)" : "src.copyTo(dst)",
                        Format(base.ms < 10 ? "%.2f" : "%.1f", base.ms).c_str(),
                        ours_ms > 0 ? Format("%.2f", base.ms / ours_ms).c_str() : "-");
        }
        std::printf("\n");
        // The verdict uses the unrounded ratio while the line shows two decimals, so 2.004 prints
        // as 2.00x and NOT MET.
        if (info.limit == Limit::TwiceCopy && ours_ms > 0 && base_ms > 0) {
            const double ratio = ours_ms / base_ms;
            std::printf("Limit: ours <= 2x copy: %.2fx, %s.\n", ratio,
                        ratio <= 2.0 ? "met" : "NOT MET");
        }
        if (info.limit == Limit::OneAndAHalfCopy && ours_ms > 0 && base_ms > 0) {
            const double ratio = ours_ms / base_ms;
            std::printf("Limit: ours <= 1.5x copy: %.2fx, %s.\n", ratio,
                        ratio <= 1.5 ? "met" : "NOT MET");
        }
        if (info.limit == Limit::OverPeerCall && ours_ms > 0) {
            // The library call with the same filter, and the goal against it.
            const bool warp = std::string(info.key) == "straighten";
            const double call_ms = time_of(std::string(info.key) + (warp ? "/warp" : "/resize"));
            const double goal = warp ? 1.3 : 1.2;
            if (call_ms > 0) {
                const double ratio = ours_ms / call_ms;
                std::printf("Limit: ours <= %.1fx %s: %.2fx, %s.\n", goal,
                            warp ? "warpAffine of the crop" : "cv::resize", ratio,
                            ratio <= goal ? "met" : "NOT MET");
            }
        }
        // The rotation is timed in another table, so both operations must be part of the run for
        // this line to appear.
        if (info.limit == Limit::ThriceRotate && ours_ms > 0 && rotate_ms > 0) {
            const double ratio = ours_ms / rotate_ms;
            std::printf("Limit: ours <= 3x RotateImage (%.1f ms): %.2fx, %s.\n", rotate_ms, ratio,
                        ratio <= 3.0 ? "met" : "NOT MET");
        }
        if (!faster.empty()) {
            std::string list;
            for (const std::string& f : faster) {
                list += (list.empty() ? "" : ", ") + f;
            }
            std::printf("Faster than ours: %s.\n", list.c_str());
        }
        if (*info.note) {
            std::printf("Note: %s\n", info.note);
        }
    }
    // Printed once, after the last table, as the legend for the columns.
    std::printf("\nms: wall time per call (the median when repeated). x copy: against the copy of "
                "the image the operation "
                "reads. vs ours: mean / largest absolute difference per 8-bit sample. Mat extra: "
                "the most cv::Mat memory one call holds besides its result, in images of the "
                "source's size (buffers made outside cv::Mat are not seen).\n");
}

// --threads=all|1|N on the command line wins over TARVIO_BENCH_THREADS; the default is all.
int TakeThreads(int& argc, char** argv, bool& all) {
    std::string value;
    if (const char* env = std::getenv("TARVIO_BENCH_THREADS")) {
        value = env;
    }
    // Moves the arguments to keep towards the front and drops our own flag, which Google Benchmark
    // would otherwise report as unrecognised. With "--threads=4 --benchmark_filter=x" after the
    // program name, argc goes from 3 to 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--threads=", 10) == 0) {
            // Points just past the ten characters of the prefix. When the flag is repeated, the
            // last one wins.
            value = argv[i] + 10;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    const int cores = cv::getNumberOfCPUs();
    // An empty value, as in "--threads=", counts as all.
    all = value.empty() || value == "all";
    if (all) {
        return cores;
    }
    // atoi gives 0 for text that is not a number, so words and counts below 1 both end in the
    // error below.
    const int n = std::atoi(value.c_str());
    if (n < 1) {
        std::fprintf(stderr, "tarvio_bench: --threads wants all or a count, not '%s'\n",
                     value.c_str());
        // Zero is never a valid count, so it tells the caller that the value was rejected.
        return 0;
    }
    // This only affects the wording of the report; the count itself is returned as given.
    all = n >= cores;
    return n;
}

} // namespace

// The steps depend on their order: settings and library start-up first, then the job list, then
// the timed runs, and the tables last. Exit status 2 stands for bad arguments, 1 for a library
// that did not start.
int main(int argc, char** argv) {
    // TARVIO_BENCH_ALLOCATOR=image gives every cv::Mat the editor's allocator (huge pages for
    // large images), as the editor runs.
    if (const char* env = std::getenv("TARVIO_BENCH_ALLOCATOR");
        env && std::string(env) == "image") {
        // Done before this function touches any image, because a Mat that is already allocated
        // keeps the allocator it was made with.
        UseImageAllocator();
    }
    bool all = true;
    const int threads = TakeThreads(argc, argv, all);
    if (threads == 0) {
        return 2;
    }
    if (!bench::InitVips(argv[0]) || !bench::InitMagick(argv[0])) {
        std::fprintf(stderr, "tarvio_bench: cannot start libvips or ImageMagick\n");
        return 1;
    }
    // OpenCV, vips and ImageMagick get the same count, so that the columns of a table can be
    // compared.
    cv::setNumThreads(threads);
    bench::SetVipsThreads(threads);
    bench::SetMagickThreads(threads);

    // Removes the flags it knows from argv; whatever remains is unknown and stops the program
    // before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }

    // Built once and printed twice, before the runs and again in the report's header.
    const std::string thread_text =
        (all ? "all cores (" + std::to_string(threads) + ")" : std::to_string(threads)) +
        (threads == 1 ? " thread" : " threads") + ": cv::setNumThreads(" + std::to_string(threads) +
        "), vips_concurrency_set(" + std::to_string(threads) +
        "), Magick::ResourceLimits::thread(" + std::to_string(threads) + ")";
    // Read before the benchmarks start, as they would raise the load themselves. If the call
    // fails, the figure stays 0.00.
    double load[1] = {0};
    getloadavg(load, 1);
    const std::string load_text = Format("%.2f", load[0]);
    std::printf("Threads: %s\n", thread_text.c_str());
    std::printf("Image: %s\n", bench::TestImageDescription().c_str());
    // The runs take a while, and output to a pipe is buffered; the flush makes these lines show up
    // at once.
    std::fflush(stdout);
    bench::TestGray(); // made before any clock starts

    bench::AddOurJobs();
    bench::AddVipsJobs();
    bench::AddMagickJobs();
    // Sorted in place only after everything has been added, since AddMagickJobs edits the last
    // entry of this list while it fills it.
    std::vector<Job>& jobs = bench::Jobs();
    // Brings the jobs of one operation next to each other, which the test for the first row below
    // needs. Being stable, it keeps the order of adding where both indexes are equal.
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
        const int oa = OpIndex(a.op), ob = OpIndex(b.op);
        return oa != ob ? oa < ob : ImplIndex(a.impl) < ImplIndex(b.impl);
    });
    // Each table gets its own copy baseline, timed just before its rows, so that load which
    // comes and goes on the machine moves both sides of a ratio alike.
    auto copy_bench = [&jobs](bool gray) {
        for (const Job& job : jobs) {
            if (job.op == (gray ? "copy-gray" : "copy") && job.impl == "copyTo") {
                return job.bench;
            }
        }
        return std::function<void(benchmark::State&)>();
    };
    // The name given here is the key the reporter stores under. Wall time is used because much of
    // the work happens on other threads, which the CPU time of the calling thread would miss.
    auto add = [](const std::string& name, const std::function<void(benchmark::State&)>& fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        const int op = OpIndex(job.op);
        const bool first = i == 0 || jobs[i - 1].op != job.op;
        // True at the first job of an operation, so "rotate/copy" is registered ahead of
        // "rotate/ours". The bound check keeps operations that are not in kOps from indexing past
        // its end, and the copy operations are skipped because they are baselines themselves.
        if (first && op < int(std::size(kOps)) && job.op.rfind("copy", 0) != 0) {
            add(job.op + "/copy", copy_bench(kOps[op].gray));
        }
        add(job.op + "/" + job.impl, job.bench);
    }

    TableReporter reporter;
    // Runs in order of registration, which is what places each baseline right before its rows.
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n## Tarvio imaging benchmark\n\n");
    std::printf("- Threads: %s\n", thread_text.c_str());
    std::printf("- Image: %s\n", bench::TestImageDescription().c_str());
    std::printf("- OpenCV %s, %s\n", CV_VERSION, ParallelFramework().c_str());
    std::printf("- %s\n", bench::VipsDescription().c_str());
    std::printf("- %s\n", bench::MagickDescription().c_str());
    std::printf("- Load average when the run began: %s (other work on the machine skews every "
                "figure)\n",
                load_text.c_str());
    PrintTables(jobs, reporter.results);

    benchmark::Shutdown();
    // Comes after PrintTables, whose comparisons still run ImageMagick.
    bench::CleanUpMagick();
    return 0;
}
