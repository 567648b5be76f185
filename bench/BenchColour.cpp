// tarvio_colour_bench: opening a 24 MP CMYK JPEG that carries its profile, ours (libjpeg's
// decode, with the profile's transform to sRGB of each band of rows on worker threads while the
// decode goes on) beside cv::imread of the same file (OpenCV's decode, which turns the inks into
// colours without the profile), and the transform of the whole picture alone on all cores. The
// profile's evaluation onto its grid, which the first use of a profile makes, is timed once.
//
//   tarvio_colour_bench [Google Benchmark flags]
//   TARVIO_BENCH_ALLOCATOR=image: every cv::Mat from the editor's allocator (huge pages)
#include "bench/BenchCommon.h"
#include "imaging/ImageMemory.h"
#include "loader/ColourProfiles.h"
#include "loader/ImageLoader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <thread>

namespace {

cv::Mat Inks() {
    cv::Mat cmyk(bench::Height(), bench::Width(), CV_8UC4);
    const cv::Mat& bgr = bench::TestImage();
    for (int y = 0; y < cmyk.rows; ++y)
        for (int x = 0; x < cmyk.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            const int k = 255 - std::max({p[0], p[1], p[2]});
            // Adobe's inverted inks: 255 is none.
            cmyk.at<cv::Vec4b>(y, x) = cv::Vec4b(p[2] + k, p[1] + k, p[0] + k, 255 - k);
        }
    return cmyk;
}

std::string Profile() {
    std::ifstream file(kStandardCmykProfile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

const std::string& File() {
    static const std::string path = [] {
        const std::string p = bench::ScratchPath("cmyk.jpg");
        const cv::Mat cmyk = Inks();
        const std::string icc = Profile();
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        std::FILE* out = std::fopen(p.c_str(), "wb");
        jpeg_stdio_dest(&info, out);
        info.image_width = JDIMENSION(cmyk.cols);
        info.image_height = JDIMENSION(cmyk.rows);
        info.input_components = 4;
        info.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, bench::kJpegQuality, TRUE);
        jpeg_start_compress(&info, TRUE);
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(icc.data()),
                               unsigned(icc.size()));
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(cmyk.ptr(int(info.next_scanline)));
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::fclose(out);
        return p;
    }();
    return path;
}

void OpenOurs(benchmark::State& state) {
    for (auto _ : state) {
        const LoadedImage loaded = LoadImageFile(File());
        if (!loaded.ok()) {
            state.SkipWithError(loaded.reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(loaded.image.data);
    }
}

void OpenImread(benchmark::State& state) {
    for (auto _ : state) {
        const cv::Mat image = cv::imread(File(), cv::IMREAD_COLOR);
        benchmark::DoNotOptimize(image.data);
    }
}

void TransformAlone(benchmark::State& state) {
    const cv::Mat cmyk = Inks();
    const std::string icc = Profile();
    for (auto _ : state) {
        const cv::Mat bgr = CmykToBgr(cmyk, icc, true);
        benchmark::DoNotOptimize(bgr.data);
    }
}

struct Collector : benchmark::ConsoleReporter {
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (const char* env = std::getenv("TARVIO_BENCH_ALLOCATOR"); env && std::string(env) == "image")
        UseImageAllocator();
    // The first use of a profile evaluates it onto its grid, which later ones find kept: timed
    // here on one pixel.
    const auto start = std::chrono::steady_clock::now();
    CmykToBgr(cv::Mat(1, 1, CV_8UC4, cv::Scalar::all(0)), Profile(), true);
    const double grid =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto add = [](const char* name, void (*f)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    };
    add("open-cmyk-jpeg/ours", OpenOurs);
    add("open-cmyk-jpeg/imread", OpenImread);
    add("cmyk-to-srgb/CmykToBgr", TransformAlone);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const double ours = collector.ms["open-cmyk-jpeg/ours/min_time:2.000/real_time"];
    const double bare = collector.ms["open-cmyk-jpeg/imread/min_time:2.000/real_time"];
    const double alone = collector.ms["cmyk-to-srgb/CmykToBgr/min_time:2.000/real_time"];
    std::printf("\n%d x %d CMYK JPEG with its profile, %u cores; file on tmpfs\n\n", bench::Width(),
                bench::Height(), std::thread::hardware_concurrency());
    std::printf("| job | ours ms | imread ms | x imread | goal |\n|---|---|---|---|---|\n");
    if (ours > 0 && bare > 0)
        std::printf("| open, decode and profile to sRGB | %.0f | %.0f | %.2f | <= 1.2: %s |\n",
                    ours, bare, ours / bare, ours / bare <= 1.2 ? "met" : "NOT met");
    if (bare > 0)
        std::printf("| the profile's grid, once a session | %.0f | %.0f | %.2f | - |\n", grid, bare,
                    grid / bare);
    if (alone > 0 && bare > 0)
        std::printf("| the transform alone | %.0f | %.0f | %.2f | - |\n", alone, bare,
                    alone / bare);
    std::remove(File().c_str());
    return 0;
}
