// Canny edge detection with the 3x3 Sobel operator and the L1 gradient magnitude, pixel for pixel
// what cv::Canny(src, dst, t1, t2, 3, false) gives. cv::Canny keeps full-size 16-bit derivatives
// and a map of its own; here the rows are processed in bands, each worker keeping only three rows
// of gradients, and the map is the destination itself.
#include "imaging/ImgProcessor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Map states. Pending: above the high threshold, its neighbours not yet grown into.
constexpr uchar kNone = 0;
constexpr uchar kWeak = 1;
constexpr uchar kPending = 2;
constexpr uchar kEdge = 255;

// tan(22.5 degrees) in 15-bit fixed point: the direction tests stay in integers.
constexpr int kShift = 15;
constexpr int kTan22 = 13573;

// Bands per thread, for balance: the cost of a row depends on how many edges it holds.
constexpr int kBandsPerThread = 4;
// In place, each band boundary costs four saved source rows; short bands are not worth it.
constexpr int kMinBandRows = 32;

// The Sobel derivatives of every sample of row y from rows y-1, y and y+1 (already clamped to the
// image), the first and last pixel repeated beyond the row's ends. cn is fixed at compile time
// when CN is not 0, so that the inner loop vectorises.
template <int CN>
void SobelRow(const uchar* r0, const uchar* r1, const uchar* r2, int cols, int channels, short* dx,
              short* dy) {
    const int cn = CN > 0 ? CN : channels;
    const int n = cols * cn;
    auto at = [&](int j, int left, int right) {
        dx[j] = short((r0[right] - r0[left]) + 2 * (r1[right] - r1[left]) + (r2[right] - r2[left]));
        dy[j] = short((r2[left] + 2 * r2[j] + r2[right]) - (r0[left] + 2 * r0[j] + r0[right]));
    };
    if (cols == 1) {
        for (int c = 0; c < cn; ++c)
            at(c, c, c);
        return;
    }
    for (int c = 0; c < cn; ++c)
        at(c, c, c + cn);
    for (int j = cn; j < n - cn; ++j) {
        dx[j] = short((r0[j + cn] - r0[j - cn]) + 2 * (r1[j + cn] - r1[j - cn]) +
                      (r2[j + cn] - r2[j - cn]));
        dy[j] =
            short((r2[j - cn] + 2 * r2[j] + r2[j + cn]) - (r0[j - cn] + 2 * r0[j] + r0[j + cn]));
    }
    for (int j = n - cn; j < n; ++j)
        at(j, j - cn, j);
}

// Several channels: per pixel the channel of the largest |dx| + |dy| gives the gradient, the
// first one on ties.
void StrongestChannel(const short* dx, const short* dy, int cols, int cn, short* mag, short* gx,
                      short* gy) {
    for (int x = 0; x < cols; ++x) {
        const short* px = dx + x * cn;
        const short* py = dy + x * cn;
        int best = std::abs(px[0]) + std::abs(py[0]);
        int pick = 0;
        for (int c = 1; c < cn; ++c) {
            const int m = std::abs(px[c]) + std::abs(py[c]);
            if (m > best) {
                best = m;
                pick = c;
            }
        }
        mag[x] = short(best);
        gx[x] = px[pick];
        gy[x] = py[pick];
    }
}

// Non-maximum suppression of one row: mc is its magnitude, mp and mn those of the rows above and
// below (zero outside the image), each with a zero on either side. A pixel survives when it is a
// maximum across the edge, strictly on one side (upper or left) and at least equal on the other,
// strictly on both along the diagonals.
void SuppressRow(const short* mp, const short* mc, const short* mn, const short* gx,
                 const short* gy, int cols, int low, int high, uchar* out) {
    for (int x = 0; x < cols; ++x) {
        const int m = mc[x];
        uchar state = kNone;
        if (m > low) {
            // The direction picks the two neighbours across the edge; selects, not branches,
            // since on busy pictures the direction changes from pixel to pixel.
            const int xs = gx[x];
            const int ys = gy[x];
            const int ax = std::abs(xs);
            const int ay = std::abs(ys) << kShift;
            const int tg22x = ax * kTan22;
            const bool across = ay < tg22x;                       // gradient near horizontal
            const bool along = ay > tg22x + (ax << (kShift + 1)); // near vertical
            const int s = (xs ^ ys) < 0 ? -1 : 1;
            const int before = across ? mc[x - 1] : along ? mp[x] : mp[x - s];
            const int after = across ? mc[x + 1] : along ? mn[x] : mn[x + s];
            const bool diagonal = !across && !along;
            const bool peak = m > before && (m > after || (m == after && !diagonal));
            state = peak ? (m > high ? kPending : kWeak) : kNone;
        }
        out[x] = state;
    }
}

struct Pos {
    int y;
    int x;
};

// Grows edges from pending pixels through their 8-connected weak and pending neighbours, within
// rows [lo, hi) of the map. The stack is capped so that memory stays bounded whatever the
// picture: a pixel that finds it full stays pending, and the scan comes back for it.
class Grower {
public:
    Grower(cv::Mat& map, int lo, int hi, std::vector<Pos>& stack)
        : m_map(map), m_lo(lo), m_hi(hi), m_deferred(hi), m_stack(stack),
          m_cap(std::max<size_t>(1024, size_t(hi - lo) * size_t(map.cols) / 64)) {}

    // Turns every pending pixel from row `from` on into an edge and grows from it, until no
    // pending pixel is left.
    void Scan(int from) {
        while (from < m_hi) {
            m_deferred = m_hi;
            for (int y = from; y < m_hi; ++y) {
                uchar* row = m_map.ptr(y);
                uchar* end = row + m_map.cols;
                for (uchar* p = row; (p = static_cast<uchar*>(std::memchr(p, kPending, end - p)));
                     ++p) {
                    *p = kEdge;
                    m_stack.push_back({y, int(p - row)});
                    Drain();
                }
            }
            from = m_deferred;
        }
    }

    // Grows from an edge pixel again, into rows it could not reach before.
    void Regrow(int y, int x) {
        m_stack.push_back({y, x});
        Drain();
    }

    // The first row left pending for want of stack, or hi.
    int Deferred() const { return m_deferred; }

private:
    void Drain() {
        const int x_max = m_map.cols - 1;
        while (!m_stack.empty()) {
            const Pos at = m_stack.back();
            m_stack.pop_back();
            const int y_hi = std::min(at.y + 1, m_hi - 1);
            const int x_lo = std::max(at.x - 1, 0);
            const int x_hi = std::min(at.x + 1, x_max);
            for (int y = std::max(at.y - 1, m_lo); y <= y_hi; ++y) {
                uchar* row = m_map.ptr(y);
                for (int x = x_lo; x <= x_hi; ++x)
                    if (row[x] == kWeak || row[x] == kPending)
                        Grow(y, x, row[x]);
            }
        }
    }

    void Grow(int y, int x, uchar& state) {
        if (m_stack.size() == m_stack.capacity() && m_stack.size() < m_cap)
            m_stack.reserve(std::min(m_cap, std::max<size_t>(256, 2 * m_stack.capacity())));
        if (m_stack.size() < m_cap) {
            state = kEdge;
            m_stack.push_back({y, x});
        } else if (state == kWeak) {
            state = kPending;
            m_deferred = std::min(m_deferred, y);
        }
    }

    cv::Mat& m_map;
    int m_lo;
    int m_hi;
    int m_deferred;
    std::vector<Pos>& m_stack;
    size_t m_cap;
};

// Where the rows of a band come from and where its map rows go.
struct BandPlan {
    int rows = 0;
    int cols = 0;
    int cn = 1;
    int bands = 1;
    int low = 0;
    int high = 0;
    // Only when the map overwrites the source row by row: for band boundary b (b >= 1), the two
    // source rows above it and the two below, copied before any band starts, since each band
    // writes over its own rows as soon as it has read them.
    cv::Mat halo;

    int Start(int band) const { return int(std::int64_t(band) * rows / bands); }
};

class EdgeBands : public cv::ParallelLoopBody {
public:
    EdgeBands(const BandPlan& plan, const cv::Mat& src, cv::Mat& map)
        : m_plan(plan), m_src(src), m_map(map) {}

    void operator()(const cv::Range& range) const override {
        const int cols = m_plan.cols;
        const int cn = m_plan.cn;
        // Three rows of magnitudes (with a zero each side) and of the direction's derivatives,
        // indexed by row modulo 3; with several channels, one row of every sample's derivatives.
        cv::Mat buffers(1, 3 * (cols + 2) + 6 * cols + (cn > 1 ? 2 * cols * cn : 0), CV_16S,
                        cv::Scalar(0));
        short* base = buffers.ptr<short>();
        Rows rows;
        for (int i = 0; i < 3; ++i) {
            rows.mag[i] = base + i * (cols + 2) + 1;
            rows.gx[i] = base + 3 * (cols + 2) + 2 * i * cols;
            rows.gy[i] = rows.gx[i] + cols;
        }
        rows.dx = base + 3 * (cols + 2) + 6 * cols;
        rows.dy = rows.dx + cols * cn;
        std::vector<Pos> stack;
        for (int band = range.start; band < range.end; ++band) {
            RunBand(band, rows);
            // Growth within the band while its map is still in the cache; across band
            // boundaries it continues once all bands are done.
            Grower(m_map, m_plan.Start(band), m_plan.Start(band + 1), stack)
                .Scan(m_plan.Start(band));
        }
    }

private:
    struct Rows {
        short* mag[3];
        short* gx[3];
        short* gy[3];
        short* dx;
        short* dy;
    };

    static int Slot(int y) { return (y + 3) % 3; }

    // Source row y of the given band, clamped to the image.
    const uchar* SourceRow(int y, int start, int end, int band) const {
        y = std::clamp(y, 0, m_plan.rows - 1);
        if (!m_plan.halo.empty()) {
            if (y < start)
                return m_plan.halo.ptr((band - 1) * 4 + (y - (start - 2)));
            if (y >= end)
                return m_plan.halo.ptr(band * 4 + 2 + (y - end));
        }
        return m_src.ptr(y);
    }

    void Gradient(int y, int start, int end, int band, const Rows& rows) const {
        const int slot = Slot(y);
        short* mag = rows.mag[slot];
        const int cols = m_plan.cols;
        if (y < 0 || y >= m_plan.rows) {
            std::fill(mag, mag + cols, short(0));
            return;
        }
        const uchar* r0 = SourceRow(y - 1, start, end, band);
        const uchar* r1 = SourceRow(y, start, end, band);
        const uchar* r2 = SourceRow(y + 1, start, end, band);
        short* gx = rows.gx[slot];
        short* gy = rows.gy[slot];
        switch (m_plan.cn) {
        case 1:
            SobelRow<1>(r0, r1, r2, cols, 1, gx, gy);
            for (int x = 0; x < cols; ++x)
                mag[x] = short(std::abs(gx[x]) + std::abs(gy[x]));
            return;
        case 3:
            SobelRow<3>(r0, r1, r2, cols, 3, rows.dx, rows.dy);
            break;
        default:
            SobelRow<0>(r0, r1, r2, cols, m_plan.cn, rows.dx, rows.dy);
            break;
        }
        StrongestChannel(rows.dx, rows.dy, cols, m_plan.cn, mag, gx, gy);
    }

    void RunBand(int band, const Rows& rows) const {
        const int start = m_plan.Start(band);
        const int end = m_plan.Start(band + 1);
        Gradient(start - 1, start, end, band, rows);
        Gradient(start, start, end, band, rows);
        for (int y = start; y < end; ++y) {
            // Reads source rows y..y+2: row y is not needed after this, so the map may take it.
            Gradient(y + 1, start, end, band, rows);
            SuppressRow(rows.mag[Slot(y - 1)], rows.mag[Slot(y)], rows.mag[Slot(y + 1)],
                        rows.gx[Slot(y)], rows.gy[Slot(y)], m_plan.cols, m_plan.low, m_plan.high,
                        m_map.ptr(y));
        }
    }

    const BandPlan& m_plan;
    const cv::Mat& m_src;
    cv::Mat& m_map;
};

// Whether the pixels of two non-empty images share any byte.
bool Overlap(const cv::Mat& a, const cv::Mat& b) {
    auto begin = [](const cv::Mat& m) { return reinterpret_cast<std::uintptr_t>(m.data); };
    auto end = [](const cv::Mat& m) {
        return reinterpret_cast<std::uintptr_t>(m.ptr(m.rows - 1) + m.cols * m.elemSize());
    };
    return begin(a) < end(b) && begin(b) < end(a);
}

} // namespace

void ImgProcessor::DetectEdges(const cv::Mat& src, cv::Mat& dst, double threshold1,
                               double threshold2) {
    if (src.depth() != CV_8U || src.dims > 2) {
        cv::Canny(src, dst, threshold1, threshold2, 3, false); // raises OpenCV's own error
        return;
    }
    const cv::Mat source = src; // keeps the pixels alive should dst be src and be reallocated
    dst.create(source.size(), CV_8UC1);
    if (source.empty())
        return;

    if (threshold1 > threshold2)
        std::swap(threshold1, threshold2);
    BandPlan plan;
    plan.rows = source.rows;
    plan.cols = source.cols;
    plan.cn = source.channels();
    // cvFloor is undefined past the int range; a gradient never comes near these bounds, so the
    // edges are the same.
    plan.low = cvFloor(std::clamp(threshold1, -1e9, 1e9));
    plan.high = cvFloor(std::clamp(threshold2, -1e9, 1e9));
    plan.bands = std::clamp(source.rows / kMinBandRows, 1,
                            kBandsPerThread * std::max(1, cv::getNumThreads()));

    // The map is the destination unless dst shares the source's pixels. When it lies exactly over
    // them (in place), each map row overwrites its source row once read, with the rows at band
    // boundaries saved first. Any other overlap gets a map of its own.
    cv::Mat map = dst;
    if (Overlap(source, dst)) {
        if (dst.data == source.data && dst.step[0] == source.step[0]) {
            plan.halo.create(4 * (plan.bands - 1), plan.cols * plan.cn, CV_8UC1);
            for (int band = 1; band < plan.bands; ++band) {
                const int start = plan.Start(band);
                for (int i = 0; i < 4; ++i)
                    std::memcpy(plan.halo.ptr(4 * (band - 1) + i), source.ptr(start - 2 + i),
                                plan.cols * plan.cn);
            }
        } else {
            map = cv::Mat(source.size(), CV_8UC1);
        }
    }

    EdgeBands bands(plan, source, map);
    cv::parallel_for_(cv::Range(0, plan.bands), bands, plan.bands);
    // Edges that reach a band boundary grow on into the next band.
    std::vector<Pos> stack;
    Grower across(map, 0, plan.rows, stack);
    for (int band = 1; band < plan.bands; ++band) {
        const int start = plan.Start(band);
        for (int y = start - 1; y <= start; ++y) {
            uchar* row = map.ptr(y);
            uchar* end = row + plan.cols;
            for (uchar* p = row; (p = static_cast<uchar*>(std::memchr(p, kEdge, end - p))); ++p)
                across.Regrow(y, int(p - row));
        }
    }
    across.Scan(across.Deferred());
    cv::threshold(map, dst, kPending, 255, cv::THRESH_BINARY); // edges to 255, the rest to 0
}
