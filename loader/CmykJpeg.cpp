#include "loader/CmykJpeg.h"

#include "loader/ColourProfiles.h"
#include "loader/CutShort.h"

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The components of the first frame header, found by walking the segments before it; 0 when
// the file is not a JPEG or has none.
int Components(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return 0;
    std::size_t at = 2;
    while (at + 4 <= n) {
        if (p[at] != 0xFF)
            return 0;
        const unsigned char marker = p[at + 1];
        if (marker == 0xFF) { // fill bytes
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = std::size_t(p[at + 2]) << 8 | p[at + 3];
        if (length < 2)
            return 0;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return at + 9 < n && length >= 8 ? p[at + 9] : 0;
        if (marker == 0xDA || marker == 0xD9)
            return 0;
        at += 2 + length;
    }
    return 0;
}

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void Fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr, int) {}

struct Decoded {
    unsigned width = 0, height = 0;
    bool inverted = false;
    unsigned char* icc = nullptr; // malloc'd by libjpeg
    unsigned icc_size = 0;
};

// What the decoder calls on: `begin` once the header is read (false refuses the picture),
// `band` for a buffer of `rows` rows of width × 4 bytes, `done` when that buffer holds
// `rows` rows from `first` on.
struct Sink {
    bool (*begin)(void* context, const Decoded& header);
    unsigned char* (*band)(void* context, std::size_t& stride, unsigned& rows);
    void (*done)(void* context, unsigned first, unsigned rows);
    void* context;
};

// Reads the header, then every row, a band at a time. No C++ object lives across the jumps
// out of libjpeg. False when the data is damaged or `begin` refuses.
bool DecodeCmyk(std::string_view bytes, Decoded& out, const Sink& sink) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = Fail;
    errors.base.emit_message = Quiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    if (info.num_components != 4) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    out.width = info.image_width;
    out.height = info.image_height;
    // Adobe's files, the most of them, store the inks inverted: 255 for none.
    out.inverted = info.saw_Adobe_marker;
    if (!jpeg_read_icc_profile(&info, &out.icc, &out.icc_size)) {
        out.icc = nullptr;
        out.icc_size = 0;
    }
    info.out_color_space = JCS_CMYK; // libjpeg takes YCCK to CMYK itself
    if (!sink.begin(sink.context, out)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        const unsigned first = info.output_scanline;
        std::size_t stride = 0;
        unsigned rows = 0;
        unsigned char* band = sink.band(sink.context, stride, rows);
        rows = std::min(rows, info.output_height - first);
        while (info.output_scanline < first + rows) {
            JSAMPROW row = band + std::size_t(info.output_scanline - first) * stride;
            jpeg_read_scanlines(&info, &row, 1);
        }
        sink.done(sink.context, first, rows);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Turns bands of decoded ink into sRGB on worker threads while the decoder, which runs on one
// thread, goes on with the next: the transform hides behind the decode but for the last band.
// A few band buffers go round between the decoder and the workers, so the ink of the whole
// picture is never held.
class BandConverter {
public:
    BandConverter(const CmykConverter& converter, cv::Mat& bgr, int workers)
        : m_converter(converter), m_bgr(bgr) {
        // Bands of 16 rows, fewer for a wide picture, so that a band stays within about 1 MiB
        // however wide; no more buffers than the picture has bands.
        m_rows_a_band =
            int(std::clamp<std::size_t>((1u << 20) / (std::size_t(bgr.cols) * 4), 1, 16));
        const int bands = (bgr.rows + m_rows_a_band - 1) / m_rows_a_band;
        workers = std::min(workers, bands - 1); // a picture of one band is converted inline
        const std::size_t count = std::size_t(std::min(workers * 2 + 2, bands));
        for (std::size_t i = 0; i < count; ++i) {
            m_buffers.emplace_back(m_rows_a_band, bgr.cols, CV_8UC4);
            m_free.push_back(i);
        }
        m_work.reserve(count);
        m_first.assign(count, 0);
        m_rows.assign(count, 0);
        try {
            for (int i = 0; i < workers; ++i)
                m_threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads, or none: the decoder converts what no worker takes.
        }
    }

    ~BandConverter() { Finish(); }

    unsigned char* Band(std::size_t& stride, unsigned& rows) {
        std::unique_lock<std::mutex> hold(m_lock);
        // With every buffer handed over, the decoder converts the oldest band itself rather than
        // wait for a worker that a busy machine may not be running.
        while (m_free.empty()) {
            if (m_work.empty())
                m_returned.wait(hold);
            else
                ConvertOldest(hold);
        }
        m_current = m_free.back();
        m_free.pop_back();
        stride = m_buffers[m_current].step;
        rows = unsigned(m_rows_a_band);
        return m_buffers[m_current].data;
    }

    void Done(unsigned first, unsigned rows) {
        if (m_threads.empty()) {
            Convert(m_current, first, rows);
            m_free.push_back(m_current);
            return;
        }
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_first[m_current] = first;
            m_rows[m_current] = rows;
            m_work.push_back(m_current);
        }
        m_queued.notify_one();
    }

    // Converts what no worker has taken yet, and waits for the rest.
    void Finish() {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            while (!m_work.empty())
                ConvertOldest(hold);
            m_closing = true;
        }
        m_queued.notify_all();
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    void Convert(std::size_t buffer, unsigned first, unsigned rows) {
        cv::Mat out = m_bgr.rowRange(int(first), int(first + rows));
        m_converter.Convert(m_buffers[buffer].rowRange(0, int(rows)), out);
    }

    // Takes the oldest band waiting, converts it with the lock let go, and frees its buffer.
    void ConvertOldest(std::unique_lock<std::mutex>& hold) {
        const std::size_t buffer = m_work.front();
        m_work.erase(m_work.begin());
        const unsigned first = m_first[buffer], rows = m_rows[buffer];
        hold.unlock();
        Convert(buffer, first, rows);
        hold.lock();
        m_free.push_back(buffer);
        m_returned.notify_one();
    }

    void Work() {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_queued.wait(hold, [this] { return !m_work.empty() || m_closing; });
            if (m_work.empty())
                return;
            ConvertOldest(hold);
        }
    }

    const CmykConverter& m_converter;
    cv::Mat& m_bgr;
    int m_rows_a_band = 1;
    std::vector<cv::Mat> m_buffers;
    // Buffer numbers: free ones, and filled ones in the order of their rows.
    std::vector<std::size_t> m_free, m_work;
    std::vector<unsigned> m_first, m_rows;
    std::size_t m_current = 0;
    std::mutex m_lock;
    std::condition_variable m_queued, m_returned;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

struct Target {
    const ImageLimits* limits = nullptr;
    std::string icc;
    cv::Mat bgr;
    std::optional<CmykConverter> converter;
    std::optional<BandConverter> bands;
    std::string refusal;
};

bool Begin(void* context, const Decoded& header) {
    auto* target = static_cast<Target*>(context);
    // Nothing beside the picture but a few bands of ink.
    target->refusal = SizeRefusal({header.width, header.height}, *target->limits);
    if (!target->refusal.empty())
        return false;
    try {
        if (header.icc)
            target->icc.assign(reinterpret_cast<const char*>(header.icc), header.icc_size);
        target->bgr.create(int(header.height), int(header.width), CV_8UC3);
        target->converter.emplace(target->icc, header.inverted);
        // One thread decodes; the others convert, a few being enough to keep up with it.
        const int workers = std::clamp(cv::getNumThreads() - 1, 0, 6);
        target->bands.emplace(*target->converter, target->bgr, workers);
    } catch (...) {
        target->refusal = kNoMemoryReason;
        return false;
    }
    return true;
}

unsigned char* Band(void* context, std::size_t& stride, unsigned& rows) {
    return static_cast<Target*>(context)->bands->Band(stride, rows);
}

void Done(void* context, unsigned first, unsigned rows) {
    static_cast<Target*>(context)->bands->Done(first, rows);
}

} // namespace

std::optional<LoadedImage> ReadCmykJpeg(std::string_view bytes, const ImageLimits& limits) {
    if (Components(bytes) != 4)
        return std::nullopt;
    Decoded decoded;
    Target target;
    target.limits = &limits;
    const bool ok = DecodeCmyk(bytes, decoded, {Begin, Band, Done, &target});
    if (target.bands)
        target.bands->Finish();
    std::free(decoded.icc);
    if (!target.refusal.empty())
        return LoadFailure(target.refusal);
    if (!ok || target.bgr.empty())
        return LoadFailure(kDamagedReason);
    LoadedImage loaded;
    loaded.image = std::move(target.bgr);
    loaded.profile_applied = true;
    if (CutShort(bytes))
        loaded.warning = kEndsEarlyWarning;
    return loaded;
}
