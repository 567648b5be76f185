// The bands are independent: each filters its own rows (and, at the lazy levels, the 32 KiB of
// filtered rows just before them, to prime zlib's window), deflates them as raw deflate and ends
// on a byte boundary with a full flush, or with the end of the stream for the last band. Joined,
// they make one valid zlib stream whose Adler-32 is combined from the bands'. The stream is cut
// into IDAT chunks independently of the bands; each band copies its bytes to their place in the
// file and takes the CRC of each piece, and the pieces' CRCs are combined per chunk.
#include "imaging/PngEncoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include <libdeflate.h>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

namespace {

// At most about this much filtered data per band, so that a large photo gives every core
// several bands.
constexpr std::size_t kBandBytes = std::size_t(2) << 20;
// A smaller picture is still cut into this many bands, for all cores...
constexpr std::size_t kMinBands = 16;
// ...as long as each keeps this much. A band primed with the window before it, or one that
// never looks far back (RLE, stored blocks), costs its block header and flush, some 20 bytes.
// libdeflate's bands start afresh and lose the matches into the rows above, some 300 bytes a
// band on a photo and more on text, which its smaller output covers from 256 KiB on; zlib's
// greedy levels lose as much with nothing to make up for it.
constexpr std::size_t kMinPrimedBandBytes = std::size_t(128) << 10;
constexpr std::size_t kMinWholeBandBytes = std::size_t(256) << 10;
constexpr std::size_t kMinGreedyBandBytes = std::size_t(1) << 20;
// zlib's window: a band starts with this much of what precedes it as its dictionary.
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kChunkBytes = std::size_t(1) << 18; // IDAT payload, the last may be shorter
// zlib counts in uInt; larger spans are fed in steps.
constexpr std::size_t kStep = std::size_t(1) << 30;

enum Filter { kNone, kSub, kUp, kAverage, kPaeth, kFilterCount };

constexpr unsigned Bit(int filter) {
    return 1u << filter;
}

int PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// x is the sample, a the one to its left, b the one above, c above and left (0 off the image).
uchar Filtered(int filter, int x, int a, int b, int c) {
    switch (filter) {
    case kSub:
        return uchar(x - a);
    case kUp:
        return uchar(x - b);
    case kAverage:
        return uchar(x - ((a + b) >> 1));
    case kPaeth:
        return uchar(x - PaethPredictor(a, b, c));
    default:
        return uchar(x);
    }
}

// libpng's measure of a filtered byte: its distance from zero taken as signed.
unsigned Cost(uchar v) {
    return v < 128 ? v : 256u - v;
}

using Costs = std::array<std::uint64_t, kFilterCount>;

void ScalarCosts(const uchar* row, const uchar* prev, std::size_t from, std::size_t to, int bpp,
                 Costs& costs) {
    for (std::size_t i = from; i < to; ++i) {
        const int a = i >= std::size_t(bpp) ? row[i - bpp] : 0;
        const int c = i >= std::size_t(bpp) ? prev[i - bpp] : 0;
        for (int f = 0; f < kFilterCount; ++f)
            costs[f] += Cost(Filtered(f, row[i], a, prev[i], c));
    }
}

void ScalarFilter(int filter, const uchar* row, const uchar* prev, std::size_t from, std::size_t to,
                  int bpp, uchar* out) {
    for (std::size_t i = from; i < to; ++i) {
        const int a = i >= std::size_t(bpp) ? row[i - bpp] : 0;
        const int c = i >= std::size_t(bpp) ? prev[i - bpp] : 0;
        out[i] = Filtered(filter, row[i], a, prev[i], c);
    }
}

#if CV_SIMD128
// Sixteen samples from i on, i >= bpp, each filter's bytes in one vector.
struct Block {
    cv::v_uint8x16 f[kFilterCount];
};

inline cv::v_uint8x16 PaethVector(const cv::v_uint8x16& a8, const cv::v_uint8x16& b8,
                                  const cv::v_uint8x16& c8) {
    cv::v_uint16x8 a[2], b[2], c[2];
    cv::v_expand(a8, a[0], a[1]);
    cv::v_expand(b8, b[0], b[1]);
    cv::v_expand(c8, c[0], c[1]);
    cv::v_uint16x8 p[2];
    for (int h = 0; h < 2; ++h) {
        // Every term fits in 16 signed bits, so signed comparisons are exact.
        const cv::v_int16x8 sa = cv::v_reinterpret_as_s16(a[h]);
        const cv::v_int16x8 sb = cv::v_reinterpret_as_s16(b[h]);
        const cv::v_int16x8 sc = cv::v_reinterpret_as_s16(c[h]);
        const cv::v_int16x8 pa = cv::v_reinterpret_as_s16(cv::v_absdiff(sb, sc));
        const cv::v_int16x8 pb = cv::v_reinterpret_as_s16(cv::v_absdiff(sa, sc));
        const cv::v_int16x8 pc = cv::v_reinterpret_as_s16(cv::v_absdiff(sa + sb, sc + sc));
        const cv::v_uint16x8 b_or_c = cv::v_select(cv::v_reinterpret_as_u16(pb <= pc), b[h], c[h]);
        p[h] = cv::v_select(cv::v_reinterpret_as_u16((pa <= pb) & (pa <= pc)), a[h], b_or_c);
    }
    return cv::v_pack(p[0], p[1]);
}

inline cv::v_uint8x16 AverageVector(const cv::v_uint8x16& a8, const cv::v_uint8x16& b8) {
    cv::v_uint16x8 a[2], b[2];
    cv::v_expand(a8, a[0], a[1]);
    cv::v_expand(b8, b[0], b[1]);
    return cv::v_pack(cv::v_shr<1>(a[0] + b[0]), cv::v_shr<1>(a[1] + b[1]));
}

template <int F>
inline cv::v_uint8x16 FilterVector(const uchar* row, const uchar* prev, std::size_t i, int bpp) {
    const cv::v_uint8x16 x = cv::v_load(row + i);
    if constexpr (F == kNone)
        return x;
    if constexpr (F == kSub)
        return cv::v_sub_wrap(x, cv::v_load(row + i - bpp));
    if constexpr (F == kUp)
        return cv::v_sub_wrap(x, cv::v_load(prev + i));
    if constexpr (F == kAverage)
        return cv::v_sub_wrap(x, AverageVector(cv::v_load(row + i - bpp), cv::v_load(prev + i)));
    if constexpr (F == kPaeth)
        return cv::v_sub_wrap(x, PaethVector(cv::v_load(row + i - bpp), cv::v_load(prev + i),
                                             cv::v_load(prev + i - bpp)));
}

inline unsigned VectorCost(const cv::v_uint8x16& v) {
    const cv::v_uint8x16 zero = cv::v_setzero_u8();
    return cv::v_reduce_sad(cv::v_min(v, cv::v_sub_wrap(zero, v)), zero);
}

// The vector loop's end: the samples from bpp on, in whole vectors.
std::size_t VectorEnd(std::size_t n, int bpp) {
    return n < std::size_t(bpp) + 16 ? std::size_t(bpp) : bpp + (n - bpp) / 16 * 16;
}

void RowCosts(const uchar* row, const uchar* prev, std::size_t n, int bpp, Costs& costs) {
    const std::size_t head = std::min(n, std::size_t(bpp));
    const std::size_t end = VectorEnd(n, bpp);
    ScalarCosts(row, prev, 0, head, bpp, costs);
    for (std::size_t i = head; i < end; i += 16) {
        costs[kNone] += VectorCost(FilterVector<kNone>(row, prev, i, bpp));
        costs[kSub] += VectorCost(FilterVector<kSub>(row, prev, i, bpp));
        costs[kUp] += VectorCost(FilterVector<kUp>(row, prev, i, bpp));
        costs[kAverage] += VectorCost(FilterVector<kAverage>(row, prev, i, bpp));
        costs[kPaeth] += VectorCost(FilterVector<kPaeth>(row, prev, i, bpp));
    }
    ScalarCosts(row, prev, std::max(head, end), n, bpp, costs);
}

template <int F>
void VectorFilter(const uchar* row, const uchar* prev, std::size_t n, int bpp, uchar* out) {
    const std::size_t head = std::min(n, std::size_t(bpp));
    const std::size_t end = VectorEnd(n, bpp);
    ScalarFilter(F, row, prev, 0, head, bpp, out);
    for (std::size_t i = head; i < end; i += 16)
        cv::v_store(out + i, FilterVector<F>(row, prev, i, bpp));
    ScalarFilter(F, row, prev, std::max(head, end), n, bpp, out);
}

void RowFilter(int filter, const uchar* row, const uchar* prev, std::size_t n, int bpp,
               uchar* out) {
    switch (filter) {
    case kSub:
        return VectorFilter<kSub>(row, prev, n, bpp, out);
    case kUp:
        return VectorFilter<kUp>(row, prev, n, bpp, out);
    case kAverage:
        return VectorFilter<kAverage>(row, prev, n, bpp, out);
    case kPaeth:
        return VectorFilter<kPaeth>(row, prev, n, bpp, out);
    default:
        std::memcpy(out, row, n);
    }
}
#else
void RowCosts(const uchar* row, const uchar* prev, std::size_t n, int bpp, Costs& costs) {
    ScalarCosts(row, prev, 0, n, bpp, costs);
}

void RowFilter(int filter, const uchar* row, const uchar* prev, std::size_t n, int bpp,
               uchar* out) {
    ScalarFilter(filter, row, prev, 0, n, bpp, out);
}
#endif

// One filtered line: the filter's number, then the row's n filtered bytes. Among several
// allowed filters the one of least cost wins, the earlier one on a tie, as in libpng.
void FilterLine(const uchar* row, const uchar* prev, std::size_t n, int bpp, unsigned allowed,
                uchar* line) {
    int best = 0;
    while (!(allowed & Bit(best)))
        ++best;
    if (allowed != Bit(best)) {
        Costs costs{};
        RowCosts(row, prev, n, bpp, costs);
        for (int f = best + 1; f < kFilterCount; ++f)
            if ((allowed & Bit(f)) && costs[f] < costs[best])
                best = f;
    }
    line[0] = uchar(best);
    RowFilter(best, row, prev, n, bpp, line + 1);
}

// Rows shorter than this keep libpng's choice: the trial's fixed cost per call would outweigh
// what it saves.
constexpr std::size_t kMinTrialRow = 1024;
constexpr int kTrialLevel = 1;

// Each row's filter chosen by how small libdeflate's fastest level makes its bytes: on a photo
// after JPEG some 8 % less than libpng's guess, at about a fifth of the time the deflating of
// the band takes.
class FilterTrial {
public:
    explicit FilterTrial(std::size_t n)
        : m_c(libdeflate_alloc_compressor(kTrialLevel)), m_line(n + 1) {
        if (!m_c)
            throw std::bad_alloc();
        m_lines.reset(new uchar[kFilterCount * m_line]);
        m_out_size = libdeflate_deflate_compress_bound(m_c, n);
        m_out.reset(new uchar[m_out_size]);
    }
    ~FilterTrial() { libdeflate_free_compressor(m_c); }
    FilterTrial(const FilterTrial&) = delete;
    FilterTrial& operator=(const FilterTrial&) = delete;

    // As FilterLine, the smallest deflated row winning, the earlier filter on a tie.
    void Line(const uchar* row, const uchar* prev, std::size_t n, int bpp, unsigned allowed,
              uchar* line) {
        int best = -1;
        std::size_t best_size = 0;
        for (int f = 0; f < kFilterCount; ++f) {
            if (!(allowed & Bit(f)))
                continue;
            uchar* candidate = m_lines.get() + std::size_t(f) * m_line;
            RowFilter(f, row, prev, n, bpp, candidate + 1);
            std::size_t size =
                libdeflate_deflate_compress(m_c, candidate + 1, n, m_out.get(), m_out_size);
            if (size == 0)
                size = m_out_size + 1;
            if (best < 0 || size < best_size) {
                best = f;
                best_size = size;
            }
        }
        line[0] = uchar(best);
        std::memcpy(line + 1, m_lines.get() + std::size_t(best) * m_line + 1, n);
    }

private:
    libdeflate_compressor* m_c;
    std::size_t m_line;
    std::unique_ptr<uchar[]> m_lines;
    std::unique_ptr<uchar[]> m_out;
    std::size_t m_out_size = 0;
};

void Put32(uchar* p, std::uint32_t v) {
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

// Uninitialised bytes: every one is written before it is read.
struct Bytes {
    std::unique_ptr<uchar[]> data;
    std::size_t size = 0;
    void Allocate(std::size_t n) {
        data.reset(new uchar[n]);
        size = n;
    }
};

class Deflater {
public:
    Deflater(int level, int strategy) {
        const int result = deflateInit2(&m_z, level, Z_DEFLATED, -15, 8, strategy);
        if (result == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (result != Z_OK)
            throw std::runtime_error("zlib refused the compression settings");
    }
    ~Deflater() { deflateEnd(&m_z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    std::size_t Bound(std::size_t n) { return deflateBound(&m_z, uLong(n)); }

    void Prime(const uchar* dictionary, std::size_t n) {
        if (n > 0 && deflateSetDictionary(&m_z, dictionary, uInt(n)) != Z_OK)
            throw std::runtime_error("zlib refused the dictionary");
    }

    // Deflates in[0..n) into out from offset `used` on, ending with `flush`; out grows when
    // zlib's bound falls short. Returns the offset after the last byte written.
    std::size_t Run(const uchar* in, std::size_t n, int flush, Bytes& out, std::size_t used) {
        for (;;) {
            if (m_z.avail_in == 0 && n > 0) {
                const std::size_t take = std::min(n, kStep);
                m_z.next_in = const_cast<Bytef*>(in);
                m_z.avail_in = uInt(take);
                in += take;
                n -= take;
            }
            if (used == out.size) {
                Bytes bigger;
                bigger.Allocate(out.size + out.size / 2 + 64);
                std::memcpy(bigger.data.get(), out.data.get(), used);
                out = std::move(bigger);
            }
            const std::size_t room = std::min(out.size - used, kStep);
            m_z.next_out = out.data.get() + used;
            m_z.avail_out = uInt(room);
            const int mode = n > 0 ? Z_NO_FLUSH : flush;
            const int result = deflate(&m_z, mode);
            used += room - m_z.avail_out;
            if (result == Z_STREAM_ERROR)
                throw std::runtime_error("zlib's stream broke");
            if (mode == Z_FINISH && result == Z_STREAM_END)
                return used;
            if (mode == Z_FULL_FLUSH && m_z.avail_in == 0 && m_z.avail_out != 0)
                return used;
        }
    }

private:
    z_stream m_z{};
};

// libdeflate's level 8 on rows whose filters were tried: on a photo after JPEG 10 % smaller
// than libdeflate's level 9 on libpng's choice of filters, in 70 % of its time (bench/README.md
// weighs the other levels). It makes whole streams only, so a band's stream is turned into a
// part of the joined one: its final block is marked as not final, and an empty stored block
// after it brings the band to a byte boundary, as zlib's flush does.
constexpr int kLibdeflateLevel = 8;
// Bands that libdeflate shrinks more than this many times are tried with zlib too.
constexpr std::size_t kFlatRatio = 16;
// Bands it shrinks less than this many times, grain and noise, where its lazy levels find few
// matches and are quick, are tried with its near-optimal level too: some 2 % smaller there, at
// a cost that stays below what a band of long matches takes at level 8.
constexpr std::size_t kDenseRatio = 3;
constexpr int kDenseLevel = 10;

class WholeDeflater {
public:
    explicit WholeDeflater(int level = kLibdeflateLevel) : m_c(libdeflate_alloc_compressor(level)) {
        if (!m_c)
            throw std::bad_alloc();
    }
    ~WholeDeflater() { libdeflate_free_compressor(m_c); }
    WholeDeflater(const WholeDeflater&) = delete;
    WholeDeflater& operator=(const WholeDeflater&) = delete;

    std::size_t Bound(std::size_t n) const { return libdeflate_deflate_compress_bound(m_c, n); }

    // Deflates in[0..n) to out + used, which has room for Bound(n) + 5 more bytes; a band that
    // is not the last is left open. Returns the offset after the last byte written.
    std::size_t Run(const uchar* in, std::size_t n, bool last, Bytes& out, std::size_t used) {
        uchar* at = out.data.get() + used;
        const std::size_t size = libdeflate_deflate_compress(m_c, in, n, at, Bound(n));
        if (size == 0)
            throw std::runtime_error("libdeflate ran out of room");
        if (last)
            return used + size;
        const auto [final_block, end_bit] = FinalBlock(at, size);
        at[final_block / 8] &= uchar(~(1u << (final_block % 8)));
        // The stored block's three header bits are zero, as are the bits that pad the last
        // byte; they need a byte of their own when fewer than three are left.
        std::size_t end = size;
        if (size * 8 - end_bit < 3)
            at[end++] = 0;
        const uchar empty[4] = {0x00, 0x00, 0xff, 0xff};
        std::memcpy(at + end, empty, 4);
        return used + end + 4;
    }

private:
    // Where, in bits, the final block of a raw deflate stream starts and where it ends; zlib
    // stops after each block when asked, and tells how many bits of the last byte it left.
    static std::pair<std::size_t, std::size_t> FinalBlock(const uchar* stream, std::size_t n) {
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK)
            throw std::bad_alloc();
        std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
        uchar sink[1 << 15];
        std::size_t block = 0;
        z.next_in = const_cast<Bytef*>(stream);
        std::size_t fed = 0;
        for (;;) {
            if (z.avail_in == 0) {
                const std::size_t take = std::min(n - fed, kStep);
                z.avail_in = uInt(take);
                fed += take;
            }
            z.next_out = sink;
            z.avail_out = sizeof sink;
            const int result = inflate(&z, Z_BLOCK);
            if (result != Z_OK && result != Z_BUF_ERROR)
                throw std::runtime_error("libdeflate's stream did not read back");
            if (result == Z_BUF_ERROR && z.avail_in == 0 && fed == n)
                throw std::runtime_error("libdeflate's stream ended early");
            // At a block's end: of the final block, the stream's end (zlib would drop the
            // padding bits next); of another, where the next block starts.
            if (z.data_type & 128) {
                const std::size_t bit = std::size_t(z.next_in - stream) * 8 - (z.data_type & 7);
                if (z.data_type & 64)
                    return {block, bit};
                block = bit;
            }
        }
    }

    libdeflate_compressor* m_c;
};

// zlib's header for a 32 KiB window, its level field set as zlib itself would set it.
void ZlibHeader(const PngOptions& options, uchar* p) {
    const int level_flag = options.rle || options.level < 2 ? 0
                           : options.level < 6              ? 1
                           : options.level == 6             ? 2
                                                            : 3;
    const unsigned cmf = 0x78;
    unsigned flg = unsigned(level_flag) << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    p[0] = uchar(cmf);
    p[1] = uchar(flg);
}

struct Piece {
    std::size_t chunk;
    uLong crc;
    std::size_t size;
};

struct Band {
    int first_row = 0;
    int end_row = 0;
    Bytes out; // its part of the zlib stream
    std::size_t used = 0;
    uLong adler = 1;
    std::size_t filtered = 0; // filtered bytes, for joining the checksums
    std::size_t stream_offset = 0;
    std::vector<Piece> pieces;
};

class PngJob {
public:
    PngJob(const cv::Mat& image, const PngOptions& options, int bands,
           const std::function<bool(double)>& progress)
        : m_image(image), m_options(options), m_progress(progress), m_bpp(image.channels()),
          m_row_bytes(std::size_t(image.cols) * image.channels()), m_line(m_row_bytes + 1) {
        const int rows = image.rows;
        const int count = std::min(bands > 0 ? bands : BandCount(), rows);
        for (int b = 0; b < count; ++b) {
            Band band;
            band.first_row = int(std::int64_t(rows) * b / count);
            band.end_row = int(std::int64_t(rows) * (b + 1) / count);
            m_bands.push_back(std::move(band));
        }
        // libpng leaves out the filters that cannot help: with one row there is nothing above,
        // with one pixel per row nothing to the left.
        m_allowed = options.adaptive
                        ? Bit(kNone) | Bit(kSub) | Bit(kUp) | Bit(kAverage) | Bit(kPaeth)
                        : Bit(kSub);
        if (rows == 1)
            m_allowed &= ~(Bit(kUp) | Bit(kAverage) | Bit(kPaeth));
        if (image.cols == 1)
            m_allowed &= ~(Bit(kSub) | Bit(kAverage) | Bit(kPaeth));
        if (m_allowed == 0)
            m_allowed = Bit(kNone);
    }

    std::vector<uchar> Run() {
        Parallel([this](Band& band, std::size_t index) {
            if (m_stopped)
                return;
            Compress(band, index);
            if (m_progress && !m_progress(double(++m_done) / double(m_bands.size())))
                m_stopped = true;
        });
        if (m_stopped)
            throw EncodeStopped();

        // The stream: header in the first band, Adler-32 of all filtered bytes after the last.
        uLong adler = m_bands[0].adler;
        for (std::size_t b = 1; b < m_bands.size(); ++b)
            adler = adler32_combine(adler, m_bands[b].adler, z_off_t(m_bands[b].filtered));
        Band& last = m_bands.back();
        Put32(last.out.data.get() + last.used, std::uint32_t(adler));
        last.used += 4;

        std::size_t stream = 0;
        for (Band& band : m_bands) {
            band.stream_offset = stream;
            stream += band.used;
        }
        const std::size_t chunks = (stream + kChunkBytes - 1) / kChunkBytes;
        std::vector<uchar> file(kIdatStart + chunks * 12 + stream + 12);
        m_file = file.data();

        static const uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        std::memcpy(m_file, kSignature, 8);
        uchar ihdr[13];
        Put32(ihdr, std::uint32_t(m_image.cols));
        Put32(ihdr + 4, std::uint32_t(m_image.rows));
        ihdr[8] = 8;                        // bits per sample
        ihdr[9] = m_bpp == 1 ? 0 : 2;       // gray or red-green-blue
        ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filtering, no interlace
        WriteChunk(m_file + 8, "IHDR", ihdr, sizeof ihdr);

        Parallel([this](Band& band, std::size_t) { Place(band); });

        std::vector<uLong> crcs(chunks, crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4));
        for (const Band& band : m_bands)
            for (const Piece& piece : band.pieces)
                crcs[piece.chunk] =
                    crc32_combine(crcs[piece.chunk], piece.crc, z_off_t(piece.size));
        for (std::size_t j = 0; j < chunks; ++j) {
            const std::size_t size = std::min(kChunkBytes, stream - j * kChunkBytes);
            uchar* at = m_file + ChunkOffset(j);
            Put32(at, std::uint32_t(size));
            std::memcpy(at + 4, "IDAT", 4);
            Put32(at + 8 + size, std::uint32_t(crcs[j]));
        }
        WriteChunk(m_file + file.size() - 12, "IEND", nullptr, 0);
        return file;
    }

private:
    static constexpr std::size_t kIdatStart = 8 + 25; // signature and IHDR

    static std::size_t ChunkOffset(std::size_t chunk) {
        return kIdatStart + chunk * (kChunkBytes + 12);
    }

    static void WriteChunk(uchar* at, const char* type, const uchar* data, std::size_t size) {
        Put32(at, std::uint32_t(size));
        std::memcpy(at + 4, type, 4);
        if (size)
            std::memcpy(at + 8, data, size);
        uLong crc = crc32(0, at + 4, 4);
        if (size)
            crc = crc32_z(crc, data, size); // a null buffer would restart the CRC instead
        Put32(at + 8 + size, std::uint32_t(crc));
    }

    // Runs fn on every band, on as many threads as OpenCV is allowed. The first failure in any
    // band (no memory, mostly) is thrown again here, on the calling thread, once all have
    // stopped.
    template <typename Fn> void Parallel(Fn fn) {
        std::atomic<bool> failed{false};
        std::mutex first_lock;
        std::exception_ptr first;
        cv::parallel_for_(
            cv::Range(0, int(m_bands.size())),
            [&](const cv::Range& range) {
                for (int b = range.start; b < range.end && !failed; ++b) {
                    try {
                        fn(m_bands[b], std::size_t(b));
                    } catch (...) {
                        const std::lock_guard<std::mutex> lock(first_lock);
                        if (!failed.exchange(true))
                            first = std::current_exception();
                    }
                }
            },
            double(m_bands.size()));
        if (first)
            std::rethrow_exception(first);
    }

    // The bands of whole rows the image gets: none much over kBandBytes, and up to kMinBands
    // where each still has its floor. The image alone decides, never the number of threads.
    int BandCount() const {
        const std::size_t filtered = std::size_t(m_image.rows) * m_line;
        const bool greedy = !Primed() && !m_options.rle && m_options.level > 0;
        const std::size_t floor = Whole()  ? kMinWholeBandBytes
                                  : greedy ? kMinGreedyBandBytes
                                           : kMinPrimedBandBytes;
        const std::size_t count = std::max((filtered + kBandBytes - 1) / kBandBytes,
                                           std::min(kMinBands, filtered / floor));
        return int(std::clamp<std::size_t>(count, 1, std::size_t(m_image.rows)));
    }

    const uchar* Row(const cv::Mat& rgb, int first, int y) const {
        return m_bpp == 1 ? m_image.ptr<uchar>(y) : rgb.ptr<uchar>(y - first);
    }

    void Compress(Band& band, std::size_t index) {
        const bool primed = Primed();
        // Rows before the band that fill zlib's window, filtered only to serve as dictionary.
        const int context =
            band.first_row == 0 || !primed
                ? 0
                : int(std::min<std::size_t>(band.first_row, (kWindow + m_line - 1) / m_line));
        const int first = band.first_row - context;
        const int source_first = std::max(first - 1, 0);
        cv::Mat rgb;
        if (m_bpp == 3)
            cv::cvtColor(m_image.rowRange(source_first, band.end_row), rgb, cv::COLOR_BGR2RGB);
        std::vector<uchar> zeros;
        if (first == 0)
            zeros.assign(m_row_bytes, 0);

        Bytes filtered;
        filtered.Allocate(std::size_t(band.end_row - first) * m_line);
        std::unique_ptr<FilterTrial> trial;
        if (m_options.trial && m_options.adaptive && m_row_bytes >= kMinTrialRow &&
            (m_allowed & (m_allowed - 1)) != 0)
            trial = std::make_unique<FilterTrial>(m_row_bytes);
        for (int y = first; y < band.end_row; ++y) {
            const uchar* prev = y > 0 ? Row(rgb, source_first, y - 1) : zeros.data();
            uchar* line = filtered.data.get() + std::size_t(y - first) * m_line;
            // The rows before the band, only a dictionary, are filtered as the band before
            // filtered them.
            if (trial)
                trial->Line(Row(rgb, source_first, y), prev, m_row_bytes, m_bpp, m_allowed, line);
            else
                FilterLine(Row(rgb, source_first, y), prev, m_row_bytes, m_bpp, m_allowed, line);
        }
        const std::size_t skip = std::size_t(context) * m_line;
        const uchar* input = filtered.data.get() + skip;
        band.filtered = filtered.size - skip;
        band.adler = adler32_z(1, input, band.filtered);

        const bool first_band = index == 0;
        const bool last_band = index + 1 == m_bands.size();
        const std::size_t header = first_band ? 2 : 0;
        if (Whole()) {
            WholeDeflater deflater;
            // Room for the zlib header before, the empty block and the Adler-32 after.
            band.out.Allocate(header + deflater.Bound(band.filtered) + 5 + 4);
            if (first_band)
                ZlibHeader(m_options, band.out.data.get());
            band.used = deflater.Run(input, band.filtered, last_band, band.out, header);
            if (band.used * kDenseRatio > band.filtered) {
                WholeDeflater harder(kDenseLevel);
                Bytes out;
                out.Allocate(header + harder.Bound(band.filtered) + 5 + 4);
                if (first_band)
                    ZlibHeader(m_options, out.data.get());
                const std::size_t used = harder.Run(input, band.filtered, last_band, out, header);
                if (used < band.used) {
                    band.out = std::move(out);
                    band.used = used;
                }
            }
            // Flat rows are where zlib, primed with the rows before, still does better, and
            // where it is fast: such bands take the smaller of the two.
            if (band.used * kFlatRatio > band.filtered)
                return;
            Band zlib;
            zlib.filtered = band.filtered;
            ZlibBand(input, skip, first_band, last_band, zlib);
            if (zlib.used < band.used) {
                band.out = std::move(zlib.out);
                band.used = zlib.used;
            }
            return;
        }
        ZlibBand(input, skip, first_band, last_band, band);
    }

    // Deflates the band's filtered bytes with zlib, primed with the `skip` bytes before them.
    void ZlibBand(const uchar* input, std::size_t skip, bool first_band, bool last_band,
                  Band& band) const {
        const std::size_t header = first_band ? 2 : 0;
        Deflater deflater(m_options.level, m_options.rle ? Z_RLE : Z_DEFAULT_STRATEGY);
        const std::size_t dictionary = std::min(skip, kWindow);
        deflater.Prime(input - dictionary, dictionary);
        // Room for the zlib header before and the Adler-32 after; zlib's bound leaves out the
        // flush, which the margin covers.
        band.out.Allocate(header + deflater.Bound(band.filtered) + 64 + 4);
        if (first_band)
            ZlibHeader(m_options, band.out.data.get());
        band.used = deflater.Run(input, band.filtered, last_band ? Z_FINISH : Z_FULL_FLUSH,
                                 band.out, header);
        if (last_band && band.out.size < band.used + 4) {
            Bytes bigger;
            bigger.Allocate(band.used + 4);
            std::memcpy(bigger.data.get(), band.out.data.get(), band.used);
            band.out = std::move(bigger);
        }
    }

    // The lazy levels gain from seeing what came before. The greedy ones (1 to 3) skip hashing
    // inside long matches, and after a dictionary, whose every position is hashed, they pick far
    // distances on flat pictures that cost more than the dictionary saves; RLE and stored blocks
    // look back one byte or not at all.
    bool Primed() const { return m_options.level >= 4 && !m_options.rle; }

    // zlib's level 9 is done by libdeflate instead, whole band at a time.
    bool Whole() const { return m_options.level == 9 && !m_options.rle; }

    // Copies the band's bytes to their place among the IDAT chunks, with the CRC of each piece.
    void Place(Band& band) const {
        std::size_t at = band.stream_offset;
        const std::size_t end = band.stream_offset + band.used;
        while (at < end) {
            const std::size_t chunk = at / kChunkBytes;
            const std::size_t piece_end = std::min(end, (chunk + 1) * kChunkBytes);
            const uchar* from = band.out.data.get() + (at - band.stream_offset);
            const std::size_t size = piece_end - at;
            std::memcpy(m_file + ChunkOffset(chunk) + 8 + (at - chunk * kChunkBytes), from, size);
            band.pieces.push_back({chunk, crc32_z(0, from, size), size});
            at = piece_end;
        }
    }

    const cv::Mat& m_image;
    const PngOptions m_options;
    const std::function<bool(double)>& m_progress;
    std::atomic<std::size_t> m_done{0};
    std::atomic<bool> m_stopped{false};
    const int m_bpp;
    const std::size_t m_row_bytes;
    const std::size_t m_line;
    unsigned m_allowed = 0;
    std::vector<Band> m_bands;
    uchar* m_file = nullptr;
};

} // namespace

PngOptions PngOptionsFor(int option, int value) {
    PngOptions options;
    if (option == cv::IMWRITE_PNG_COMPRESSION) {
        options.level = std::clamp(value, 0, 9);
        options.rle = false;
        options.adaptive = true;
        options.trial = options.level == 9;
    }
    return options;
}

bool CanEncodePng(const cv::Mat& image) {
    return !image.empty() && image.dims == 2 && image.depth() == CV_8U &&
           (image.channels() == 1 || image.channels() == 3);
}

std::vector<uchar> EncodePng(const cv::Mat& image, const PngOptions& options, int bands,
                             const std::function<bool(double)>& progress) {
    CV_Assert(CanEncodePng(image));
    return PngJob(image, options, bands, progress).Run();
}
