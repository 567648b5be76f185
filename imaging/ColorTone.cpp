#include "imaging/ImgProcessor.h"

#include <algorithm>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The tone methods change gray and three-channel images only; others, and their dst, are left
// alone.
bool TakesTone(const cv::Mat& src) {
    return src.channels() == 1 || src.channels() == 3;
}

// cv::add, cv::subtract and cv::bitwise_not are vectorised but run on one thread: this gives
// each worker a band of rows. Every sample depends on itself alone, so bands are safe in place.
template <typename Op> void InBands(const cv::Mat& src, cv::Mat& dst, Op op) {
    dst.create(src.size(), src.type());
    // Bands of about 256 KiB: few enough calls, enough of them to balance the threads.
    const double bands = double(src.total() * src.elemSize()) / double(1 << 18);
    cv::parallel_for_(
        cv::Range(0, src.rows),
        [&](const cv::Range& rows) {
            cv::Mat out = dst.rowRange(rows);
            op(src.rowRange(rows), out);
        },
        std::max(1.0, bands));
}

// gain * v in doubles, rounded to the nearest (ties to even) and saturated as the table is
// made, 16 samples at a time; the samples past the last whole vector come from the table.
void ScaleSamples(const uchar* src, uchar* dst, int n, double gain, const uchar* table) {
    int i = 0;
#if CV_SIMD128_64F
    const cv::v_float64x2 g = cv::v_setall_f64(gain);
    for (; i + 16 <= n; i += 16) {
        cv::v_uint16x8 half[2];
        cv::v_expand(cv::v_load(src + i), half[0], half[1]);
        cv::v_int16x8 packed[2];
        for (int h = 0; h < 2; ++h) {
            cv::v_uint32x4 quarter[2];
            cv::v_expand(half[h], quarter[0], quarter[1]);
            cv::v_int32x4 rounded[2];
            for (int q = 0; q < 2; ++q) {
                const cv::v_int32x4 v = cv::v_reinterpret_as_s32(quarter[q]);
                rounded[q] = cv::v_round(cv::v_cvt_f64(v) * g, cv::v_cvt_f64_high(v) * g);
            }
            packed[h] = cv::v_pack(rounded[0], rounded[1]);
        }
        cv::v_store(dst + i, cv::v_pack_u(packed[0], packed[1]));
    }
#endif
    for (; i < n; ++i)
        dst[i] = table[src[i]];
}

#if defined(__x86_64__) || defined(__i386__)
// Four samples from the low bytes of x, scaled and rounded in doubles.
__attribute__((target("avx2"))) inline __m128i ScaleQuarter(__m128i x, __m256d gain) {
    return _mm256_cvtpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepu8_epi32(x)), gain));
}

// The same with four doubles to a vector, for processors with AVX2 (checked before use).
__attribute__((target("avx2"))) void ScaleSamplesAvx2(const uchar* src, uchar* dst, int n,
                                                      double gain, const uchar* table) {
    const __m256d g = _mm256_set1_pd(gain);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i a = ScaleQuarter(x, g);
        const __m128i b = ScaleQuarter(_mm_srli_si128(x, 4), g);
        const __m128i c = ScaleQuarter(_mm_srli_si128(x, 8), g);
        const __m128i d = ScaleQuarter(_mm_srli_si128(x, 12), g);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    }
    for (; i < n; ++i)
        dst[i] = table[src[i]];
}

// The table itself, 64 samples at a time: vpermi2b looks each one up in half the table by its
// low seven bits, and the top bit picks the half. Exact for every gain by construction. For
// processors with AVX-512 VBMI (checked before use).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i
LookUp64(__m512i x, const __m512i (&quarters)[4]) {
    const __m512i low = _mm512_permutex2var_epi8(quarters[0], x, quarters[1]);
    const __m512i high = _mm512_permutex2var_epi8(quarters[2], x, quarters[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
LookUpAvx512(const uchar* src, uchar* dst, int n, const uchar* table) {
    const __m512i quarters[4] = {_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64),
                                 _mm512_loadu_si512(table + 128), _mm512_loadu_si512(table + 192)};
    int i = 0;
    for (; i + 64 <= n; i += 64)
        _mm512_storeu_si512(dst + i, LookUp64(_mm512_loadu_si512(src + i), quarters));
    // The last samples of the row through masks: nothing past the row is read or written.
    if (i < n) {
        const __mmask64 tail = ~0ULL >> (64 - (n - i));
        const __m512i x = _mm512_maskz_loadu_epi8(tail, src + i);
        _mm512_mask_storeu_epi8(dst + i, tail, LookUp64(x, quarters));
    }
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i
LookUpThree(__m512i x, const __m512i (&quarters)[3][4], __mmask64 second, __mmask64 third) {
    const __mmask64 top = _mm512_movepi8_mask(x);
    __m512i r[3];
    for (int c = 0; c < 3; ++c)
        r[c] =
            _mm512_mask_blend_epi8(top, _mm512_permutex2var_epi8(quarters[c][0], x, quarters[c][1]),
                                   _mm512_permutex2var_epi8(quarters[c][2], x, quarters[c][3]));
    return _mm512_mask_blend_epi8(third, _mm512_mask_blend_epi8(second, r[0], r[1]), r[2]);
}

// Three tables for interleaved three-channel samples: each vector is looked up in all three
// and each byte takes its channel's. 64 bytes hold 21 1/3 pixels, so the channels' places
// repeat every three vectors; `phase` masks say which bytes hold channels 1 and 2.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
LookUp3Avx512(const uchar* src, uchar* dst, int n, const uchar* const (&tables)[3]) {
    __m512i quarters[3][4];
    for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 4; ++q)
            quarters[c][q] = _mm512_loadu_si512(tables[c] + 64 * q);
    __mmask64 second[3] = {0, 0, 0}, third[3] = {0, 0, 0};
    for (int phase = 0; phase < 3; ++phase)
        for (int j = 0; j < 64; ++j) {
            const int channel = (phase + j) % 3;
            if (channel == 1)
                second[phase] |= __mmask64(1) << j;
            if (channel == 2)
                third[phase] |= __mmask64(1) << j;
        }
    int i = 0;
    for (; i + 192 <= n; i += 192) {
        _mm512_storeu_si512(
            dst + i, LookUpThree(_mm512_loadu_si512(src + i), quarters, second[0], third[0]));
        _mm512_storeu_si512(dst + i + 64, LookUpThree(_mm512_loadu_si512(src + i + 64), quarters,
                                                      second[1], third[1]));
        _mm512_storeu_si512(dst + i + 128, LookUpThree(_mm512_loadu_si512(src + i + 128), quarters,
                                                       second[2], third[2]));
    }
    for (int phase = 0; i < n; i += 64, ++phase) {
        const __mmask64 tail = n - i >= 64 ? ~0ULL : ~0ULL >> (64 - (n - i));
        const __m512i x = _mm512_maskz_loadu_epi8(tail, src + i);
        _mm512_mask_storeu_epi8(dst + i, tail,
                                LookUpThree(x, quarters, second[phase], third[phase]));
    }
}
#endif

// The vectors must give the table's very values; all 256 through them tell, and the image takes
// the table otherwise (a product past the int range, which the scalar and vector conversions may
// treat apart).
template <typename Scale> bool VectorsMatchTable(const Scale& scale, const uchar* table) {
    uchar ramp[256];
    uchar scaled[256];
    for (int v = 0; v < 256; ++v)
        ramp[v] = uchar(v);
    scale(ramp, scaled, 256);
    return std::equal(scaled, scaled + 256, table);
}

} // namespace

void ImgProcessor::ConvertToGray(const cv::Mat& src, cv::Mat& dst) {
    if (src.channels() == 3)
        cv::cvtColor(src, dst, cv::COLOR_BGR2GRAY, 0);
}

void ImgProcessor::ConvertColor(const cv::Mat& src, cv::Mat& dst, int code) {
    cv::cvtColor(src, dst, code, 0);
}

void ImgProcessor::AdjustBrightness(const cv::Mat& src, cv::Mat& dst, int delta) {
    if (!TakesTone(src))
        return;
    // Past 255 either way every sample saturates already; OpenCV adds in 32-bit integers, where
    // a delta near the int limits would wrap.
    const int step = std::clamp(delta, -255, 255);
    InBands(src, dst, [step](const cv::Mat& s, cv::Mat& d) {
        if (step >= 0)
            cv::add(s, cv::Scalar::all(step), d);
        else
            cv::subtract(s, cv::Scalar::all(-step), d);
    });
}

void ImgProcessor::AdjustContrast(const cv::Mat& src, cv::Mat& dst, double gain) {
    const auto tone = [gain](int value) { return cv::saturate_cast<uchar>(gain * value); };
    if (!TakesTone(src))
        return;
    cv::Mat table(1, 256, CV_8U);
    for (int value = 0; value < 256; ++value)
        table.at<uchar>(value) = tone(value);
    const uchar* entries = table.ptr<uchar>();
    const auto rows = [](const cv::Mat& s, cv::Mat& d, const auto& run) {
        const int n = s.cols * s.channels();
        for (int y = 0; y < s.rows; ++y)
            run(s.ptr<uchar>(y), d.ptr<uchar>(y), n);
    };
#if defined(__x86_64__) || defined(__i386__)
    // The lookup in vectors is the table itself, so it takes every gain unchecked.
    static const bool vbmi = __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
    if (vbmi) {
        InBands(src, dst, [&rows, entries](const cv::Mat& s, cv::Mat& d) {
            rows(s, d,
                 [entries](const uchar* a, uchar* b, int n) { LookUpAvx512(a, b, n, entries); });
        });
        return;
    }
#endif
    // cv::LUT runs one lookup per sample; a multiply in vectors is several times faster where it
    // gives the table's very values, which is the usual case.
    void (*scale)(const uchar*, uchar*, int, double, const uchar*) = ScaleSamples;
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        scale = ScaleSamplesAvx2;
#endif
    const auto run = [scale, gain, entries](const uchar* s, uchar* d, int n) {
        scale(s, d, n, gain, entries);
    };
    if (!VectorsMatchTable(run, entries)) {
        cv::LUT(src, table, dst);
        return;
    }
    InBands(src, dst, [&rows, &run](const cv::Mat& s, cv::Mat& d) { rows(s, d, run); });
}

void ImgProcessor::InvertImage(const cv::Mat& src, cv::Mat& dst) {
    if (!TakesTone(src))
        return;
    // For 8-bit samples the complement is 255 - v.
    InBands(src, dst, [](const cv::Mat& s, cv::Mat& d) { cv::bitwise_not(s, d); });
}

void ImgProcessor::MapSamples(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map) {
    const int cn = src.channels();
    if (!TakesTone(src))
        return;
    CV_Assert(map.depth() == CV_8U && map.total() == 256 && map.channels() == cn &&
              map.isContinuous());
    const uchar* entries = map.ptr<uchar>();
    // One table for every channel, where the channels' tables agree.
    uchar tables[3][256];
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < cn; ++c)
            tables[c][v] = entries[v * cn + c];
    const bool shared = cn == 1 || (std::equal(tables[0], tables[0] + 256, tables[1]) &&
                                    std::equal(tables[0], tables[0] + 256, tables[2]));
#if defined(__x86_64__) || defined(__i386__)
    static const bool vbmi = __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
    if (vbmi) {
        const uchar* const three[3] = {tables[0], tables[1], tables[2]};
        InBands(src, dst, [&](const cv::Mat& s, cv::Mat& d) {
            const int n = s.cols * cn;
            for (int y = 0; y < s.rows; ++y) {
                if (shared)
                    LookUpAvx512(s.ptr<uchar>(y), d.ptr<uchar>(y), n, tables[0]);
                else
                    LookUp3Avx512(s.ptr<uchar>(y), d.ptr<uchar>(y), n, three);
            }
        });
        return;
    }
#endif
    cv::Mat table(1, 256, CV_8UC(shared ? 1 : cn),
                  shared ? tables[0] : const_cast<uchar*>(entries));
    InBands(src, dst, [&table](const cv::Mat& s, cv::Mat& d) { cv::LUT(s, table, d); });
}

void ImgProcessor::ThresholdImage(const cv::Mat& src, cv::Mat& dst, int level) {
    if (src.channels() == 3) {
        cv::cvtColor(src, dst, cv::COLOR_BGR2GRAY, 0);
        cv::threshold(dst, dst, level, 255, cv::THRESH_BINARY);
    } else {
        cv::threshold(src, dst, level, 255, cv::THRESH_BINARY);
    }
}

void ImgProcessor::EqualizeImage(const cv::Mat& src, cv::Mat& dst) {
    cv::equalizeHist(src, dst);
}
