// Pictures of the kinds that readers commonly get wrong open as an independent decoder shows
// them (ImageMagick's convert), or say why not; a picture cut short says so beside it.

#include "EditorFixture.h"
#include "loader/ImageLoader.h"
#include "tests/support/HandMadeFormats.h"

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

using namespace editor_test;

namespace {

const std::string kSamples = "/usr/libexec/installed-tests/SDL2_image/";

// `picture` as ImageMagick shows it: upright by its orientation, alpha dropped, 8 bits.
cv::Mat Reference(const std::string& path, const std::string& options = "") {
    const std::string out = path + ".reference.ppm";
    const std::string command = "convert '" + path + "[0]' " + options +
                                " -auto-orient -alpha off -depth 8 ppm:'" + out + "' 2>/dev/null";
    std::filesystem::remove(out);
    // A picture cut short is decoded with a warning, and a failing status.
    [[maybe_unused]] const int status = std::system(command.c_str());
    return cv::imread(out, cv::IMREAD_COLOR);
}

// A file that ImageMagick writes from `picture` with `options`.
std::string ConvertedBy(const Pictures& pictures, const cv::Mat& picture,
                        const std::string& options, const std::string& name) {
    const std::string in = pictures.Write(name + ".source.png", picture);
    const std::string out = pictures.Path(name);
    const std::string command = "convert '" + in + "' " + options + " '" + out + "' 2>/dev/null";
    // It may warn of a tag it does not know, with a failing status, and write the file anyway.
    [[maybe_unused]] const int status = std::system(command.c_str());
    EXPECT_TRUE(std::filesystem::exists(out)) << command;
    return ReadAll(out);
}

constexpr const char* kThroughStandardCmyk =
    "-profile /usr/share/color/icc/ghostscript/default_cmyk.icc -profile "
    "/usr/share/color/icc/ghostscript/srgb.icc";

cv::Mat WithAlpha(const cv::Mat& bgr) {
    cv::Mat alpha(bgr.size(), CV_8UC1), bgra;
    cv::randu(alpha, 0, 256);
    cv::merge(std::vector<cv::Mat>{bgr, alpha}, bgra);
    return bgra;
}

cv::Mat Random16(int cols, int rows, int channels) {
    cv::Mat m(rows, cols, CV_16UC(channels));
    cv::randu(m, 0, 65536);
    return m;
}

// Flat stretches, so that run-length packets are made; and few colours for a colour map.
cv::Mat Flat(int cols, int rows) {
    cv::Mat image = Varied(cols, rows);
    image.rowRange(0, rows / 2).setTo(cv::Scalar(10, 200, 30));
    image.colRange(0, cols / 3).setTo(cv::Scalar(250, 5, 128));
    return image;
}

cv::Mat FewColours(int cols, int rows) {
    cv::Mat image = Varied(cols, rows);
    image &= cv::Scalar::all(0xC0);
    return image;
}

std::string Sample(const std::string& name) {
    return ReadAll(kSamples + name);
}

struct ReaderCase {
    const char* name;
    const char* file;
    std::function<std::string(const Pictures&)> bytes;
    const char* reference_options = "";
    double tolerance = 0; // rounding between two decoders
    friend std::ostream& operator<<(std::ostream& os, const ReaderCase& c) { return os << c.name; }
};

std::vector<ReaderCase> ReaderCases() {
    using hand_made::TgaOptions;
    const cv::Mat odd = Varied(13, 7), large = Varied(40, 30);
    return {
        // Red and blue were swapped; RGBA was scrambled beyond a few pixels.
        {"PamRgb8", "rgb.pam", [=](auto&) { return hand_made::Pam(odd, "RGB"); }},
        {"PamRgb16", "rgb16.pam", [](auto&) { return hand_made::Pam(Random16(13, 7, 3), "RGB"); },
         "", 1},
        {"PamRgbaKeepsColoursUnderAlpha", "rgba.pam",
         [=](auto&) { return hand_made::Pam(WithAlpha(large), "RGB_ALPHA"); }},
        {"PamGrayAlpha16", "ga.pam",
         [](auto&) { return hand_made::Pam(Random16(9, 5, 2), "GRAYSCALE_ALPHA"); }, "", 1},
        // Floating point over 0..1 came out nearly black.
        {"Pfm", "rgb.pfm", [=](auto& p) { return ConvertedBy(p, odd, "", "rgb.pfm"); }},
        {"OpenExr", "rgb.exr", [=](auto& p) { return ConvertedBy(p, odd, "", "rgb.exr"); },
         "-set colorspace sRGB", 1},
        // Unassociated alpha was premultiplied into the colours.
        {"TiffUnassociatedAlpha", "ua.tif",
         [=](auto& p) {
             return ConvertedBy(p, WithAlpha(large), "-define tiff:alpha=unassociated", "ua.tif");
         }},
        {"TiffUnassociatedAlpha16", "ua16.tif",
         [=](auto& p) {
             return ConvertedBy(p, WithAlpha(odd), "-depth 16 -define tiff:alpha=unassociated",
                                "ua16.tif");
         }},
        // Refused before.
        // Untagged ink samples are shown through the standard CMYK profile.
        {"TiffCmyk16", "cmyk16.tif",
         [=](auto& p) { return ConvertedBy(p, odd, "-colorspace CMYK -depth 16", "cmyk16.tif"); },
         kThroughStandardCmyk, 4},
        {"TiffCmykWithAlpha", "cmyka.tif",
         [=](auto& p) { return ConvertedBy(p, WithAlpha(odd), "-colorspace CMYK", "cmyka.tif"); },
         kThroughStandardCmyk, 4},
        {"TiffFloat", "float.tif",
         [=](auto& p) {
             return ConvertedBy(p, odd,
                                "-define quantum:format=floating-point -depth 32 -compress "
                                "none",
                                "float.tif");
         }},
        {"TiffHalfFloat", "half.tif",
         [=](auto& p) {
             return ConvertedBy(p, odd,
                                "-define quantum:format=floating-point -depth 16 -compress "
                                "none",
                                "half.tif");
         },
         "", 1},
        {"TiffGrayFloat", "grayf.tif",
         [=](auto& p) {
             return ConvertedBy(p, odd,
                                "-colorspace Gray -define quantum:format=floating-point "
                                "-depth 32 -compress none",
                                "grayf.tif");
         },
         "", 1},
        // The colour masks were ignored.
        {"BmpMasks565", "565.bmp",
         [=](auto&) { return hand_made::MaskedBmp(odd, 16, 0xF800, 0x07E0, 0x001F, false); }, "",
         1},
        {"BmpMasksRedInTheLowByteTopDown", "rgbx.bmp",
         [=](auto&) {
             return hand_made::MaskedBmp(odd, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, true);
         }},
        {"BmpMasksOfTenBits", "ten.bmp",
         [=](auto&) {
             return hand_made::MaskedBmp(odd, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, false);
         },
         "", 1},
        // Mirrored before, or refused: no footer, run lengths, colour maps, 16 bits.
        {"TgaRightToLeft", "rtl.tga",
         [=](auto&) { return hand_made::Tga(odd, {.right_to_left = true}); }},
        {"TgaRightToLeftTopDown", "rtltd.tga",
         [=](auto&) { return hand_made::Tga(odd, {.right_to_left = true, .top_down = true}); }},
        {"TgaWithoutFooter", "plain.tga", [=](auto&) { return hand_made::Tga(odd, {}); }},
        {"TgaRunLength", "rle.tga",
         [](auto&) { return hand_made::Tga(Flat(40, 30), {.run_length = true}); }},
        {"TgaRunLength32", "rle32.tga",
         [](auto&) { return hand_made::Tga(Flat(40, 30), {.run_length = true, .bits = 32}); }},
        {"TgaColourMapped", "map.tga",
         [](auto&) { return hand_made::Tga(FewColours(13, 7), {.colour_mapped = true}); }},
        {"TgaColourMappedRunLength", "maprle.tga",
         [](auto&) {
             return hand_made::Tga(Flat(40, 30) & cv::Scalar::all(0xC0),
                                   {.run_length = true, .colour_mapped = true, .footer = true});
         }},
        {"Tga16", "16.tga", [=](auto&) { return hand_made::Tga(odd, {.bits = 16}); }, "", 4},
        // Refused: red first.
        {"SunRasterRgb24", "rgb24.ras", [=](auto&) { return hand_made::RgbSunRaster(odd, 24); }},
        {"SunRasterRgb32", "rgb32.ras", [=](auto&) { return hand_made::RgbSunRaster(odd, 32); }},
        // Files that other programs' test suites ship.
        {"SampleTga", "sample.tga", [](auto&) { return Sample("sample.tga"); }},
        {"SampleTiff", "sample.tif", [](auto&) { return Sample("sample.tif"); }},
        {"SampleBmp", "sample.bmp", [](auto&) { return Sample("sample.bmp"); }},
        {"PaletteBmp", "palette.bmp", [](auto&) { return Sample("palette.bmp"); }},
        {"SampleIcon", "sample.ico", [](auto&) { return Sample("sample.ico"); }},
        {"SampleCursor", "sample.cur", [](auto&) { return Sample("sample.cur"); }},
        {"SamplePnm", "sample.pnm", [](auto&) { return Sample("sample.pnm"); }},
        {"SampleJpeg", "sample.jpg", [](auto&) { return Sample("sample.jpg"); }},
    };
}

class EditorReaders : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(EditorReaders, OpenAsAnIndependentDecoderShowsThem) {
    const ReaderCase& c = GetParam();
    Pictures pictures;
    const std::string path = pictures.WriteBytes(c.file, c.bytes(pictures));
    const cv::Mat expected = Reference(path, c.reference_options);
    ASSERT_FALSE(expected.empty()) << "ImageMagick cannot read " << path;
    const LoadedImage loaded = LoadImageFile(path);
    ASSERT_TRUE(loaded.ok()) << loaded.reason;
    EXPECT_EQ(loaded.warning, "");
    ASSERT_EQ(loaded.image.type(), CV_8UC3);
    ASSERT_EQ(loaded.image.size(), expected.size());
    EXPECT_LE(cv::norm(loaded.image, expected, cv::NORM_INF), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Files, EditorReaders, ::testing::ValuesIn(ReaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Jpeg(const cv::Mat& image) {
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
    return std::string(jpeg.begin(), jpeg.end());
}

// An Exif segment that holds a whole small JPEG, end marker and all, as cameras write one.
std::string WithThumbnail(const std::string& jpeg) {
    const std::string thumbnail = Jpeg(Varied(8, 8));
    std::string exif = "Exif";
    exif += std::string(2, '\0');
    exif += thumbnail;
    std::string segment = "\xFF\xE1";
    hand_made::Be(segment, std::uint32_t(exif.size() + 2), 2);
    return jpeg.substr(0, 2) + segment + exif + jpeg.substr(2);
}

// A JPEG cut off in its pixels opens as far as it goes, filled in as other programs fill it, and
// one box says that part of it is missing; a whole one says nothing, even with bytes after its
// end or an end marker in its thumbnail.
TEST(EditorReadersCutShort, APictureCutShortOpensWithAWarning) {
    const std::string whole = Jpeg(Varied(64, 48));
    // Noise codes 0xFF often; cut just past the last stuffed one, whose zero is left off.
    cv::Mat noise(48, 64, CV_8UC3);
    cv::randu(noise, 0, 256);
    const std::string noisy = Jpeg(noise);
    const std::size_t stuffed = noisy.rfind(std::string("\xFF\x00", 2));
    ASSERT_GT(stuffed, noisy.find("\xFF\xDA"));
    const struct {
        const char* name;
        std::string bytes;
        bool cut;
    } cases[] = {
        {"Whole", whole, false},
        {"WholeWithBytesAfterItsEnd", whole + "trailing", false},
        {"CutInItsPixels", whole.substr(0, whole.size() * 2 / 3), true},
        {"CutWithAThumbnailInside", WithThumbnail(whole).substr(0, whole.size()), true},
        {"EndMarkerCutOff", whole.substr(0, whole.size() - 2), true},
        {"CutAfterAStuffedFF", noisy.substr(0, stuffed + 1), true},
    };
    Pictures pictures;
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = pictures.WriteBytes(std::string(c.name) + ".jpg", c.bytes);
            ModalCloser box, extra;
            box.Arm();
            extra.Arm();
            dlg.OpenFile(path);
            platform::testkit::ClearModalActions();
            EXPECT_FALSE(extra.seen);
            ASSERT_TRUE(dlg.m_loaded);
            EXPECT_EQ(dlg.m_path, path) << "the picture is opened";
            // Decoders fill in what is missing each their own way; the first rows agree.
            const cv::Mat expected = Reference(path);
            ASSERT_EQ(dlg.m_image.size(), expected.size());
            EXPECT_EQ(cv::norm(dlg.m_image.rowRange(0, 8), expected.rowRange(0, 8), cv::NORM_INF),
                      0);
            EXPECT_EQ(box.seen, c.cut);
            if (c.cut) {
                EXPECT_EQ(box.caption, "Tarvio");
                EXPECT_TRUE(box.text.contains(QString::fromStdString(path)))
                    << box.text.toStdString();
                EXPECT_TRUE(box.text.contains("part of the picture is missing"))
                    << box.text.toStdString();
            }
        }
    });
}

// Refusals that must say what is wrong rather than call a valid file damaged, and drawings that
// inflate beyond what may be opened, refused before Qt inflates them.
TEST(EditorReadersRefuse, WithTheRealReason) {
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                            "<rect width='40' height='30' fill='#147'/>";
    // Under these limits a drawing may inflate to 1 MB.
    const std::string padding = "<!--" + std::string(std::size_t(2) << 20, ' ') + "-->";
    std::vector<uchar> png;
    cv::imencode(".png", Varied(1, 1), png);
    std::string wide(png.begin(), png.end());
    const std::string width = [] {
        std::string w;
        hand_made::Be(w, 1000001, 4);
        return w;
    }();
    wide.replace(16, 4, width);
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"PngWiderThanLibpngOpens", "wide.png", wide, "at most 1000000 pixels a side"},
        {"CompressedDrawingInflatesTooFar", "bomb.svgz", hand_made::Gzip(svg + padding + "</svg>"),
         "inflated it would be larger than the 1 MB"},
        {"CompressedTwice", "twice.svgz",
         hand_made::Gzip(hand_made::Gzip(svg + padding + "</svg>")),
         "inflated it would be larger than the 1 MB"},
        {"PlainDrawingTooLarge", "large.svg", svg + padding + "</svg>", "larger than the 1 MB"},
    };
    const ImageLimits before = GetImageLimits();
    SetImageLimits(LimitsFor(std::uint64_t(64) << 20));
    Pictures pictures;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedImage loaded = LoadImageFile(pictures.WriteBytes(c.file, c.bytes));
        EXPECT_FALSE(loaded.ok());
        EXPECT_NE(loaded.reason.find(c.reason), std::string::npos) << loaded.reason;
    }
    // Within the bound, a compressed drawing opens as the plain one does.
    const LoadedImage plain = LoadImageFile(pictures.WriteBytes("small.svg", svg + "</svg>"));
    const LoadedImage packed =
        LoadImageFile(pictures.WriteBytes("small.svgz", hand_made::Gzip(svg + "</svg>")));
    SetImageLimits(before);
    ASSERT_TRUE(plain.ok()) << plain.reason;
    ASSERT_TRUE(packed.ok()) << packed.reason;
    EXPECT_EQ(cv::norm(plain.image, packed.image, cv::NORM_INF), 0);
    EXPECT_EQ(plain.image.at<cv::Vec3b>(15, 20), cv::Vec3b(0x77, 0x44, 0x11));
}

// A colour-mapped picture whose pixels name entries past the end of its map opens with those
// pixels black and a note, the others in their colours; with the whole map, as stored and
// without a note. The oracle is the map and indices written into the file.
TEST(EditorReadersColourMap, PixelsPastTheMapAreBlackWithANote) {
    const std::vector<cv::Vec3b> palette = {{10, 20, 30},  {200, 40, 60}, {30, 220, 90},
                                            {250, 250, 5}, {90, 10, 200}, {60, 120, 180},
                                            {5, 5, 250},   {128, 64, 32}};
    const cv::Mat indices = (cv::Mat_<std::uint8_t>(3, 5) << 0, 1, 2, 3, 4, //
                             7, 6, 5, 4, 3,                                 //
                             1, 0, 1, 5, 0);
    using Maker = std::function<std::string(const cv::Mat&, const std::vector<cv::Vec3b>&)>;
    const struct {
        const char* file;
        int bits;
        Maker make;
    } cases[] = {
        {"map1.bmp", 1, [](auto& i, auto& p) { return hand_made::PaletteBmp(i, p, 1); }},
        {"map4.bmp", 4, [](auto& i, auto& p) { return hand_made::PaletteBmp(i, p, 4); }},
        {"map8.bmp", 8, [](auto& i, auto& p) { return hand_made::PaletteBmp(i, p, 8); }},
        {"rle4.bmp", 4, [](auto& i, auto& p) { return hand_made::PaletteBmp(i, p, 4, true); }},
        {"rle8.bmp", 8, [](auto& i, auto& p) { return hand_made::PaletteBmp(i, p, 8, true); }},
        {"map.ico", 8, hand_made::PaletteIco},
        {"global.gif", 8, [](auto& i, auto& p) { return hand_made::Gif(i, p, false); }},
        {"local.gif", 8, [](auto& i, auto& p) { return hand_made::Gif(i, p, true); }},
        {"map.png", 8, hand_made::PalettePng},
        {"map.ras", 8, hand_made::MappedSunRaster},
    };
    Pictures pictures;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const cv::Mat stored = c.bits == 1 ? (indices & 1) : indices;
        const std::size_t whole = c.bits == 1 ? 2 : 8, cut = c.bits == 1 ? 1 : 4;
        for (const std::size_t length : {whole, cut}) {
            SCOPED_TRACE(length);
            const std::vector<cv::Vec3b> map(palette.begin(), palette.begin() + long(length));
            cv::Mat expected(stored.size(), CV_8UC3);
            for (int y = 0; y < stored.rows; ++y)
                for (int x = 0; x < stored.cols; ++x) {
                    const std::uint8_t i = stored.at<std::uint8_t>(y, x);
                    expected.at<cv::Vec3b>(y, x) = i < length ? map[i] : cv::Vec3b(0, 0, 0);
                }
            const LoadedImage loaded =
                LoadImageFile(pictures.WriteBytes(c.file, c.make(stored, map)));
            ASSERT_TRUE(loaded.ok()) << loaded.reason;
            EXPECT_EQ(loaded.warning, length == whole ? "" : kPastTheMapWarning);
            ASSERT_EQ(loaded.image.size(), expected.size());
            EXPECT_EQ(cv::norm(loaded.image, expected, cv::NORM_INF), 0)
                << cv::format(loaded.image, cv::Formatter::FMT_NUMPY);
        }
    }
}

} // namespace
