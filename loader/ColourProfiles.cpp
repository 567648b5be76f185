#include "loader/ColourProfiles.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <lcms2.h>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

struct CurveFree {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFree>;

Profile Open(const std::string& icc) {
    if (icc.empty() || icc.size() > 0xFFFFFFFFu)
        return nullptr;
    return Profile(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
}

// The standard profile's bytes, read once; empty when it is not installed.
const std::string& StandardCmyk() {
    static const std::string bytes = [] {
        std::ifstream file(kStandardCmykProfile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    return bytes;
}

// Ink to screen without any profile: what is left of white under each ink.
void NaiveRows(const cv::Mat& cmyk, cv::Mat& bgr, bool inverted) {
    for (int y = 0; y < cmyk.rows; ++y) {
        const auto* in = cmyk.ptr<cv::Vec4b>(y);
        auto* out = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < cmyk.cols; ++x) {
            int c = in[x][0], m = in[x][1], ye = in[x][2], k = in[x][3];
            if (inverted) {
                c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
            }
            const int white = 255 - k;
            out[x] = cv::Vec3b(std::uint8_t((255 - ye) * white / 255),
                               std::uint8_t((255 - m) * white / 255),
                               std::uint8_t((255 - c) * white / 255));
        }
    }
}

} // namespace

bool IsCmykProfile(const std::string& icc) {
    const Profile profile = Open(icc);
    return profile && cmsGetColorSpace(profile.get()) == cmsSigCmykData;
}

// The profile's colours on a grid of ink amounts, as linear sRGB, unclipped: interpolating
// between unclipped values keeps colours at the edge of the gamut from being blended with
// clipped ones, which would show them several levels off. The nodes come from the profile's
// own pipeline in floating point, not from a precalculated table of Little CMS's.
struct CmykConverter::Grid {
    static constexpr int kSteps = 33;
    std::vector<float> rgb; // [k][y][m][c], three floats a node
    // For each ink and 8-bit sample (stored inverted or not): the offset of the node below it
    // in `rgb`, and how far the sample lies towards the next node.
    std::uint32_t offset[2][4][256];
    float fraction[2][256];
    std::uint32_t stride[4];

    // Which fraction is at least which: a bit for each pair, the earlier ink first on a tie, so
    // that the code always stands for one of the 24 orders.
    static unsigned Code(const float f[4]) {
        return unsigned(f[0] >= f[1]) | unsigned(f[0] >= f[2]) << 1 | unsigned(f[0] >= f[3]) << 2 |
               unsigned(f[1] >= f[2]) << 3 | unsigned(f[1] >= f[3]) << 4 |
               unsigned(f[2] >= f[3]) << 5;
    }
    // By code: the inks from the largest fraction down, and the offsets of the corners one, two
    // and three steps from the node below.
    struct Simplex {
        std::uint8_t axis[4];
        std::uint32_t corner[3];
    };
    Simplex simplex[64];
};

namespace {

constexpr std::size_t kNodes = std::size_t(CmykConverter::Grid::kSteps) *
                               CmykConverter::Grid::kSteps * CmykConverter::Grid::kSteps *
                               CmykConverter::Grid::kSteps;

// Linear light in 1/4095 steps to the 8-bit sRGB sample.
const std::uint8_t* SrgbEncode() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(4096);
        for (int i = 0; i < 4096; ++i) {
            const double l = i / 4095.0;
            const double v = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            t[std::size_t(i)] = std::uint8_t(std::lround(v * 255));
        }
        return t;
    }();
    return table.data();
}

// From XYZ relative to D50 (1.0 the white's Y) to linear sRGB.
cv::Matx33d XyzToLinearSrgb() {
    const Profile srgb(cmsCreate_sRGBProfile());
    const auto* r = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), cmsSigRedColorantTag));
    const auto* g = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), cmsSigGreenColorantTag));
    const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), cmsSigBlueColorantTag));
    return cv::Matx33d(r->X, g->X, b->X, r->Y, g->Y, b->Y, r->Z, g->Z, b->Z).inv();
}

// Null when the profile does not open as CMYK or Little CMS builds no transform from it.
std::shared_ptr<const CmykConverter::Grid> BuildGrid(const std::string& icc) {
    using Grid = CmykConverter::Grid;
    constexpr int n = Grid::kSteps;
    const Profile source = Open(icc);
    if (!source || cmsGetColorSpace(source.get()) != cmsSigCmykData)
        return nullptr;
    const Profile xyz(cmsCreateXYZProfile());
    // No cache, so that one transform serves every slice at once.
    const Transform transform(cmsCreateTransform(source.get(), TYPE_CMYK_FLT, xyz.get(),
                                                 TYPE_XYZ_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    if (!transform)
        return nullptr;
    auto grid = std::make_shared<Grid>();
    grid->rgb.resize(kNodes * 3);
    const cv::Matx33d to_rgb = XyzToLinearSrgb();
    // One slice of equal black at a time; Little CMS takes ink in floats as 0..100.
    cv::parallel_for_(cv::Range(0, n), [&](const cv::Range& slices) {
        constexpr std::size_t slice = std::size_t(n) * n * n;
        std::vector<float> inks(slice * 4), out(slice * 3);
        for (int k = slices.start; k < slices.end; ++k) {
            float* ink = inks.data();
            for (int y = 0; y < n; ++y)
                for (int m = 0; m < n; ++m)
                    for (int c = 0; c < n; ++c, ink += 4) {
                        ink[0] = float(c * 100.0 / (n - 1));
                        ink[1] = float(m * 100.0 / (n - 1));
                        ink[2] = float(y * 100.0 / (n - 1));
                        ink[3] = float(k * 100.0 / (n - 1));
                    }
            cmsDoTransform(transform.get(), inks.data(), out.data(), cmsUInt32Number(slice));
            float* rgb = grid->rgb.data() + std::size_t(k) * slice * 3;
            for (std::size_t i = 0; i < slice; ++i) {
                const cv::Vec3d v = to_rgb * cv::Vec3d(out[i * 3], out[i * 3 + 1], out[i * 3 + 2]);
                for (int j = 0; j < 3; ++j)
                    rgb[i * 3 + std::size_t(j)] = float(v[j]);
            }
        }
    });
    for (int axis = 0; axis < 4; ++axis)
        grid->stride[axis] = std::uint32_t(3 * std::pow(n, axis));
    // Codes that no order makes keep the first order, so that even they stay inside the grid.
    int order[4] = {0, 1, 2, 3};
    std::fill(std::begin(grid->simplex), std::end(grid->simplex),
              Grid::Simplex{{0, 1, 2, 3},
                            {grid->stride[0], grid->stride[0] + grid->stride[1],
                             grid->stride[0] + grid->stride[1] + grid->stride[2]}});
    do {
        float f[4];
        for (int j = 0; j < 4; ++j)
            f[order[j]] = float(4 - j);
        Grid::Simplex& s = grid->simplex[Grid::Code(f)];
        std::uint32_t corner = 0;
        for (int j = 0; j < 4; ++j) {
            s.axis[j] = std::uint8_t(order[j]);
            if (j < 3)
                s.corner[j] = corner += grid->stride[order[j]];
        }
    } while (std::next_permutation(order, order + 4));
    for (int inverted = 0; inverted < 2; ++inverted)
        for (int v = 0; v < 256; ++v) {
            const float at = float(inverted ? 255 - v : v) * (n - 1) / 255.0f;
            const int below = std::min(int(at), n - 2);
            grid->fraction[inverted][v] = at - float(below);
            for (int axis = 0; axis < 4; ++axis)
                grid->offset[inverted][axis][v] = std::uint32_t(below) * grid->stride[axis];
        }
    return grid;
}

// The grids of the last few profiles: a photo's profile, or the standard one, is evaluated
// once a session. The profile's bytes are the key.
std::shared_ptr<const CmykConverter::Grid> GridFor(const std::string& icc) {
    constexpr std::size_t kKept = 3;
    static std::mutex lock;
    static std::vector<std::pair<std::string, std::shared_ptr<const CmykConverter::Grid>>> kept;
    const std::lock_guard<std::mutex> hold(lock);
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->first == icc) {
            std::rotate(kept.begin(), it, it + 1);
            return kept.front().second;
        }
    std::shared_ptr<const CmykConverter::Grid> grid = BuildGrid(icc);
    if (grid) {
        if (kept.size() == kKept)
            kept.pop_back();
        kept.insert(kept.begin(), {icc, grid});
    }
    return grid;
}

// The five nodes of the simplex around each sample, weighted, clipped and given sRGB's curve.
// The simplex is picked by the order of the four fractions (the first corner one step along the
// ink of the largest, and so on): six comparisons make a code, and a table gives the order and
// the corners' offsets, with no branch for a grainy photo to mispredict.
void GridRows(const CmykConverter::Grid& grid, const cv::Mat& cmyk, cv::Mat& bgr, bool inverted) {
    const std::uint8_t* encode = SrgbEncode();
    const float* nodes = grid.rgb.data();
    const float* fraction = grid.fraction[inverted];
    const auto& offset = grid.offset[inverted];
    const auto level = [encode](float l) {
        return encode[int(std::clamp(l, 0.0f, 1.0f) * 4095 + 0.5f)];
    };
    const std::uint32_t last = grid.stride[0] + grid.stride[1] + grid.stride[2] + grid.stride[3];
    for (int y = 0; y < cmyk.rows; ++y) {
        const std::uint8_t* in = cmyk.ptr(y);
        std::uint8_t* out = bgr.ptr(y);
        for (int x = 0; x < cmyk.cols; ++x, in += 4, out += 3) {
            const float f[4] = {fraction[in[0]], fraction[in[1]], fraction[in[2]], fraction[in[3]]};
            const CmykConverter::Grid::Simplex& s = grid.simplex[CmykConverter::Grid::Code(f)];
            const float* n0 =
                nodes + offset[0][in[0]] + offset[1][in[1]] + offset[2][in[2]] + offset[3][in[3]];
            const float* n1 = n0 + s.corner[0];
            const float* n2 = n0 + s.corner[1];
            const float* n3 = n0 + s.corner[2];
            const float* n4 = n0 + last;
            const float a = f[s.axis[0]], b = f[s.axis[1]], c = f[s.axis[2]], d = f[s.axis[3]];
            const float w0 = 1 - a, w1 = a - b, w2 = b - c, w3 = c - d, w4 = d;
            float rgb[3];
            for (int k = 0; k < 3; ++k)
                rgb[k] = w0 * n0[k] + w1 * n1[k] + w2 * n2[k] + w3 * n3[k] + w4 * n4[k];
            out[0] = level(rgb[2]);
            out[1] = level(rgb[1]);
            out[2] = level(rgb[0]);
        }
    }
}

} // namespace

CmykConverter::CmykConverter(const std::string& icc, bool inverted)
    : m_grid(GridFor(IsCmykProfile(icc) ? icc : StandardCmyk())), m_inverted(inverted) {}

CmykConverter::~CmykConverter() = default;
CmykConverter::CmykConverter(const CmykConverter&) = default;
CmykConverter& CmykConverter::operator=(const CmykConverter&) = default;

void CmykConverter::Convert(const cv::Mat& cmyk, cv::Mat& bgr) const {
    CV_Assert(cmyk.type() == CV_8UC4 && bgr.type() == CV_8UC3 && bgr.size() == cmyk.size());
    if (m_grid)
        GridRows(*m_grid, cmyk, bgr, m_inverted);
    else
        NaiveRows(cmyk, bgr, m_inverted);
}

cv::Mat CmykToBgr(const cv::Mat& cmyk, const std::string& icc, bool inverted) {
    CV_Assert(cmyk.type() == CV_8UC4);
    const CmykConverter converter(icc, inverted);
    cv::Mat bgr(cmyk.size(), CV_8UC3);
    // Bands of rows, a few per core, so that a slow band does not hold the others up.
    const int bands = std::max(1, std::min(cmyk.rows, cv::getNumThreads() * 4));
    cv::parallel_for_(
        cv::Range(0, cmyk.rows),
        [&](const cv::Range& rows) {
            cv::Mat out = bgr.rowRange(rows.start, rows.end);
            converter.Convert(cmyk.rowRange(rows.start, rows.end), out);
        },
        bands);
    return bgr;
}

bool PrimariesFor(int code, Chromaticities& out) {
    constexpr double kD65x = 0.3127, kD65y = 0.3290;
    switch (code) {
    case 1: // BT.709, sRGB
    case 2: // unspecified: taken as sRGB
        out = {0.640, 0.330, 0.300, 0.600, 0.150, 0.060, kD65x, kD65y};
        return true;
    case 4: // BT.470 System M
        out = {0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.310, 0.316};
        return true;
    case 5: // BT.470 System B, G; BT.601 625 lines
        out = {0.64, 0.33, 0.29, 0.60, 0.15, 0.06, kD65x, kD65y};
        return true;
    case 6: // BT.601 525 lines
    case 7: // SMPTE 240M
        out = {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, kD65x, kD65y};
        return true;
    case 8: // generic film, illuminant C
        out = {0.681, 0.319, 0.243, 0.692, 0.145, 0.049, 0.310, 0.316};
        return true;
    case 9: // BT.2020, BT.2100
        out = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, kD65x, kD65y};
        return true;
    case 10: // SMPTE ST 428 (CIE XYZ)
        out = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0 / 3, 1.0 / 3};
        return true;
    case 11: // SMPTE RP 431 (DCI-P3)
        out = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351};
        return true;
    case 12: // SMPTE EG 432 (Display P3)
        out = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, kD65x, kD65y};
        return true;
    case 22: // EBU Tech 3213
        out = {0.630, 0.340, 0.295, 0.605, 0.155, 0.077, kD65x, kD65y};
        return true;
    default:
        return false;
    }
}

namespace {

// High dynamic range to SDR. Light is taken relative to 203 cd/m², the reference white of
// BT.2408, and each channel is kept as it is up to kKnee, above which Reinhard's curve x/(1+x)
// rolls it off onto what is left below white, with the same slope at the knee; nothing clips.
// The channels go through the curve one by one, so bright saturated colours lose a little of
// their saturation rather than their hue shifting through a clip.
constexpr double kReferenceWhite = 203.0;
constexpr double kKnee = 0.75;

double RollOff(double y) {
    if (y <= kKnee)
        return y;
    const double t = (y - kKnee) / (1 - kKnee);
    return kKnee + (1 - kKnee) * t / (1 + t);
}

// SMPTE ST 2084: the signal to cd/m².
double PqToNits(double e) {
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(std::clamp(e, 0.0, 1.0), 1 / m2);
    return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// BT.2100 HLG: the signal to scene light 0..1, then shown on a 1000 cd/m² display with the
// system gamma of 1.2, applied per channel rather than to luminance.
double HlgToNits(double e) {
    constexpr double a = 0.17883277, b = 1 - 4 * a;
    const double c = 0.5 - a * std::log(4 * a);
    e = std::clamp(e, 0.0, 1.0);
    const double scene = e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
    return 1000 * std::pow(scene, 1.2);
}

// The parametric curve of an SDR transfer code (the signal to relative light), or null.
Curve SdrCurve(int transfer) {
    switch (transfer) {
    case 1:    // BT.709
    case 6:    // BT.601
    case 14:   // BT.2020, 10 bits
    case 15: { // BT.2020, 12 bits
        // The inverse of the camera's curve: ((V + 0.099) / 1.099)^(1/0.45), V / 4.5 near black.
        const double p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
        return Curve(cmsBuildParametricToneCurve(nullptr, 4, p));
    }
    case 2:    // unspecified: taken as sRGB
    case 13: { // sRGB
        const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        return Curve(cmsBuildParametricToneCurve(nullptr, 4, p));
    }
    case 4:
        return Curve(cmsBuildGamma(nullptr, 2.2));
    case 5:
        return Curve(cmsBuildGamma(nullptr, 2.8));
    case 8:
        return Curve(cmsBuildGamma(nullptr, 1.0));
    case 17: // SMPTE ST 428
        return Curve(cmsBuildGamma(nullptr, 2.6));
    default:
        return nullptr;
    }
}

Curve HdrCurve(double (*to_nits)(double)) {
    constexpr int kPoints = 4096;
    std::vector<float> values(kPoints);
    for (int i = 0; i < kPoints; ++i)
        values[std::size_t(i)] =
            float(RollOff(to_nits(double(i) / (kPoints - 1)) / kReferenceWhite));
    return Curve(cmsBuildTabulatedToneCurveFloat(nullptr, kPoints, values.data()));
}

const char* TransferName(int transfer) {
    switch (transfer) {
    case 16:
        return "PQ, tone-mapped to SDR";
    case 18:
        return "HLG, tone-mapped to SDR";
    default:
        return nullptr;
    }
}

} // namespace

std::string ProfileForCicp(const Chromaticities& c, int transfer) {
    Chromaticities srgb{};
    PrimariesFor(1, srgb);
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.0005; };
    const bool srgb_primaries = near(c.red_x, srgb.red_x) && near(c.red_y, srgb.red_y) &&
                                near(c.green_x, srgb.green_x) && near(c.green_y, srgb.green_y) &&
                                near(c.blue_x, srgb.blue_x) && near(c.blue_y, srgb.blue_y) &&
                                near(c.white_x, srgb.white_x) && near(c.white_y, srgb.white_y);
    if (srgb_primaries && (transfer == 13 || transfer == 2))
        return {};
    Curve curve = transfer == 16   ? HdrCurve(PqToNits)
                  : transfer == 18 ? HdrCurve(HlgToNits)
                                   : SdrCurve(transfer);
    if (!curve)
        return {};
    // Chromaticities outside the diagram, or primaries that span nothing, build no profile.
    for (const double v :
         {c.red_x, c.red_y, c.green_x, c.green_y, c.blue_x, c.blue_y, c.white_x, c.white_y})
        if (!(v >= 0 && v <= 1))
            return {};
    if (c.white_y <= 0 || c.red_y <= 0 || c.green_y <= 0 || c.blue_y <= 0)
        return {};
    const cmsCIExyY white{c.white_x, c.white_y, 1.0};
    const cmsCIExyYTRIPLE primaries{
        {c.red_x, c.red_y, 1.0}, {c.green_x, c.green_y, 1.0}, {c.blue_x, c.blue_y, 1.0}};
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    const Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    if (!profile)
        return {};
    std::string description = "RGB from the file's colour code points";
    if (const char* name = TransferName(transfer))
        description += std::string(" (") + name + ")";
    if (cmsMLU* mlu = cmsMLUalloc(nullptr, 1)) {
        cmsMLUsetASCII(mlu, "en", "US", description.c_str());
        cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
    }
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
        return {};
    std::string icc(size, '\0');
    if (!cmsSaveProfileToMem(profile.get(), icc.data(), &size))
        return {};
    icc.resize(size);
    return icc;
}
