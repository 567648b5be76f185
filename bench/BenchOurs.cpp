// Tarvio's own operations, the copy baselines and the one-call undistortion they are held to.
#include "bench/BenchCommon.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/ImgProcessor.h"
#include "imaging/UndistortMap.h"

namespace bench {

namespace {

using Call = std::function<void(const cv::Mat& src, cv::Mat& dst)>;

// The processor is built on the first call and shared by the jobs from then on, so whatever it
// keeps between calls carries over from one job to the next. It lives until the program ends,
// which is why AddOurJobs may let its lambdas hold a reference to it.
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
    // The lambdas hold source and call by value because they run after AddCall has returned and
    // its parameters are gone.
    job.bench = [source, call](benchmark::State& state) {
        const cv::Mat& src = source();
        cv::Mat dst(src.size(), src.type());
        call(src, dst); // first touch of dst's pages, outside the clock
        for (auto _ : state) {
            call(src, dst);
            // Handing out the pointer and then clobbering memory makes the compiler treat the
            // pixels as read, so it cannot drop the writes of a call whose result goes unused.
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
    // Gives the extra memory of a call as a multiple of the source's size. The first call is a
    // warm-up that lets dst take its final size and static tables be filled, so the second,
    // measured one shows what a repeated call needs.
    job.extra = [source, call]() {
        const cv::Mat& src = source();
        cv::Mat dst(src.size(), src.type());
        call(src, dst);
        const uchar* before = dst.data;
        const size_t peak = PeakExtraMatBytes([&] { call(src, dst); });
        // A changed address means the measured call put its result in a new buffer. That buffer is
        // the result and not extra memory, so its size is taken off; when dst was written in
        // place, nothing is.
        const size_t result = dst.data != before ? dst.total() * dst.elemSize() : 0;
        // The min keeps the unsigned difference from wrapping to a huge number. For a source of
        // 3,000,000 bytes, a peak of 4,500,000 with a new result of 3,000,000 gives 0.5, and a
        // peak of 1,000,000 with the same result gives 0.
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
        // The true makes the Mat copy the bytes, since buf dies with this call. A vector becomes a
        // column, which reshape turns into one row: 5000 encoded bytes go from 5000 x 1 to 1 x
        // 5000.
        return cv::Mat(buf, true).reshape(1, 1);
    };
    AddJob(std::move(job));
}

// Times the encoding and the writing of the file together, where AddEncode has the encoding alone.
// The operation is part of the file name, as in ours-jpeg.jpg, so different operations write to
// different files.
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
                // A range loop over state has to be left by hand after SkipWithError, hence the
                // break, which still leads to the removal below the loop.
                state.SkipWithError("SaveImage returned false");
                break;
            }
        }
        std::remove(path.c_str());
    };
    // An empty Mat stands for a failed save. The bytes must be read before the file is removed.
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
    // The centre comes from an integer division, so a width of 1001 gives 500 and not 500.5. The
    // 10.0 is the skew, which adds ten times the normalised y to the pixel's x.
    k = (cv::Mat_<double>(3, 3) << 500.0, 10.0, src.cols / 2, 0.0, 500.0, src.rows / 2, 0.0, 0.0,
         1.0);
    // OpenCV expects the order k1, k2, p1, p2, so k2, for which DistortImage is given no value,
    // needs its explicit zero. The lens-tables job also relies on there being exactly four values
    // when it converts to Vec4d.
    d = (cv::Mat_<double>(4, 1) << kDistortK1, 0.0, kDistortP1, kDistortP2);
}

// The copy on as many threads as OpenCV is given, in bands of rows: on all cores a copy on all
// cores, so that a limit of twice the copy means there what it means on one thread.
void CopyOnAllThreads(const cv::Mat& s, cv::Mat& d) {
    // The memory must be there before the threads start, because the bands all write into this one
    // buffer. If size and type already fit, create does nothing.
    d.create(s.size(), s.type());
    // There are up to four bands per thread. The inner limit avoids bands without rows, and the
    // outer one keeps the count at 1 for an empty picture, so the divisions below have no zero
    // divisor. With 8 threads, 1080 rows give 32 bands and 20 rows give 20.
    const int bands = std::max(1, std::min(s.rows, cv::getNumThreads() * 4));
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        // Both ends use the same formula, so neighbouring bands meet without gap or overlap: 10
        // rows in 4 bands are cut at 0, 2, 5, 7 and 10. The product is taken in 64 bits so that it
        // cannot overflow an int.
        const int from = int(std::int64_t(s.rows) * range.start / bands);
        const int to = int(std::int64_t(s.rows) * range.end / bands);
        s.rowRange(from, to).copyTo(d.rowRange(from, to));
    });
}

} // namespace

// Only the first entry is set; the rest keep their defaults. The vips levels job builds its table
// from this same entry, so both sides change together.
LevelsSettings BenchLevels() {
    LevelsSettings s;
    s.levels[0] = {20, 235, 1.2, 0, 255};
    return s;
}

// The curve takes 64 down to 48 and 192 up to 208 while both ends stay put, which steepens the
// middle. The vips curves job reads this entry too.
CurvesSettings BenchCurves() {
    CurvesSettings s;
    s.curves[0] = {{0, 0}, {64, 48}, {192, 208}, {255, 255}};
    return s;
}

// Jobs that share an operation name do comparable work and differ in impl. Many descriptions
// repeat values by hand, so a new kBrightnessDelta, for example, also needs a new number in its
// text.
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
    AddCall("autolevels", "ours", "AutoLevels(src, dst)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.AutoLevels(s, d); });
    AddCall("levels", "ours", "AdjustLevels(src, dst, 20..235, gamma 1.2)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.AdjustLevels(s, d, BenchLevels()); });
    AddCall("curves", "ours", "AdjustCurves(src, dst, S-curve)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.AdjustCurves(s, d, BenchCurves()); });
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
    AddCall("turn90", "ours", "TurnImage(src, dst, true)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.TurnImage(s, d, true); });
    AddCall("turn90", "rotate", "cv::rotate(src, dst, ROTATE_90_CLOCKWISE)", false,
            [](const cv::Mat& s, cv::Mat& d) { cv::rotate(s, d, cv::ROTATE_90_CLOCKWISE); });
    AddCall("flip", "ours", "FlipImage(src, dst, true)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.FlipImage(s, d, true); });
    // Code 1 mirrors left and right, and code 0 further down swaps top and bottom; they are paired
    // with the true and false given to FlipImage.
    AddCall("flip", "flip", "cv::flip(src, dst, 1)", false,
            [](const cv::Mat& s, cv::Mat& d) { cv::flip(s, d, 1); });
    AddCall("flip-v", "ours", "FlipImage(src, dst, false)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.FlipImage(s, d, false); });
    AddCall("flip-v", "flip", "cv::flip(src, dst, 0)", false,
            [](const cv::Mat& s, cv::Mat& d) { cv::flip(s, d, 0); });
    const std::string half =
        "Size(" + std::to_string(ResizeWidth()) + ", " + std::to_string(ResizeHeight()) + ")";
    const std::string up =
        "Size(" + std::to_string(ScaleUpWidth()) + ", " + std::to_string(ScaleUpHeight()) + ")";
    AddCall("scale-down", "ours", "ScaleImage(src, dst, " + half + ", Automatic)", false,
            [&p](const cv::Mat& s, cv::Mat& d) {
                p.ScaleImage(s, d, cv::Size(ResizeWidth(), ResizeHeight()), Resampling::Automatic);
            });
    // cv::resize gives dst the target size in AddCall's untimed first call, so the timed calls
    // find a buffer that fits. Automatic is set against INTER_AREA when shrinking and against
    // Lanczos when enlarging.
    AddCall("scale-down", "resize", "cv::resize(src, dst, " + half + ", 0, 0, INTER_AREA)", false,
            [](const cv::Mat& s, cv::Mat& d) {
                cv::resize(s, d, cv::Size(ResizeWidth(), ResizeHeight()), 0, 0, cv::INTER_AREA);
            });
    AddCall("scale-up", "ours", "ScaleImage(src, dst, " + up + ", Automatic)", false,
            [&p](const cv::Mat& s, cv::Mat& d) {
                p.ScaleImage(s, d, cv::Size(ScaleUpWidth(), ScaleUpHeight()),
                             Resampling::Automatic);
            });
    AddCall("scale-up", "resize", "cv::resize(src, dst, " + up + ", 0, 0, INTER_LANCZOS4)", false,
            [](const cv::Mat& s, cv::Mat& d) {
                cv::resize(s, d, cv::Size(ScaleUpWidth(), ScaleUpHeight()), 0, 0,
                           cv::INTER_LANCZOS4);
            });
    AddCall("scale-bilinear", "ours", "ScaleImage(src, dst, " + half + ", Bilinear)", false,
            [&p](const cv::Mat& s, cv::Mat& d) {
                p.ScaleImage(s, d, cv::Size(ResizeWidth(), ResizeHeight()), Resampling::Bilinear);
            });
    AddCall("scale-bilinear", "resize", "cv::resize(src, dst, " + half + ", 0, 0, INTER_LINEAR)",
            false, [](const cv::Mat& s, cv::Mat& d) {
                cv::resize(s, d, cv::Size(ResizeWidth(), ResizeHeight()), 0, 0, cv::INTER_LINEAR);
            });
    AddCall("straighten", "ours", "StraightenImage(src, dst, 10.0)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.StraightenImage(s, d, kStraightenAngle); });
    AddCall("straighten", "warp", "cv::warpAffine(src, dst, shifted turn, crop size, bilinear)",
            false, [](const cv::Mat& s, cv::Mat& d) {
                const cv::Size crop = StraightenSize(s.size(), kStraightenAngle);
                // The pivot is (cols - 1) / 2 because pixel centres lie on whole numbers: with 5
                // columns the middle one is 2.
                cv::Mat m = cv::getRotationMatrix2D(
                    cv::Point2f((s.cols - 1) / 2.0f, (s.rows - 1) / 2.0f), kStraightenAngle, 1.0);
                // Moves the source's centre onto the crop's centre. With 1000 columns and a crop
                // of 900 the shift is -50, which takes 499.5 to 449.5, the middle of 900 columns.
                // Dividing by 2.0 keeps half pixels.
                m.at<double>(0, 2) += (crop.width - s.cols) / 2.0;
                m.at<double>(1, 2) += (crop.height - s.rows) / 2.0;
                cv::warpAffine(s, d, m, crop, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
            });
    AddCall("blur", "ours", "BlurImage(src, dst, 5)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.BlurImage(s, d, kBlurSize); });
    AddCall("huesat", "ours", "AdjustHueSaturation(src, dst, 30, 20, 0)", false,
            [&p](const cv::Mat& s, cv::Mat& d) {
                p.AdjustHueSaturation(s, d, kHueDegrees, kSaturationPercent, 0);
            });
    AddCall("whitebalance", "ours", "BalanceWhite(src, dst, {20, -10})", false,
            [&p](const cv::Mat& s, cv::Mat& d) {
                p.BalanceWhite(s, d, {kTemperature, kTint});
            });
    AddCall("autowhitebalance", "ours", "AutoWhiteBalance(src, dst)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.AutoWhiteBalance(s, d); });
    AddCall("sharpen", "ours", "SharpenImage(src, dst, 100, 2.0, 0)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.SharpenImage(s, d, 100, kSharpenRadius, 0); });
    AddCall("sharpen", "GaussianBlur", "cv::GaussianBlur(src, dst, sigma 2.0), the blur alone",
            false, [](const cv::Mat& s, cv::Mat& d) {
                // Size(0, 0) lets OpenCV work out the kernel size from sigma.
                cv::GaussianBlur(s, d, cv::Size(0, 0), kSharpenRadius, kSharpenRadius);
            });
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
                // With no new camera matrix given, undistort uses k for the output as well, which
                // the table jobs below spell out.
                cv::undistort(s, d, k, dist);
            });
    // Distort's tables for the whole picture in one call; the result compared is the untouched
    // destination (the tables are compared sample for sample in the tests).
    AddCall("lens-tables", "ours", "UndistortMap(K, D, K, size, CV_16SC2)", false,
            [](const cv::Mat& s, cv::Mat&) {
                // Being static, the tables outlast a call, and they are first made in AddCall's
                // untimed call.
                static cv::Mat map1, map2;
                cv::Mat k, dist;
                CameraModel(s, k, dist);
                UndistortMap(cv::Matx33d(k), cv::Vec4d(dist), cv::Matx33d(k), s.size(), CV_16SC2,
                             map1, map2);
            });
    AddCall("lens-tables", "undistort",
            "cv::initUndistortRectifyMap(K, D, I, K, size, CV_16SC2), the reference", false,
            [](const cv::Mat& s, cv::Mat&) {
                static cv::Mat map1, map2;
                cv::Mat k, dist;
                CameraModel(s, k, dist);
                // noArray means no rotation, and k as the new camera matrix keeps the scale and
                // centre of the picture.
                cv::initUndistortRectifyMap(k, dist, cv::noArray(), k, s.size(), CV_16SC2, map1,
                                            map2);
            });
    // The counting dominates; the three plots are kept from one call to the next.
    AddCall(
        "histogram", "ours", "DrawHistogram(src, plots), plots of 256 x 100", false,
        [&p](const cv::Mat& s, cv::Mat&) {
            // The first plot carries the wanted size, 100 rows by 256 columns; the other two start
            // empty.
            static std::vector<cv::Mat> plots = {cv::Mat(100, 256, CV_8UC3), cv::Mat(), cv::Mat()};
            p.DrawHistogram(s, plots);
        });
    AddCall("noise", "ours", "AddNoise(src, dst, 5000)", false,
            [&p](const cv::Mat& s, cv::Mat& d) { p.AddNoise(s, d, kNoiseCount); });

    // Both calls use one operation name, so the time of SaveImage can be set against that of the
    // encoding alone. The PNG levels below are paired in the same way.
    AddSave("jpeg", ".jpg", kJpegQuality);
    AddEncode("jpeg", ".jpg", cv::IMWRITE_JPEG_QUALITY, kJpegQuality);
    for (int level : kPngLevels) {
        AddSave(PngOp(level), ".png", level);
        AddEncode(PngOp(level), ".png", cv::IMWRITE_PNG_COMPRESSION, level);
    }
}

} // namespace bench
