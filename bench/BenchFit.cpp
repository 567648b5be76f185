// tarvio_fit_bench: a save fitted under a file size, on the 6000 x 4000 test picture, on all
// cores: the whole search (FitFileSize) beside one encode at the quality and size it found.
//
//   tarvio_fit_bench [--runs=N] [--webp]
//
// Each figure is the median of N runs (5 unless told). --webp adds WebP at 500 KB, once: its
// encoder works on one thread and takes seconds for this picture.
#include "bench/BenchCommon.h"
#include "imaging/ImageWriter.h"
#include "imaging/SizeFit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Row(const std::string& path, std::uint64_t limit_kb, int runs) {
    const cv::Mat& image = bench::TestImage();
    std::vector<double> fit_ms, encode_ms;
    FittedFile fit;
    int encodes = 0;
    for (int run = 0; run < runs; ++run) {
        encodes = 0;
        const auto start = Clock::now();
        fit = FitFileSize(image, path, limit_kb * 1000, nullptr, {},
                          [&](int, int, std::uint64_t) { ++encodes; });
        fit_ms.push_back(Ms(start));
        const cv::Mat scaled = ScaledForFit(image, fit.percent);
        SaveExtras extras;
        const auto once = Clock::now();
        const std::vector<uchar> bytes =
            EncodeImageFileAtQuality(scaled, path, fit.quality, extras);
        encode_ms.push_back(Ms(once));
        if (bytes != fit.bytes)
            std::printf("(the encode again gave other bytes)\n");
    }
    const double ms = Median(fit_ms);
    std::printf(
        "| %s | %llu | %.0f | %.0f | %d | %d %% (%d x %d) | %d | %.1f | %.1f %% | %s |\n",
        path.c_str() + path.find_last_of('.') + 1, static_cast<unsigned long long>(limit_kb), ms,
        Median(encode_ms), encodes, fit.percent, fit.size.width, fit.size.height, fit.quality,
        double(fit.bytes.size()) / 1000, 100.0 * double(fit.bytes.size()) / double(limit_kb * 1000),
        path.ends_with(".jpg") && limit_kb == 500 ? (ms <= 2000 ? "<= 2 s: met" : "<= 2 s: NOT met")
                                                  : "-");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool webp = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strcmp(argv[i], "--webp") == 0)
            webp = true;
    }
    std::printf("%s; %u cores, median of %d runs\n\n", bench::TestImageDescription().c_str(),
                std::thread::hardware_concurrency(), runs);
    std::printf("| format | at most KB | fit ms | one encode ms | encodes | size | quality | "
                "file KB | of the limit | goal |\n|---|---|---|---|---|---|---|---|---|---|\n");
    const std::string path = bench::ScratchPath("fit.jpg");
    for (const std::uint64_t kb : {500, 300, 2000, 8000})
        Row(path, kb, runs);
    if (webp)
        Row(bench::ScratchPath("fit.webp"), 500, 1);
    return 0;
}
