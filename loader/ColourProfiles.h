#pragma once

// Colour that a file states in a way other than an RGB profile the display can take as it is:
// ink (CMYK) samples, which become sRGB here, and colour given by code points (CICP, as HEIF,
// AVIF and JPEG XL give it), which becomes the equivalent ICC profile. Little CMS does the work.

#include <opencv2/core/mat.hpp>
#include <string>

// Where the standard CMYK profile lives, for ink samples whose file carries no profile of its
// own: Ghostscript's (Debian's libgs-common), made for SWOP-like press inks.
inline constexpr const char* kStandardCmykProfile =
    "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Ink samples (four 8-bit channels: cyan, magenta, yellow, black; 255 is full ink, or no ink when
// `inverted`, as Adobe's CMYK JPEGs store them) as 8-bit blue-green-red sRGB, through `icc` when
// it is a usable CMYK profile, else through the standard one; relative colorimetric without
// black-point compensation, as other programs convert by default, so that paper white is white
// and a press's black stays as deep as the press makes it. The rows go in bands on all cores.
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
