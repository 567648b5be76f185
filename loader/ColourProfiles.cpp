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
cv::Mat NaiveCmykToBgr(const cv::Mat& cmyk, bool inverted) {
    cv::Mat bgr(cmyk.size(), CV_8UC3);
    cv::parallel_for_(cv::Range(0, cmyk.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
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
    });
    return bgr;
}

} // namespace

bool IsCmykProfile(const std::string& icc) {
    const Profile profile = Open(icc);
    return profile && cmsGetColorSpace(profile.get()) == cmsSigCmykData;
}

namespace {

// From the profile connection space (XYZ relative to D50, as Little CMS's 16-bit XYZ encodes it:
// 1.0 is 32768) to linear sRGB, clipped, then sRGB's curve. Done here rather than in the same
// transform, whose precalculated table would blend clipped and unclipped corners near the edge
// of the gamut and show colours there several levels off.
struct XyzToSrgb {
    cv::Matx33f matrix;
    std::vector<std::uint8_t> encode; // linear light in 1/4095 steps to the 8-bit sample

    XyzToSrgb() : encode(4096) {
        const Profile srgb(cmsCreate_sRGBProfile());
        const auto* r = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), cmsSigRedColorantTag));
        const auto* g =
            static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), cmsSigGreenColorantTag));
        const auto* b =
            static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), cmsSigBlueColorantTag));
        const cv::Matx33d to_xyz(r->X, g->X, b->X, r->Y, g->Y, b->Y, r->Z, g->Z, b->Z);
        matrix = cv::Matx33f(to_xyz.inv() * (1.0 / 32768));
        for (int i = 0; i < 4096; ++i) {
            const double l = i / 4095.0;
            const double v = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            encode[std::size_t(i)] = std::uint8_t(std::lround(v * 255));
        }
    }

    void Row(const std::uint16_t* xyz, std::uint8_t* bgr, int count) const {
        const auto level = [this](float l) {
            return encode[std::size_t(std::clamp(l, 0.0f, 1.0f) * 4095 + 0.5f)];
        };
        for (int x = 0; x < count; ++x, xyz += 3, bgr += 3) {
            const cv::Vec3f rgb = matrix * cv::Vec3f(xyz[0], xyz[1], xyz[2]);
            bgr[0] = level(rgb[2]);
            bgr[1] = level(rgb[1]);
            bgr[2] = level(rgb[0]);
        }
    }
};

const XyzToSrgb& ToSrgb() {
    static const XyzToSrgb to_srgb;
    return to_srgb;
}

} // namespace

cv::Mat CmykToBgr(const cv::Mat& cmyk, const std::string& icc, bool inverted) {
    CV_Assert(cmyk.type() == CV_8UC4);
    Profile source = IsCmykProfile(icc) ? Open(icc) : Open(StandardCmyk());
    if (!source || cmsGetColorSpace(source.get()) != cmsSigCmykData)
        return NaiveCmykToBgr(cmyk, inverted);
    const Profile xyz(cmsCreateXYZProfile());
    // No cache, so that one transform serves every band at once.
    const Transform transform(cmsCreateTransform(
        source.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, xyz.get(), TYPE_XYZ_16,
        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC));
    if (!transform)
        return NaiveCmykToBgr(cmyk, inverted);
    const XyzToSrgb& to_srgb = ToSrgb();
    cv::Mat bgr(cmyk.size(), CV_8UC3);
    // Bands of rows, a few per core, so that a slow band does not hold the others up.
    const int bands = std::max(1, std::min(cmyk.rows, cv::getNumThreads() * 4));
    cv::parallel_for_(
        cv::Range(0, cmyk.rows),
        [&](const cv::Range& rows) {
            std::vector<std::uint16_t> line(std::size_t(cmyk.cols) * 3);
            for (int y = rows.start; y < rows.end; ++y) {
                cmsDoTransform(transform.get(), cmyk.ptr(y), line.data(),
                               cmsUInt32Number(cmyk.cols));
                to_srgb.Row(line.data(), bgr.ptr(y), cmyk.cols);
            }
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
