// Lossless turns, flips and crops of a JPEG: the file written holds the very coefficients that
// jpegtran gives for the same transform, and decodes to the picture the steps make of the
// decoded file; where a step would need a partial block moved, or a crop's corner lies off the
// block grid, nothing is offered.

#include "imaging/LosslessJpeg.h"
#include "tests/imaging/TestImages.h"
#include "tests/support/JpegBlocks.h"
#include "tests/support/UprightOracle.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

using namespace jpeg_blocks;

namespace {

struct Source {
    int width, height, subsampling;
    bool progressive = false;
    bool wide_everywhere = false; // every component sampled 2 x 1, which TurboJPEG calls 4:4:4
};

constexpr Source k420{48, 32, TJSAMP_420};
constexpr Source k420Partial{45, 37, TJSAMP_420};
constexpr Source k422{40, 24, TJSAMP_422};
constexpr Source kGray{20, 12, TJSAMP_GRAY};
constexpr Source k444Progressive{30, 20, TJSAMP_444, true};
constexpr Source kWideEverywhere{40, 24, TJSAMP_444, false, true};

std::string Make(const Source& s) {
    const int channels = s.subsampling == TJSAMP_GRAY ? 1 : 3;
    const cv::Mat image =
        RandomImage(s.height, s.width, channels, std::uint64_t(s.width * 131 + s.height));
    if (s.wide_everywhere)
        return CompressSampled(image, {cv::Size(2, 1), cv::Size(2, 1), cv::Size(2, 1)});
    return Compress(image, s.subsampling, 90, s.progressive);
}

// A step on the picture: R, L, U (turns clockwise, counter-clockwise, half), H, V (mirror,
// flip), or C (crop to `crop`).
struct Step {
    char kind;
    cv::Rect crop = {};
};

JpegTurn TurnOf(char kind) {
    switch (kind) {
    case 'R':
        return JpegTurn::Clockwise();
    case 'L':
        return JpegTurn::CounterClockwise();
    case 'U':
        return JpegTurn::HalfTurn();
    case 'H':
        return JpegTurn::Mirror();
    default:
        return JpegTurn::Flip();
    }
}

cv::Mat ApplyToPixels(const cv::Mat& image, const Step& step) {
    cv::Mat out;
    switch (step.kind) {
    case 'R':
        cv::rotate(image, out, cv::ROTATE_90_CLOCKWISE);
        break;
    case 'L':
        cv::rotate(image, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        break;
    case 'U':
        cv::rotate(image, out, cv::ROTATE_180);
        break;
    case 'H':
        cv::flip(image, out, 1);
        break;
    case 'V':
        cv::flip(image, out, 0);
        break;
    default:
        out = image(step.crop).clone();
    }
    return out;
}

LosslessJpeg Follow(LosslessJpeg jpeg, const std::vector<Step>& steps) {
    for (const Step& step : steps)
        jpeg = step.kind == 'C' ? jpeg.Cropped(step.crop) : jpeg.Turned(TurnOf(step.kind));
    return jpeg;
}

// The decoded samples of a turned block differ from the turned samples by the rounding of the
// inverse DCT alone.
constexpr double kRounding = 4;

struct LosslessCase {
    const char* name;
    Source source;
    int orientation;
    std::vector<Step> steps;
    const char* jpegtran; // its arguments for the same transform; null: not exact
    friend std::ostream& operator<<(std::ostream& os, const LosslessCase& c) {
        return os << c.name;
    }
};

class LosslessJpegCase : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessJpegCase, GivesJpegtransCoefficientsAndThePictureOrNothing) {
    const LosslessCase& c = GetParam();
    const std::string file = Make(c.source);
    const std::optional<LosslessJpeg> opened =
        LosslessJpeg::Of(std::make_shared<const std::string>(file), c.orientation);
    ASSERT_TRUE(opened);
    const LosslessJpeg jpeg = Follow(*opened, c.steps);
    cv::Mat expected = UprightByOpenCv(DecodeBlocks(file), c.orientation);
    for (const Step& step : c.steps)
        expected = ApplyToPixels(expected, step);
    ASSERT_EQ(jpeg.Size(), expected.size());

    SaveExtras extras;
    if (!c.jpegtran) {
        EXPECT_FALSE(jpeg.Exact());
        EXPECT_THROW(jpeg.Encode(extras), std::runtime_error);
        return;
    }
    ASSERT_TRUE(jpeg.Exact());
    const std::vector<uchar> ours = jpeg.Encode(extras);
    const std::string written(ours.begin(), ours.end());
    const Coefficients coefficients = ReadCoefficients(written);
    EXPECT_TRUE(coefficients == ReadCoefficients(Jpegtran(TARVIO_JPEGTRAN, file, c.jpegtran)))
        << "jpegtran " << c.jpegtran;
    EXPECT_EQ(coefficients.progressive, c.source.progressive);
    const cv::Mat decoded = DecodeBlocks(written);
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_LE(cv::norm(decoded, expected, cv::NORM_INF), kRounding);
}

using S = Step;
const cv::Rect kPartialColumnLeftOut(0, 0, 32, 37);

INSTANTIATE_TEST_SUITE_P(
    Steps, LosslessJpegCase,
    ::testing::Values(
        LosslessCase{"Clockwise", k420, 1, {S{'R'}}, "-rotate 90"},
        LosslessCase{"CounterClockwise", k420, 1, {S{'L'}}, "-rotate 270"},
        LosslessCase{"HalfTurn", k420, 1, {S{'U'}}, "-rotate 180"},
        LosslessCase{"Mirror", k420, 1, {S{'H'}}, "-flip horizontal"},
        LosslessCase{"Flip", k420, 1, {S{'V'}}, "-flip vertical"},
        LosslessCase{"TurnThenMirrorTransposes", k420, 1, {S{'R'}, S{'H'}}, "-transpose"},
        LosslessCase{"MirrorThenTurnTransverses", k420, 1, {S{'H'}, S{'R'}}, "-transverse"},
        LosslessCase{"TurnAndBackIsTheFile", k420, 1, {S{'R'}, S{'L'}}, ""},
        LosslessCase{"GridCrop", k420, 1, {S{'C', {16, 16, 20, 10}}}, "-crop 20x10+16+16"},
        LosslessCase{"CropThenTurn",
                     k420,
                     1,
                     {S{'C', {16, 0, 32, 32}}, S{'R'}},
                     "-rotate 90 -crop 32x32+0+16"},
        LosslessCase{"OffGridCrop", k420, 1, {S{'C', {4, 0, 20, 20}}}, nullptr},
        LosslessCase{"TwoCropsBackOnTheGrid",
                     k420,
                     1,
                     {S{'C', {4, 4, 40, 28}}, S{'C', {12, 12, 16, 16}}},
                     "-crop 16x16+16+16"},
        // 45 x 37 in blocks of 16: the last column and row of blocks are partial.
        LosslessCase{"PartialColumnMirrored", k420Partial, 1, {S{'H'}}, nullptr},
        LosslessCase{"PartialRowFlipped", k420Partial, 1, {S{'V'}}, nullptr},
        LosslessCase{"PartialRowTurnedClockwise", k420Partial, 1, {S{'R'}}, nullptr},
        LosslessCase{"PartialColumnTurnedBack", k420Partial, 1, {S{'L'}}, nullptr},
        LosslessCase{"PartialBlocksHalfTurned", k420Partial, 1, {S{'U'}}, nullptr},
        LosslessCase{"PartialBlocksTransposed", k420Partial, 1, {S{'R'}, S{'H'}}, "-transpose"},
        LosslessCase{"PartialColumnCroppedThenMirrored",
                     k420Partial,
                     1,
                     {S{'C', kPartialColumnLeftOut}, S{'H'}},
                     "-flip horizontal -crop 32x37+0+0"},
        LosslessCase{"MirroredThenPartialColumnCropped",
                     k420Partial,
                     1,
                     {S{'H'}, S{'C', {13, 0, 32, 37}}},
                     "-flip horizontal -crop 32x37+0+0"},
        LosslessCase{"MirroredThenCroppedFromThePartialColumn",
                     k420Partial,
                     1,
                     {S{'H'}, S{'C', {0, 0, 16, 16}}},
                     nullptr},
        // 4:2:2: blocks of 16 x 8, 8 x 16 once turned.
        LosslessCase{"WideBlocksFlipped", k422, 1, {S{'V'}}, "-flip vertical"},
        LosslessCase{"WideBlocksMirrored", k422, 1, {S{'H'}}, nullptr},
        LosslessCase{"WideBlocksTurnedAndCropped",
                     k422,
                     1,
                     {S{'R'}, S{'C', {16, 16, 8, 16}}},
                     "-rotate 90 -crop 8x16+16+16"},
        // On the turned grid, but TurboJPEG holds a crop to the file's own grid as well.
        LosslessCase{"WideBlocksTurnedAndCroppedOffTheFilesGrid",
                     k422,
                     1,
                     {S{'R'}, S{'C', {8, 16, 16, 16}}},
                     nullptr},
        LosslessCase{"WideBlocksTurnedBack", k422, 1, {S{'L'}}, nullptr},
        // Blocks of 16 x 8 that TurboJPEG's subsampling calls 8 x 8: the file's own count.
        LosslessCase{"EvenlyWideBlocksMirrored", kWideEverywhere, 1, {S{'H'}}, nullptr},
        LosslessCase{"EvenlyWideBlocksFlipped", kWideEverywhere, 1, {S{'V'}}, "-flip vertical"},
        LosslessCase{"EvenlyWideBlocksCroppedOffTheirGrid",
                     kWideEverywhere,
                     1,
                     {S{'C', {8, 8, 16, 8}}},
                     nullptr},
        LosslessCase{"EvenlyWideBlocksCropped",
                     kWideEverywhere,
                     1,
                     {S{'C', {16, 8, 16, 8}}},
                     "-crop 16x8+16+8"},
        // Gray, 20 x 12 in blocks of 8.
        LosslessCase{"GrayTransposed", kGray, 1, {S{'R'}, S{'H'}}, "-transpose"},
        LosslessCase{"GrayHalfTurn", kGray, 1, {S{'U'}}, nullptr},
        LosslessCase{"GrayHalfTurnCropped",
                     kGray,
                     1,
                     {S{'U'}, S{'C', {4, 4, 16, 8}}},
                     "-rotate 180 -crop 16x8+0+0"},
        // The turn made at open for the EXIF orientation is part of the transform.
        LosslessCase{"UprightFromSix", k420, 6, {}, "-rotate 90"},
        LosslessCase{"UprightFromSixThenMirrored", k420, 6, {S{'H'}}, "-transpose"},
        LosslessCase{"UprightFromEightWithAPartialColumn", k420Partial, 8, {}, nullptr},
        LosslessCase{"UprightFromFiveWithPartialBlocks", k420Partial, 5, {}, "-transpose"},
        LosslessCase{
            "ProgressiveStaysProgressive", k444Progressive, 1, {S{'R'}, S{'H'}}, "-transpose"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every opening turn followed by every step: the group's products, checked on the pixels.
TEST(LosslessJpeg, EveryOrientationThenEveryStepDecodesToThePicture) {
    const std::string file = Make(k420);
    const cv::Mat stored = DecodeBlocks(file);
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (const char kind : {'R', 'L', 'U', 'H', 'V'}) {
            SCOPED_TRACE(std::to_string(orientation) + kind);
            const LosslessJpeg jpeg =
                LosslessJpeg::Of(std::make_shared<const std::string>(file), orientation)
                    ->Turned(TurnOf(kind));
            ASSERT_TRUE(jpeg.Exact());
            SaveExtras extras;
            const std::vector<uchar> ours = jpeg.Encode(extras);
            const cv::Mat decoded = DecodeBlocks(std::string(ours.begin(), ours.end()));
            const cv::Mat expected =
                ApplyToPixels(UprightByOpenCv(stored, orientation), Step{kind});
            ASSERT_EQ(decoded.size(), expected.size());
            EXPECT_LE(cv::norm(decoded, expected, cv::NORM_INF), kRounding);
        }
}

// A smooth picture under the standard Huffman tables, as TurboJPEG writes it: turned, it takes
// tables of its own, and no more room than the file.
TEST(LosslessJpeg, TakesNoMoreRoomThanTheFile) {
    cv::Mat smooth(48, 64, CV_8UC3);
    for (int y = 0; y < smooth.rows; ++y)
        for (int x = 0; x < smooth.cols; ++x)
            smooth.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(4 * x), uchar(5 * y), uchar(2 * (x + y)));
    const std::string file = Compress(smooth, TJSAMP_420);
    const LosslessJpeg jpeg = LosslessJpeg::Of(std::make_shared<const std::string>(file), 1)
                                  ->Turned(JpegTurn::Clockwise());
    SaveExtras extras;
    const std::vector<uchar> ours = jpeg.Encode(extras);
    EXPECT_LE(ours.size(), file.size());
    EXPECT_LT(ours.size(), Jpegtran(TARVIO_JPEGTRAN, file, "-rotate 90").size())
        << "the standard tables";
}

// Damaged entropy-coded data is read as a decoder reads it: the turned file shows the damage
// turned, no more and no less.
TEST(LosslessJpeg, MovesDamagedBlocksAsTheDecoderReadsThem) {
    std::string file = Make(k420);
    // A marker in the middle of the scan, where none may stand.
    const std::size_t scan = file.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const std::size_t middle = (scan + file.size()) / 2;
    file[middle] = '\xFF';
    file[middle + 1] = '\xD3';
    const cv::Mat shown = DecodeBlocks(file);
    ASSERT_FALSE(shown.empty());
    const LosslessJpeg jpeg = LosslessJpeg::Of(std::make_shared<const std::string>(file), 1)
                                  ->Turned(JpegTurn::CounterClockwise());
    SaveExtras extras;
    const std::vector<uchar> ours = jpeg.Encode(extras);
    cv::Mat expected;
    cv::rotate(shown, expected, cv::ROTATE_90_COUNTERCLOCKWISE);
    const cv::Mat decoded = DecodeBlocks(std::string(ours.begin(), ours.end()));
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_LE(cv::norm(decoded, expected, cv::NORM_INF), kRounding);
}

TEST(LosslessJpeg, TakesOnlyHuffmanCodedGrayAndYCbCrJpegs) {
    const std::string plain = Make(k420);
    const cv::Mat cmyk_pixels = RandomImage(16, 16, 4, 3);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(
        tjCompress2(tj, cmyk_pixels.data, 16, 64, 16, TJPF_CMYK, &out, &size, TJSAMP_444, 90, 0),
        0);
    const std::string cmyk(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    const struct {
        const char* name;
        std::string file;
        bool taken;
    } cases[] = {
        {"YCbCr", plain, true},
        {"Gray", Make(kGray), true},
        {"Progressive", Make(k444Progressive), true},
        {"Cmyk", cmyk, false},
        {"Arithmetic", Jpegtran(TARVIO_JPEGTRAN, plain, "-arithmetic"), false},
        {"HeaderCutShort", plain.substr(0, 120), false},
        {"NotAJpeg", "\x89PNG\r\n\x1a\n and so on", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LosslessJpeg::Of(std::make_shared<const std::string>(c.file), 1).has_value(),
                  c.taken);
    }
    EXPECT_FALSE(LosslessJpeg::Of(std::make_shared<const std::string>(plain), 9).has_value())
        << "no such orientation";
}

} // namespace
