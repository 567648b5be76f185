// A picture is shown in the colours its profile (or its colour code points) means, and every
// file saved from it reads back in those colours: ImageMagick, or Little CMS called here, is
// the oracle. The pictures are a few flat patches, so that lossy formats keep them.

#include "tests/editor/MetadataFixture.h"

#include "loader/ImageLoader.h"
#include "platform/DisplayColours.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <lcms2.h>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

using namespace editor_test;

namespace {

const std::string kGs = "/usr/share/color/icc/ghostscript/";
const std::string kToSrgb = "-profile " + kGs + "srgb.icc";

// Flat patches of saturated and pale colours, 8 × 8 each.
cv::Mat Patches() {
    const cv::Vec3b colours[] = {{58, 100, 200},  {40, 180, 60}, {200, 90, 30},
                                 {220, 220, 230}, {20, 20, 25},  {128, 128, 128}};
    cv::Mat image(8, 48, CV_8UC3);
    for (int i = 0; i < 6; ++i)
        image(cv::Rect(8 * i, 0, 8, 8)).setTo(cv::Scalar(colours[i]));
    return image;
}

// The middle of each patch, where a lossy coder leaves the colour as it was.
cv::Mat Middles(const cv::Mat& image) {
    cv::Mat out(1, image.cols / 8, image.type());
    for (int i = 0; i < out.cols; ++i)
        image(cv::Rect(8 * i + 4, 4, 1, 1)).copyTo(out(cv::Rect(i, 0, 1, 1)));
    return out;
}

void Shell(const std::string& command) {
    // Tools warn of profiles they dislike with a failing status, and write the file anyway.
    [[maybe_unused]] const int status = std::system((command + " 2>/dev/null").c_str());
}

// ImageMagick's reading of `path` with `options` (as sRGB samples), alpha and depth aside.
cv::Mat Magick(const std::string& path, const std::string& options) {
    const std::string out = path + ".magick.ppm";
    std::filesystem::remove(out);
    Shell("convert '" + path + "[0]' " + options + " -alpha off -depth 8 ppm:'" + out + "'");
    return cv::imread(out, cv::IMREAD_COLOR);
}

// What the editor shows of a loaded picture.
cv::Mat Shown(const LoadedImage& loaded) {
    cv::Mat shown = loaded.image.clone();
    platform::DisplayColours(loaded.metadata.icc).Apply(shown);
    return shown;
}

// Little CMS, called directly: 8-bit RGB samples in the profile `source` to sRGB.
cv::Mat LcmsToSrgb(const cv::Mat& bgr, cmsHPROFILE source) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_BGR_8, srgb, TYPE_BGR_8,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(srgb);
    cv::Mat out = bgr.clone();
    for (int y = 0; y < out.rows; ++y)
        cmsDoTransform(t, bgr.ptr(y), out.ptr(y), cmsUInt32Number(out.cols));
    cmsDeleteTransform(t);
    return out;
}

cmsHPROFILE Rgb(double rx, double ry, double gx, double gy, double bx, double by,
                cmsToneCurve* curve) {
    const cmsCIExyY white{0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries{{rx, ry, 1}, {gx, gy, 1}, {bx, by, 1}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

cmsToneCurve* SrgbCurve() {
    const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// PQ written out here on its own: ST 2084 to cd/m², 203 cd/m² as white, identity to 0.75 and
// Reinhard's roll-off above.
cmsToneCurve* PqCurve() {
    std::vector<float> v(4096);
    for (int i = 0; i < 4096; ++i) {
        const double e = i / 4095.0, m1 = 0.1593017578125, m2 = 78.84375;
        const double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
        const double p = std::pow(e, 1 / m2);
        double y = 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1) / 203;
        if (y > 0.75)
            y = 0.75 + 0.25 * ((y - 0.75) / 0.25) / (1 + (y - 0.75) / 0.25);
        v[std::size_t(i)] = float(y);
    }
    return cmsBuildTabulatedToneCurveFloat(nullptr, 4096, v.data());
}

bool IsRgbProfile(const std::string& icc) {
    cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    const bool rgb = profile && cmsGetColorSpace(profile) == cmsSigRgbData;
    if (profile)
        cmsCloseProfile(profile);
    return rgb;
}

std::string Bytes(const std::string& path) {
    return ReadAll(path);
}

struct ColourCase {
    const char* name;
    // Makes the file from the patches, and returns its path.
    std::function<std::string(const Pictures&, const cv::Mat&)> make;
    // The colours it means, as sRGB, from the file and the patches.
    std::function<cv::Mat(const std::string& path, const cv::Mat&)> oracle;
    double tolerance;
    bool profile_dropped; // a save with metadata leaves the profile out, and says so
    friend std::ostream& operator<<(std::ostream& os, const ColourCase& c) { return os << c.name; }
};

std::string Converted(const Pictures& p, const cv::Mat& image, const std::string& options,
                      const std::string& name) {
    const std::string in = p.Write(name + ".source.png", image);
    const std::string out = p.Path(name);
    Shell("convert '" + in + "' " + options + " '" + out + "'");
    return out;
}

std::string Tagged(const Pictures& p, const cv::Mat& image, const std::string& name,
                   const std::string& icc) {
    const std::string path = p.Write(name, image);
    Shell("exiftool -q -overwrite_original '-ICC_Profile<=" + icc + "' '" + path + "'");
    return path;
}

// An AVIF file with colour code points (primaries, transfer, identity matrix) and no profile,
// lossless.
std::string Coded(const Pictures& p, const cv::Mat& image, const std::string& name, int primaries,
                  int transfer) {
    const std::string in = p.Write(name + ".source.png", image);
    const std::string out = p.Path(name);
    Shell("avifenc -l -d 8 --cicp " + std::to_string(primaries) + "/" + std::to_string(transfer) +
          "/0 '" + in + "' '" + out + "' >/dev/null");
    return out;
}

const std::string kCmyk = kGs + "default_cmyk.icc";

std::vector<ColourCase> Cases() {
    const auto magick = [](std::string options) {
        return [options](const std::string& path, const cv::Mat&) { return Magick(path, options); };
    };
    const auto as_stored = [](const std::string&, const cv::Mat& patches) { return patches; };
    // A copy of sRGB's profile with its tag table cut in half.
    static const std::string damaged = [] {
        std::string icc = Bytes(kGs + "srgb.icc");
        icc.resize(icc.size() / 2);
        return icc;
    }();
    return {
        {"CmykJpegWithProfile",
         [](auto& p, auto& m) {
             return Converted(p, m, kToSrgb + " -profile " + kCmyk + " -quality 100", "cmyk.jpg");
         },
         magick(kToSrgb), 3, false},
        {"CmykJpegWithoutProfile",
         [](auto& p, auto& m) {
             return Converted(p, m, kToSrgb + " -profile " + kCmyk + " -quality 100 -strip",
                              "bare-cmyk.jpg");
         },
         magick("-profile " + kCmyk + " " + kToSrgb), 3, false},
        {"CmykTiffWithProfile",
         [](auto& p, auto& m) {
             return Converted(p, m, kToSrgb + " -profile " + kCmyk, "cmyk.tif");
         },
         magick(kToSrgb), 3, false},
        // A gray picture whose profile has a curve of its own; saved as it is (three channels)
        // the gray profile does not fit.
        {"GrayProfile",
         [](auto& p, auto& m) {
             cv::Mat gray;
             cv::cvtColor(m, gray, cv::COLOR_BGR2GRAY);
             return Tagged(p, gray, "gray.png", kGs + "default_gray.icc");
         },
         magick(kToSrgb), 2, true},
        // Neither kind can be shown through: the samples are shown as stored, and never saved
        // with a profile that a reader would refuse or misapply.
        {"LabProfile", [](auto& p, auto& m) { return Tagged(p, m, "lab.png", kGs + "lab.icc"); },
         as_stored, 0, true},
        {"DamagedProfile",
         [](auto& p, auto& m) {
             const std::string icc = p.WriteBytes("damaged.icc", damaged);
             return Tagged(p, m, "damaged.png", icc);
         },
         as_stored, 0, true},
        {"CicpSrgb", [](auto& p, auto& m) { return Coded(p, m, "srgb.avif", 1, 13); }, as_stored, 1,
         false},
        {"CicpDisplayP3", [](auto& p, auto& m) { return Coded(p, m, "p3.avif", 12, 13); },
         [](const std::string&, const cv::Mat& m) {
             cmsHPROFILE p3 = Rgb(0.68, 0.32, 0.265, 0.69, 0.15, 0.06, SrgbCurve());
             const cv::Mat srgb = LcmsToSrgb(m, p3);
             cmsCloseProfile(p3);
             return srgb;
         },
         2, false},
        {"CicpBt2020Pq", [](auto& p, auto& m) { return Coded(p, m, "pq.avif", 9, 16); },
         [](const std::string&, const cv::Mat& m) {
             cmsHPROFILE pq = Rgb(0.708, 0.292, 0.170, 0.797, 0.131, 0.046, PqCurve());
             const cv::Mat srgb = LcmsToSrgb(m, pq);
             cmsCloseProfile(pq);
             return srgb;
         },
         2, false},
    };
}

class ColourProfiles : public ::testing::TestWithParam<ColourCase> {};

struct SavedFormat {
    const char* extension;
    double tolerance; // beyond the case's own: what the coder loses
};

TEST_P(ColourProfiles, ShownAndSavedInTheColoursTheFileMeans) {
    const ColourCase& c = GetParam();
    Pictures pictures;
    const cv::Mat patches = Patches();
    const std::string path = c.make(pictures, patches);
    ASSERT_TRUE(std::filesystem::exists(path));
    const cv::Mat expected = c.oracle(path, patches);
    ASSERT_EQ(expected.size(), patches.size()) << "the oracle cannot read " << path;

    const LoadedImage loaded = LoadImageFile(path);
    ASSERT_TRUE(loaded.ok()) << loaded.reason;
    const cv::Mat shown = Shown(loaded);
    EXPECT_LE(cv::norm(Middles(shown), Middles(expected), cv::NORM_INF), c.tolerance)
        << "shown " << Middles(shown) << "\nmeant " << Middles(expected);

    ImgProcessor processor;
    for (const SavedFormat& f :
         {SavedFormat{".png", 0}, SavedFormat{".tif", 0}, SavedFormat{".jpg", 4},
          SavedFormat{".webp", 8}, SavedFormat{".heic", 8}}) {
        SCOPED_TRACE(f.extension);
        ImgProcessor::SaveExtras extras;
        extras.metadata = &loaded.metadata;
        const std::string target = pictures.Path(std::string("saved") + f.extension);
        ASSERT_TRUE(processor.SaveImage(loaded.image, target, 100, extras));
        EXPECT_EQ(extras.left_out.find("colour profile") != std::string::npos, c.profile_dropped)
            << extras.left_out;
        const QByteArray icc = IccOf(target);
        if (c.profile_dropped) {
            EXPECT_TRUE(icc.isEmpty());
        } else if (!icc.isEmpty()) {
            EXPECT_TRUE(IsRgbProfile(icc.toStdString()));
        }
        // Read back by ImageMagick, through its profile by Little CMS; without one it is sRGB,
        // as shown. A dropped profile leaves the samples as they were.
        cv::Mat read = Magick(target, "");
        if (!icc.isEmpty() && !read.empty()) {
            cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
            ASSERT_NE(profile, nullptr);
            read = LcmsToSrgb(read, profile);
            cmsCloseProfile(profile);
        }
        ASSERT_EQ(read.size(), patches.size());
        const cv::Mat meant = c.profile_dropped ? loaded.image : shown;
        EXPECT_LE(cv::norm(Middles(read), Middles(meant), cv::NORM_INF), c.tolerance + f.tolerance)
            << "read back " << Middles(read) << "\nshown " << Middles(meant);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ColourProfiles, ::testing::ValuesIn(Cases()),
                         ::testing::PrintToStringParamName());

// A gray picture keeps its gray profile when it is saved gray, in the formats that store gray
// samples; WebP stores colour, and leaves the gray profile out.
TEST(ColourProfilesGray, AGrayPictureKeepsItsGrayProfile) {
    Pictures pictures;
    cv::Mat gray;
    cv::cvtColor(Patches(), gray, cv::COLOR_BGR2GRAY);
    const std::string icc = Bytes(kGs + "default_gray.icc");
    ImageMetadata metadata;
    metadata.icc = icc;
    ImgProcessor processor;
    for (const char* extension : {".png", ".tif", ".jpg", ".heic", ".webp"}) {
        SCOPED_TRACE(extension);
        ImgProcessor::SaveExtras extras;
        extras.metadata = &metadata;
        const std::string target = pictures.Path(std::string("gray") + extension);
        ASSERT_TRUE(processor.SaveImage(gray, target, 100, extras));
        const bool webp = std::string(extension) == ".webp";
        EXPECT_EQ(IccOf(target).toStdString() == icc, !webp);
        EXPECT_EQ(extras.left_out, webp ? "colour profile" : "");
    }
}

} // namespace
