#include "imaging/JpegEncoder.h"

#include "imaging/PngEncoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <turbojpeg.h>

namespace {

// About a megapixel a band: enough bands for every core from 2 MP on, few enough that the two
// bytes of each restart marker and its padding stay far below a thousandth of the file.
constexpr std::int64_t kBandPixels = std::int64_t(1) << 20;
constexpr int kMaxRestartInterval = 65535; // MCUs, the marker's 16 bits

struct TjFree {
    void operator()(unsigned char* p) const { tjFree(p); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjFree>;

struct TjHandle {
    tjhandle handle = tjInitCompress();
    ~TjHandle() {
        if (handle)
            tjDestroy(handle);
    }
};

struct Band {
    TjBuffer bytes;
    unsigned long size = 0;
};

int McuHeight(int channels) {
    return channels == 1 ? 8 : 16;
}

int McusPerRow(int width, int channels) {
    return (width + McuHeight(channels) - 1) / McuHeight(channels); // MCUs are square
}

Band EncodeRows(tjhandle handle, const cv::Mat& rows, int quality) {
    if (!handle)
        throw std::bad_alloc();
    const bool gray = rows.channels() == 1;
    Band band;
    unsigned char* out = nullptr;
    // The accurate DCT is what libjpeg (and so cv::imencode) uses; TurboJPEG would pick the fast
    // one below quality 96.
    const int failed = tjCompress2(handle, rows.data, rows.cols, int(rows.step), rows.rows,
                                   gray ? TJPF_GRAY : TJPF_BGR, &out, &band.size,
                                   gray ? TJSAMP_GRAY : TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    band.bytes.reset(out);
    if (failed != 0) {
        const std::string reason = tjGetErrorStr2(handle);
        if (reason.find("alloc") != std::string::npos)
            throw std::bad_alloc();
        throw std::runtime_error("the JPEG encoder failed (" + reason + ")");
    }
    return band;
}

std::runtime_error Malformed() {
    return std::runtime_error("the JPEG encoder gave an unexpected stream");
}

// Where the scan header starts in one band's file, and where its entropy-coded data does.
struct Layout {
    std::size_t frame = 0; // the SOF0 segment's marker
    std::size_t scan = 0;  // the SOS segment's marker
    std::size_t data = 0;  // the first byte after the SOS segment
};

Layout Parse(const Band& band) {
    const unsigned char* p = band.bytes.get();
    const std::size_t size = band.size;
    if (size < 4 || p[0] != 0xff || p[1] != 0xd8 || p[size - 2] != 0xff || p[size - 1] != 0xd9)
        throw Malformed();
    Layout layout;
    for (std::size_t at = 2; at + 4 <= size;) {
        if (p[at] != 0xff)
            throw Malformed();
        const std::size_t length = std::size_t(p[at + 2]) << 8 | p[at + 3];
        if (p[at + 1] == 0xc0)
            layout.frame = at;
        if (p[at + 1] == 0xda) {
            layout.scan = at;
            layout.data = at + 2 + length;
            break;
        }
        at += 2 + length;
    }
    if (layout.frame == 0 || layout.scan == 0 || layout.data > size - 2)
        throw Malformed();
    return layout;
}

// The bands' files made one: the first band's headers with the whole height and a restart
// interval of one band, then every band's entropy-coded data, each after the first behind its
// restart marker. Exactly what libjpeg writes with that restart interval.
std::vector<uchar> Join(const std::vector<Band>& bands, int height, int interval) {
    const Layout first = Parse(bands.front());
    std::size_t total = first.data + 6 + 2;
    std::vector<Layout> layouts;
    layouts.reserve(bands.size());
    for (const Band& band : bands) {
        layouts.push_back(Parse(band));
        total += band.size - 2 - layouts.back().data + 2;
    }
    std::vector<uchar> file;
    file.reserve(total);
    const unsigned char* head = bands.front().bytes.get();
    file.insert(file.end(), head, head + first.scan);
    // SOF0: marker, length, precision, then the height.
    file[first.frame + 5] = uchar(height >> 8);
    file[first.frame + 6] = uchar(height);
    const uchar restart[6] = {0xff, 0xdd, 0x00, 0x04, uchar(interval >> 8), uchar(interval)};
    file.insert(file.end(), restart, restart + 6);
    file.insert(file.end(), head + first.scan, head + first.data);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (i > 0) {
            file.push_back(0xff);
            file.push_back(uchar(0xd0 + (i - 1) % 8));
        }
        const unsigned char* p = bands[i].bytes.get();
        file.insert(file.end(), p + layouts[i].data, p + bands[i].size - 2);
    }
    file.push_back(0xff);
    file.push_back(0xd9);
    return file;
}

} // namespace

bool CanEncodeJpeg(const cv::Mat& image) {
    return !image.empty() && (image.type() == CV_8UC1 || image.type() == CV_8UC3);
}

int JpegQualityFor(int option, int value) {
    return option == cv::IMWRITE_JPEG_QUALITY ? std::clamp(value, 0, 100) : 95;
}

int JpegBandRows(cv::Size size, int channels) {
    const int mcu = McuHeight(channels);
    const std::int64_t mcus_across = McusPerRow(size.width, channels);
    const std::int64_t by_pixels = kBandPixels / (std::int64_t(mcu) * mcu * mcus_across);
    const std::int64_t by_interval = kMaxRestartInterval / mcus_across;
    const std::int64_t mcu_rows = std::min(by_pixels, by_interval);
    // Too wide for a restart interval of one MCU row, or less than two bands: whole.
    if (mcu_rows < 1 || std::int64_t(size.height) < 2 * mcu_rows * mcu)
        return std::max(size.height, mcu);
    return int(mcu_rows) * mcu;
}

std::vector<uchar> EncodeJpeg(const cv::Mat& image, int quality,
                              const std::function<bool(double)>& progress) {
    CV_Assert(CanEncodeJpeg(image));
    quality = std::clamp(quality, 0, 100);
    const int band_rows = JpegBandRows(image.size(), image.channels());
    const int count = (image.rows + band_rows - 1) / band_rows;
    if (count == 1) {
        TjHandle handle;
        const Band band = EncodeRows(handle.handle, image, quality);
        if (progress && !progress(1))
            throw EncodeStopped();
        return std::vector<uchar>(band.bytes.get(), band.bytes.get() + band.size);
    }

    std::vector<Band> bands(static_cast<std::size_t>(count));
    std::atomic<int> done{0};
    std::atomic<bool> stopped{false};
    // Thrown inside the loop would reach OpenCV's pool; carried out by hand instead.
    std::exception_ptr failure;
    std::atomic_flag failure_taken = ATOMIC_FLAG_INIT;
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
        TjHandle handle;
        for (int i = range.start; i < range.end && !stopped; ++i) {
            try {
                const int from = i * band_rows;
                bands[std::size_t(i)] = EncodeRows(
                    handle.handle, image.rowRange(from, std::min(image.rows, from + band_rows)),
                    quality);
            } catch (...) {
                if (!failure_taken.test_and_set())
                    failure = std::current_exception();
                stopped = true;
                return;
            }
            if (progress && !progress(double(++done) / count))
                stopped = true;
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    if (stopped)
        throw EncodeStopped();
    return Join(bands, image.rows,
                McusPerRow(image.cols, image.channels()) * band_rows / McuHeight(image.channels()));
}
