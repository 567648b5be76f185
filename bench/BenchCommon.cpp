/*
 * Supplies benchmarks with their input and bookkeeping: a repeatable synthetic picture and its
 * gray version, scratch paths, the job list and a probe for cv::Mat memory. Environment variables
 * choose the picture's size and whether it passes through JPEG; the pictures are made on first
 * request and then kept, so the variables must be set before that. The probe swaps OpenCV's
 * process-wide default allocator for a counting one while a function runs, so probes must not
 * overlap.
 */
#include "bench/BenchCommon.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace bench {

namespace {

// TARVIO_BENCH_SIZE=WxH, read once; 6000 x 4000 when unset or not a size.
cv::Size PictureSize() {
    static const cv::Size size = [] {
        cv::Size wanted(6000, 4000);
        if (const char* env = std::getenv("TARVIO_BENCH_SIZE")) {
            int w = 0, h = 0;
            char tail = 0;
            // The %c catches trailing text: "800x600" fills two fields and passes, "800x600px"
            // fills three and is refused. The product is taken in double because two large ints
            // could overflow.
            if (std::sscanf(env, "%dx%d%c", &w, &h, &tail) == 2 && w > 1 && h > 1 &&
                double(w) * h <= 1e9) {
                wanted = cv::Size(w, h);
            } else {
                std::fprintf(stderr, "TARVIO_BENCH_SIZE wants WIDTHxHEIGHT, not '%s'\n", env);
            }
        }
        return wanted;
    }();
    return size;
}

// Smooth fields (waves, a ramp, rings) with hard-edged shapes on top and a fine seeded grain:
// closer to a photograph than white noise, which no encoder or edge detector meets in practice.
cv::Mat MakePicture() {
    const int width = Width();
    const int height = Height();
    cv::Mat img(height, width, CV_8UC3);
    // A pixel depends only on its own position, so rows can be split among threads without
    // changing the result.
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            auto* row = img.ptr<cv::Vec3b>(y);
            for (int x = 0; x < width; ++x) {
                const double rx = x - 0.4 * width;
                const double ry = y - 0.55 * height;
                const double r = std::sqrt(rx * rx + ry * ry);
                // Blue stays within 38 to 218, green climbs from 0 to just under 250, and red
                // peaks at 228 in the centre of the rings, so these fields do not saturate.
                const double b = 128 + 90 * std::sin(x / 170.0 + 0.8 * std::sin(y / 260.0));
                const double g = 150.0 * x / width + 100.0 * y / height;
                const double red = 128 + 100 * std::cos(r / 55.0) * std::exp(-r / 3000.0);
                row[x] = cv::Vec3b(cv::saturate_cast<uchar>(b), cv::saturate_cast<uchar>(g),
                                   cv::saturate_cast<uchar>(red));
            }
        }
    });
    // The draws come from a fixed seed on one thread, so shapes and grain repeat from run to run.
    // Adding or removing a draw changes everything drawn after it.
    cv::RNG rng(20240613);
    for (int i = 0; i < 80; ++i) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
        const int extent = rng.uniform(40, 600);
        // Even turns give a circle of radius extent, odd turns a rectangle: an extent of 300 makes
        // it 300 x 200. Parts beyond the picture's edge are clipped.
        if (i % 2 == 0) {
            cv::circle(img, centre, extent, colour, cv::FILLED, cv::LINE_AA);
        } else {
            cv::rectangle(img, cv::Rect(centre, cv::Size(extent, extent * 2 / 3)), colour,
                          cv::FILLED);
        }
    }
    cv::Mat grain(img.size(), CV_16SC3);
    rng.fill(grain, cv::RNG::NORMAL, 0, 3);
    cv::Mat wide;
    // The grain is signed, so the sum is made in 16 bits and clamped on the way back: 254 + 5 is
    // held as 259 and ends as 255.
    img.convertTo(wide, CV_16SC3);
    wide += grain;
    wide.convertTo(img, CV_8UC3);
    return img;
}

// Counts the bytes of cv::Mat buffers, delegating the real work to OpenCV's own allocator.
class CountingAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        cv::UMatData* u = std_->allocate(dims, sizes, type, data, step, flags, usage);
        if (u) {
            // Brings the release back to deallocate below; with the standard allocator left as
            // owner, live_ would never fall.
            u->prevAllocator = u->currAllocator = this;
            u->userdata = reinterpret_cast<void*>(epoch_.load());
            // Memory supplied by the caller is no new allocation, so it is neither added here nor
            // subtracted on release.
            if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
                Add(static_cast<long long>(u->size));
            }
        }
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return std_->allocate(u, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override {
        if (!u) {
            return;
        }
        // Buffers of an earlier probe do not lower this one's count.
        if (!(u->flags & cv::UMatData::USER_ALLOCATED) &&
            u->userdata == reinterpret_cast<void*>(epoch_.load())) {
            Add(-static_cast<long long>(u->size));
        }
        u->userdata = nullptr;
        std_->deallocate(u);
    }
    // Raising the epoch disowns buffers still alive: one tagged 2 and freed during epoch 3 leaves
    // live_ alone instead of pulling it below zero.
    void Reset() const {
        ++epoch_;
        live_ = 0;
        peak_ = 0;
    }
    long long Peak() const { return peak_; }

private:
    // Threads may allocate at the same time. A failed exchange reloads seen, so the loop ends once
    // the peak is at least now: with a peak of 120, reaching 150 raises it and falling to 90 does
    // not.
    void Add(long long bytes) const {
        const long long now = live_ += bytes;
        long long seen = peak_;
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
    }
    cv::MatAllocator* std_ = cv::Mat::getStdAllocator();
    mutable std::atomic<std::uintptr_t> epoch_{1};
    mutable std::atomic<long long> live_{0};
    mutable std::atomic<long long> peak_{0};
};

} // namespace

int Width() {
    return PictureSize().width;
}

int Height() {
    return PictureSize().height;
}

// TARVIO_BENCH_PICTURE=jpeg90 takes the picture through JPEG quality 90 first: what a camera
// file decodes to, which deflate finds far more to match in than the grain.
static bool JpegPicture() {
    const char* picture = std::getenv("TARVIO_BENCH_PICTURE");
    return picture && std::string(picture) == "jpeg90";
}

const cv::Mat& TestImage() {
    static const cv::Mat img = [] {
        cv::Mat made = MakePicture();
        if (JpegPicture()) {
            std::vector<uchar> file;
            cv::imencode(".jpg", made, file, {cv::IMWRITE_JPEG_QUALITY, 90});
            made = cv::imdecode(file, cv::IMREAD_COLOR);
        }
        return made;
    }();
    return img;
}

const cv::Mat& TestGray() {
    static const cv::Mat gray = [] {
        cv::Mat g;
        // Starting from TestImage makes the gray version follow the same size and JPEG choice.
        cv::cvtColor(TestImage(), g, cv::COLOR_BGR2GRAY);
        return g;
    }();
    return gray;
}

std::string TestImageDescription() {
    return std::to_string(Width()) + " x " + std::to_string(Height()) +
           " CV_8UC3, a smooth synthetic picture (waves, ramp, rings, 80 hard-edged shapes, "
           "seeded grain sigma 3)" +
           std::string(JpegPicture() ? ", decoded from JPEG quality 90" : "") +
           "; gray version by BGR2GRAY";
}

std::string ScratchPath(const std::string& name) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // The process id keeps simultaneous runs apart. Within one process a name gives the same path
    // again, so a caller can rebuild it to delete the file.
    return std::string(dir) + "/tarvio-bench-" + std::to_string(getpid()) + "-" + name;
}

cv::Mat ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uchar> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // The bytes are copied because the vector dies on return; it arrives as a column, which
    // reshape turns into one row.
    return cv::Mat(bytes, true).reshape(1, 1);
}

std::vector<Job>& Jobs() {
    // Built on first use, so adding a job does not depend on the order in which globals are
    // initialised.
    static std::vector<Job> jobs;
    return jobs;
}

void AddJob(Job job) {
    Jobs().push_back(std::move(job));
}

// Counting starts from zero just before fn, so a destination allocated earlier stays out of the
// figure as long as fn reuses it. Two 10 MB temporaries held together give 20 MB, one after the
// other 10 MB.
size_t PeakExtraMatBytes(const std::function<void()>& fn) {
    // Never destroyed: buffers counted here may be released after main returns.
    static auto* counting = new CountingAllocator;
    cv::MatAllocator* previous = cv::Mat::getDefaultAllocator();
    counting->Reset();
    cv::Mat::setDefaultAllocator(counting);
    fn();
    cv::Mat::setDefaultAllocator(previous);
    return static_cast<size_t>(std::max(0LL, counting->Peak()));
}

} // namespace bench
