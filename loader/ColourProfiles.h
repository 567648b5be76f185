#pragma once

// Colour that a file states in a way other than an RGB profile the display can take as it is:
// ink (CMYK) samples, which become sRGB here, and colour given by code points (CICP, as HEIF,
// AVIF and JPEG XL give it), which becomes the equivalent ICC profile. Little CMS does the work.

#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>

// Where the standard CMYK profile lives, for ink samples whose file carries no profile of its
// own: Ghostscript's (Debian's libgs-common), made for SWOP-like press inks.
inline constexpr const char* kStandardCmykProfile =
    "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Ink samples (four 8-bit channels: cyan, magenta, yellow, black; 255 is full ink, or no ink when
// `inverted`, as Adobe's CMYK JPEGs store them) to 8-bit blue-green-red sRGB, through `icc` when
// it is a usable CMYK profile, else through the standard one; relative colorimetric without
// black-point compensation, as other programs convert by default, so that paper white is white
// and a press's black stays as deep as the press makes it.
//
// The profile is evaluated once, on a grid of 33 steps an ink, as linear sRGB before any clip;
// each sample is then interpolated between the five grid points around it, clipped and given
// sRGB's curve. The grids of the last few profiles are kept for the session. A converter is
// cheap to copy, and `Convert` may run on many threads at once.
class CmykConverter {
public:
    CmykConverter(const std::string& icc, bool inverted);
    ~CmykConverter();
    CmykConverter(const CmykConverter&);
    CmykConverter& operator=(const CmykConverter&);

    // `cmyk` (8UC4) into `bgr` (8UC3) of the same size.
    void Convert(const cv::Mat& cmyk, cv::Mat& bgr) const;

    struct Grid;

private:
    std::shared_ptr<const Grid> m_grid; // null: no profile opened, ink is taken off white
    bool m_inverted;
};

// The whole picture, its rows in bands on all cores.
cv::Mat CmykToBgr(const cv::Mat& cmyk, const std::string& icc, bool inverted);

// True when `icc` opens in Little CMS as a profile of ink (CMYK) samples.
bool IsCmykProfile(const std::string& icc);

// The white point and primaries as CIE xy: red, green, blue, white.
struct Chromaticities {
    double red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
};

// The primaries of an ITU-T H.273 code (1 BT.709/sRGB, 9 BT.2020, 11 DCI-P3, 12 Display P3, ...);
// false for a code not known here.
bool PrimariesFor(int code, Chromaticities& out);

// The ICC profile equivalent to RGB samples with these primaries and the H.273 transfer code,
// or "" when that is plain sRGB (which an untagged picture means anyway) or the transfer is not
// one known here. PQ (16) and HLG (18) are tone-mapped to SDR within the profile's curves (see
// the source for the method), so that a viewer of the saved file shows what Tarvio shows.
std::string ProfileForCicp(const Chromaticities& primaries, int transfer);
