// Tarvio's own operations, the copy baselines and the one-call undistortion they are held to.
#include "bench/BenchCommon.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/ImgProcessor.h"

namespace bench {

namespace {

using Call = std::function<void(const cv::Mat& src, cv::Mat& dst)>;

ImgProcessor& Processor() {
    static ImgProcessor processor;
    return processor;
}

// dst starts as a buffer of the source's size, as the tone methods require, and is kept
// from one iteration to the next, as in the editor.
void AddCall(const std::string& op, const std::string& impl, const std::string& how, bool gray,
             Call call) {
    auto source = [gray]() -> const cv::Mat& { return gray ? TestGray() : TestImage(); };
    Job job;
    job.op = op;
    job.impl = impl;
    job.how = how;
    job.bench = [source, call](benchmark::State& state) {
        const cv::Mat& src = source();
        cv::Mat dst(src.size(), src.type());
        call(src, dst); // first touch of dst's pages, outside the clock
        for (auto _ : state) {
            call(src, dst);
            benchmark::DoNotOptimize(dst.data);
            benchmark::ClobberMemory();
        }
    };
    job.once = [source, call]() {
        const cv::Mat& src = source();
        cv::Mat dst(src.size(), src.type());
        call(src, dst);
        return dst;
    };
    job.extra = [source, call]() {
        const cv::Mat& src = source();
        cv::Mat dst(src.size(), src.type());
        call(src, dst);
        const uchar* before = dst.data;
        const size_t peak = PeakExtraMatBytes([&] { call(src, dst); });
        const size_t result = dst.data != before ? dst.total() * dst.elemSize() : 0;
        return double(peak - std::min(peak, result)) / double(src.total() * src.elemSize());
    };
    AddJob(std::move(job));
}

// The encoding alone, into memory, with the option pair SaveImage passes.
void AddEncode(const std::string& op, const std::string& ext, int option, int quality) {
    const std::vector<int> params = {option, quality};
    Job job;
    job.op = op;
    job.impl = "imencode";
    job.how = "cv::imencode(\"" + ext + "\", img, buf, {" + std::to_string(option) + ", " +
              std::to_string(quality) + "})";
    job.bench = [ext, params](benchmark::State& state) {
        std::vector<uchar> buf;
        for (auto _ : state) {
            cv::imencode(ext, TestImage(), buf, params);
            benchmark::DoNotOptimize(buf.data());
        }
    };
    job.once = [ext, params]() {
        std::vector<uchar> buf;
        cv::imencode(ext, TestImage(), buf, params);
        return cv::Mat(buf, true).reshape(1, 1);
    };
    AddJob(std::move(job));
}

void AddSave(const std::string& op, const std::string& ext, int quality) {
    const std::string path = ScratchPath("ours-" + op + ext);
    const std::string how =
        "SaveImage(img, \"/dev/shm/..." + ext + "\", " + std::to_string(quality) + ")";
    Job job;
    job.op = op;
    job.impl = "ours";
    job.how = how;
    job.bench = [path, quality](benchmark::State& state) {
        for (auto _ : state) {
            if (!Processor().SaveImage(TestImage(), path, quality)) {
                state.SkipWithError("SaveImage returned false");
                break;
            }
        }
        std::remove(path.c_str());
    };
    job.once = [path, quality]() {
        cv::Mat bytes;
        if (Processor().SaveImage(TestImage(), path, quality)) {
            bytes = ReadFileBytes(path);
        }
        std::remove(path.c_str());
        return bytes;
    };
    AddJob(std::move(job));
}

// The camera model DistortImage uses, for the reference call below.
void CameraModel(const cv::Mat& src, cv::Mat& k, cv::Mat& d) {
    k = (cv::Mat_<double>(3, 3) << 500.0, 10.0, src.cols / 2, 0.0, 500.0, src.rows / 2, 0.0, 0.0,
         1.0);
    d = (cv::Mat_<double>(4, 1) << kDistortK1, 0.0, kDistortP1, kDistortP2);
}

// The copy on as many threads as OpenCV is given, in bands of rows: on all cores a copy on all
// cores, so that a limit of twice the copy means there what it means on one thread.
void CopyOnAllThreads(const cv::Mat& s, cv::Mat& d) {
    d.create(s.size(), s.type());
    const int bands = std::max(1, std::min(s.rows, cv::getNumThreads() * 4));
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        const int from = int(std::int64_t(s.rows) * range.start / bands);
        const int to = int(std::int64_t(s.rows) * range.end / bands);
        s.rowRange(from, to).copyTo(d.rowRange(from, to));
    });
}

} // namespace

void AddOurJobs() {
    ImgProcessor& p = Processor();
    AddCall("copy", "copyTo", "src.copyTo(dst) in bands on every thread", false, CopyOnAllThreads);
    AddCall("copy-gray", "copyTo", "gray.copyTo(dst) in bands on every thread", true,
            CopyOnAllThreads);

    AddCall("brightness", "ours", "AdjustBrightness(src, dst, 40)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.AdjustBrightness(s, d, kBrightnessDelta); });
    AddCall("contrast", "ours", "AdjustContrast(src, dst, 1.3)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.AdjustContrast(s, d, kContrastGain); });
    AddCall("invert", "ours", "InvertImage(src, dst)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.InvertImage(s, d); });
    AddCall("threshold", "ours", "ThresholdImage(src, dst, 128)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.ThresholdImage(s, d, kThresholdLevel); });
    AddCall("equalize", "ours", "EqualizeImage(gray, dst)", true,
            [&p](const cv::Mat& s, cv::Mat& d) { p.EqualizeImage(s, d); });
    AddCall("gray", "ours", "ConvertToGray(src, dst)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.ConvertToGray(s, d); });
    AddCall("hsv", "ours", "ConvertColor(src, dst, COLOR_BGR2HSV)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.ConvertColor(s, d, cv::COLOR_BGR2HSV); });
    AddCall("ycrcb", "ours", "ConvertColor(src, dst, COLOR_BGR2YCrCb)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.ConvertColor(s, d, cv::COLOR_BGR2YCrCb); });
    AddCall("rotate", "ours", "RotateImage(src, dst, 30.0)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.RotateImage(s, d, kRotateAngle); });
    AddCall("rotate90", "ours", "RotateImage(src, dst, 90.0)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.RotateImage(s, d, 90.0); });
    AddCall("rotate180", "ours", "RotateImage(src, dst, 180.0)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.RotateImage(s, d, 180.0); });
    AddCall("resize", "ours",
            "ResizeImage(src, dst, Size(" + std::to_string(ResizeWidth()) + ", " +
                std::to_string(ResizeHeight()) + "))",
            false, [&p](const cv::Mat& s, cv::Mat& d) {
                p.ResizeImage(s, d, cv::Size(ResizeWidth(), ResizeHeight()));
            });
    AddCall("blur", "ours", "BlurImage(src, dst, 5)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.BlurImage(s, d, kBlurSize); });
    AddCall("edges", "ours", "DetectEdges(gray, dst, 50, 150)", true,
            [&p](const cv::Mat& s, cv::Mat& d) { p.DetectEdges(s, d, kCannyLow, kCannyHigh); });
    AddCall("edges-bgr", "ours", "DetectEdges(src, dst, 50, 150)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.DetectEdges(s, d, kCannyLow, kCannyHigh); });
    AddCall("distort", "ours", "DistortImage(src, dst, 0.1, 0.01, 0.01)", false,
            [&p](const cv::Mat& s, cv::Mat& d) {
                p.DistortImage(s, d, kDistortK1, kDistortP1, kDistortP2);
            });
    AddCall("distort", "undistort", "cv::undistort(src, dst, K, D), the one-call reference", false,
            [](const cv::Mat& s, cv::Mat& d) {
                cv::Mat k, dist;
                CameraModel(s, k, dist);
                cv::undistort(s, d, k, dist);
            });
    // The counting dominates; the three plots are kept from one call to the next.
    AddCall(
        "histogram", "ours", "DrawHistogram(src, plots), plots of 256 x 100", false,
        [&p](const cv::Mat& s, cv::Mat&) {
            static std::vector<cv::Mat> plots = {cv::Mat(100, 256, CV_8UC3), cv::Mat(), cv::Mat()};
            p.DrawHistogram(s, plots);
        });
    AddCall("noise", "ours", "AddNoise(src, dst, 5000)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.AddNoise(s, d, kNoiseCount); });

    AddSave("jpeg", ".jpg", kJpegQuality);
    AddEncode("jpeg", ".jpg", cv::IMWRITE_JPEG_QUALITY, kJpegQuality);
    for (int level : kPngLevels) {
        AddSave(PngOp(level), ".png", level);
        AddEncode(PngOp(level), ".png", cv::IMWRITE_PNG_COMPRESSION, level);
    }
}

} // namespace bench
