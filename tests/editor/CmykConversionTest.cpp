// Ink samples become sRGB as Little CMS evaluates the profile in floating point, unoptimised,
// also at the edge of the gamut; and a CMYK JPEG, decoded a band at a time while its bands are
// converted on other threads, comes out with every row in its place.

#include "tests/editor/MetadataFixture.h"

#include "loader/ColourProfiles.h"
#include "loader/ImageLoader.h"

#include <cstdio>
#include <jpeglib.h>
#include <lcms2.h>
#include <random>

#include <gtest/gtest.h>

using namespace editor_test;

namespace {

// Inks of every kind: random ones, and ones with some channels at none or full, where the
// press's colours leave sRGB's gamut.
cv::Mat Inks() {
    std::mt19937 random(27);
    cv::Mat inks(64, 64, CV_8UC4);
    for (int i = 0; i < int(inks.total()); ++i) {
        cv::Vec4b& p = inks.at<cv::Vec4b>(i);
        for (int c = 0; c < 4; ++c) {
            const unsigned pick = random() % 4;
            p[c] = std::uint8_t(pick == 0 ? 0 : pick == 1 ? 255 : random() % 256);
        }
    }
    return inks;
}

// Little CMS alone, in floats, without its precalculated tables: ink (255 full) to 8-bit BGR.
cv::Mat Oracle(const cv::Mat& inks, const std::string& icc) {
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_FLT, srgb, TYPE_BGR_FLT,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
    cv::Mat in;
    inks.convertTo(in, CV_32FC4, 100.0 / 255);
    cv::Mat out(inks.size(), CV_32FC3);
    cmsDoTransform(t, in.ptr(), out.ptr(), cmsUInt32Number(inks.total()));
    cmsDeleteTransform(t);
    cv::Mat bgr;
    out.convertTo(bgr, CV_8UC3, 255); // saturates: the clip
    return bgr;
}

TEST(CmykConversion, MatchesTheProfileInFloatingPoint) {
    const std::string standard = ReadAll(kStandardCmykProfile);
    ASSERT_FALSE(standard.empty());
    const cv::Mat inks = Inks();
    const cv::Mat expected = Oracle(inks, standard);
    struct Case {
        const char* name;
        std::string icc;
        bool inverted;
    };
    // No profile, or one that is not of inks, stands for the standard one.
    for (const Case& c : {Case{"profile", standard, false}, Case{"no profile", "", true},
                          Case{"RGB profile", ReadAll(kAdobeRgb), true}}) {
        SCOPED_TRACE(c.name);
        cv::Mat stored = inks.clone();
        if (c.inverted)
            cv::bitwise_not(inks, stored);
        const cv::Mat shown = CmykToBgr(stored, c.icc, c.inverted);
        cv::Mat difference;
        cv::absdiff(shown, expected, difference);
        EXPECT_LE(cv::norm(difference, cv::NORM_INF), 4);
        EXPECT_LT(cv::mean(difference.reshape(1))[0], 0.15);
    }
}

// A CMYK JPEG as libjpeg writes it (as YCCK, with Adobe's marker, which inverts the inks).
std::string CmykJpeg(const cv::Mat& inks) {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = JDIMENSION(inks.cols);
    info.image_height = JDIMENSION(inks.rows);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < inks.rows; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(inks.ptr(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::free(data);
    return bytes;
}

// libjpeg's own decode of the whole file at once.
cv::Mat DecodedInks(const std::string& bytes, bool& adobe) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    errors.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    adobe = info.saw_Adobe_marker;
    cv::Mat inks(int(info.output_height), int(info.output_width), CV_8UC4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = inks.ptr(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return inks;
}

TEST(CmykConversion, JpegRowsLandInTheirPlace) {
    Pictures pictures;
    struct Case {
        const char* name;
        cv::Size size;
        bool cut; // the file ends in the middle of its data
    };
    // Heights that fill no whole band, one band, several, bands cut to fewer rows for their
    // width, and a file cut short.
    for (const Case& c : {Case{"one row", {5, 1}, false}, Case{"a band and a bit", {24, 17}, false},
                          Case{"many bands", {40, 203}, false},
                          Case{"wide, so bands of fewer rows", {30000, 20}, false},
                          Case{"cut short", {40, 203}, true}}) {
        SCOPED_TRACE(c.name);
        cv::Mat inks(c.size, CV_8UC4);
        cv::randu(inks, 0, 256);
        cv::GaussianBlur(inks, inks, {5, 5}, 2); // smooth, so that the coder keeps rows apart
        std::string bytes = CmykJpeg(inks);
        if (c.cut)
            bytes.resize(bytes.size() * 2 / 3);
        bool adobe = false;
        const cv::Mat decoded = DecodedInks(bytes, adobe);
        const cv::Mat expected = CmykToBgr(decoded, "", adobe);
        EXPECT_TRUE(adobe);
        const LoadedImage loaded = LoadImageFile(pictures.WriteBytes("cmyk.jpg", bytes));
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        EXPECT_EQ(loaded.warning.empty(), !c.cut);
        ASSERT_EQ(loaded.image.size(), expected.size());
        EXPECT_EQ(cv::norm(loaded.image, expected, cv::NORM_INF), 0);
    }
}

} // namespace
