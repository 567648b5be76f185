#include "imaging/JpegEncoder.h"

#include "imaging/PngEncoder.h"

#include <algorithm>
#include <atomic>
#include <climits>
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

int McuHeight(int channels) {
    return channels == 1 ? 8 : 16;
}

int McusPerRow(int width, int channels) {
    return (width + McuHeight(channels) - 1) / McuHeight(channels); // MCUs are square
}

// One band's whole file, as TurboJPEG writes it.
struct Bytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// A TurboJPEG handle with an output buffer that takes any band of up to `rows` rows, reused from
// band to band: a fresh buffer for each would cost a page fault for every 4 KiB written.
class BandEncoder {
public:
    BandEncoder(int width, int rows, int channels)
        : m_capacity(tjBufSize(width, rows, channels == 1 ? TJSAMP_GRAY : TJSAMP_420)) {
        if (!m_handle || m_capacity == static_cast<unsigned long>(-1))
            throw std::bad_alloc();
        m_buffer.reset(tjAlloc(int(std::min<unsigned long>(m_capacity, INT_MAX))));
        if (!m_buffer || m_capacity > INT_MAX)
            throw std::bad_alloc();
    }
    ~BandEncoder() {
        if (m_handle)
            tjDestroy(m_handle);
    }
    BandEncoder(const BandEncoder&) = delete;
    BandEncoder& operator=(const BandEncoder&) = delete;

    Bytes Encode(const cv::Mat& rows, int quality) {
        const bool gray = rows.channels() == 1;
        unsigned char* out = m_buffer.get();
        unsigned long size = m_capacity;
        // The accurate DCT is what libjpeg (and so cv::imencode) uses; TurboJPEG would take the
        // fast one below quality 96.
        if (tjCompress2(m_handle, rows.data, rows.cols, int(rows.step), rows.rows,
                        gray ? TJPF_GRAY : TJPF_BGR, &out, &size, gray ? TJSAMP_GRAY : TJSAMP_420,
                        quality, TJFLAG_ACCURATEDCT | TJFLAG_NOREALLOC) != 0) {
            const std::string reason = tjGetErrorStr2(m_handle);
            if (reason.find("alloc") != std::string::npos)
                throw std::bad_alloc();
            throw std::runtime_error("the JPEG encoder failed (" + reason + ")");
        }
        return {out, size};
    }

private:
    tjhandle m_handle = tjInitCompress();
    unsigned long m_capacity;
    TjBuffer m_buffer;
};

std::runtime_error Malformed() {
    return std::runtime_error("the JPEG encoder gave an unexpected stream");
}

// Where the frame header, the scan header and its entropy-coded data start in a band's file.
struct Layout {
    std::size_t frame = 0; // the SOF0 segment's marker
    std::size_t scan = 0;  // the SOS segment's marker
    std::size_t data = 0;  // the first byte after the SOS segment
};

Layout Parse(Bytes band) {
    const unsigned char* p = band.data;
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

// Adds band `index` of the file: for the first, its headers with the whole height and a restart
// interval of one band; for the others, their restart marker; then the band's entropy-coded
// data. With the end marker after the last, exactly what libjpeg writes with that interval.
void Append(std::vector<uchar>& file, int index, Bytes band, int height, int interval) {
    const Layout layout = Parse(band);
    if (index == 0) {
        file.insert(file.end(), band.data, band.data + layout.scan);
        // SOF0: marker, length, precision, then the height.
        file[layout.frame + 5] = uchar(height >> 8);
        file[layout.frame + 6] = uchar(height);
        const uchar restart[6] = {0xff, 0xdd, 0x00, 0x04, uchar(interval >> 8), uchar(interval)};
        file.insert(file.end(), restart, restart + 6);
        file.insert(file.end(), band.data + layout.scan, band.data + layout.data);
    } else {
        file.push_back(0xff);
        file.push_back(uchar(0xd0 + (index - 1) % 8));
    }
    file.insert(file.end(), band.data + layout.data, band.data + band.size - 2);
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
    const auto rows_of = [&](int band) {
        return image.rowRange(band * band_rows, std::min(image.rows, (band + 1) * band_rows));
    };
    if (count == 1) {
        BandEncoder encoder(image.cols, image.rows, image.channels());
        const Bytes whole = encoder.Encode(image, quality);
        if (progress && !progress(1))
            throw EncodeStopped();
        return std::vector<uchar>(whole.data, whole.data + whole.size);
    }
    const int interval =
        McusPerRow(image.cols, image.channels()) * band_rows / McuHeight(image.channels());

    std::vector<uchar> file;
    if (cv::getNumThreads() <= 1) {
        // One after another through one buffer, into the file as they come.
        BandEncoder encoder(image.cols, band_rows, image.channels());
        for (int i = 0; i < count; ++i) {
            const Bytes band = encoder.Encode(rows_of(i), quality);
            if (i == 0)
                file.reserve(band.size * std::size_t(count) * 9 / 8 + 4096);
            Append(file, i, band, image.rows, interval);
            if (progress && !progress(double(i + 1) / count))
                throw EncodeStopped();
        }
        file.push_back(0xff);
        file.push_back(0xd9);
        return file;
    }

    std::vector<std::vector<uchar>> bands(static_cast<std::size_t>(count));
    std::atomic<int> done{0};
    std::atomic<bool> stopped{false};
    // Thrown inside the loop would reach OpenCV's pool; carried out by hand instead.
    std::exception_ptr failure;
    std::atomic_flag failure_taken = ATOMIC_FLAG_INIT;
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
        try {
            BandEncoder encoder(image.cols, band_rows, image.channels());
            for (int i = range.start; i < range.end && !stopped; ++i) {
                const Bytes band = encoder.Encode(rows_of(i), quality);
                bands[std::size_t(i)].assign(band.data, band.data + band.size);
                if (progress && !progress(double(++done) / count))
                    stopped = true;
            }
        } catch (...) {
            if (!failure_taken.test_and_set())
                failure = std::current_exception();
            stopped = true;
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    if (stopped)
        throw EncodeStopped();
    std::size_t total = 4096;
    for (const std::vector<uchar>& band : bands)
        total += band.size();
    file.reserve(total);
    for (int i = 0; i < count; ++i) {
        Append(file, i, {bands[std::size_t(i)].data(), bands[std::size_t(i)].size()}, image.rows,
               interval);
        std::vector<uchar>().swap(bands[std::size_t(i)]);
    }
    file.push_back(0xff);
    file.push_back(0xd9);
    return file;
}
