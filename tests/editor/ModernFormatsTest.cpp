// HEIC, AVIF and JPEG XL, read through libheif and libjxl and written by the Save command's
// writer. The files are made by Debian's own encoders (heif-enc, avifenc, cjxl) and what Tarvio
// reads is held against their own decoders' output.

#include "EditorFixture.h"
#include "imaging/HeifEncoder.h"
#include "imaging/ImgProcessor.h"
#include "imaging/JxlEncoder.h"
#include "loader/ImageLoader.h"
#include "tests/support/HandMadeFormats.h"

#include <QColorSpace>
#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <opencv2/imgproc.hpp>

using namespace editor_test;

namespace {

// Runs a command line of the tools; the paths are the tests' own, free of quotes.
void RunTool(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A smooth picture with edges, which lossy encoders keep well.
cv::Mat Scene(int cols, int rows) {
    cv::Mat image(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(std::uint8_t(x * 255 / cols), std::uint8_t(y * 255 / rows), 90);
    cv::rectangle(image, {cols / 4, rows / 4}, {cols / 2, rows / 2}, cv::Scalar(30, 200, 240), -1);
    return image;
}

double MaxDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type())
        return 1e9;
    return cv::norm(a, b, cv::NORM_INF);
}

// The mean difference per sample: small for a lossy copy of the picture, large for another one.
double MeanDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type())
        return 1e9;
    return cv::norm(a, b, cv::NORM_L1) / double(a.total() * a.channels());
}

// What a decoder wrote, as 8-bit blue-green-red: deeper samples scaled, alpha left out.
cv::Mat Decoded(const std::string& path) {
    cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (image.depth() == CV_16U)
        image.convertTo(image, CV_8U, 1 / 257.0);
    if (image.channels() == 4)
        cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
    return image;
}

// A TIFF-structured EXIF block with one tag, Software = "abc".
std::string Exif() {
    return std::string("MM\0*\0\0\0\x08\0\x01\x01\x31\0\x02\0\0\0\x04"
                       "abc\0\0\0\0\0",
                       26);
}

// A JPEG of `image` carrying `exif` in its APP1 segment.
std::string JpegWithExif(const cv::Mat& image, const std::string& exif) {
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 98});
    const std::string payload = std::string("Exif\0\0", 6) + exif;
    std::string segment = "\xFF\xE1";
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    return std::string(jpeg.begin(), jpeg.begin() + 2) + segment + payload +
           std::string(jpeg.begin() + 2, jpeg.end());
}

std::string DisplayP3() {
    return QColorSpace(QColorSpace::DisplayP3).iccProfile().toStdString();
}

// A PNG tagged with the Display P3 profile.
std::string WriteTaggedPng(const Pictures& pictures, const std::string& name, const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    QImage image(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
    image = image.copy();
    image.setColorSpace(QColorSpace::fromIccProfile(QByteArray::fromStdString(DisplayP3())));
    const std::string path = pictures.Path(name);
    image.save(QString::fromStdString(path), "PNG");
    return path;
}

struct Format {
    const char* name;
    const char* extension;
    // Encodes the PNG or JPEG at $1 into $2, and decodes $2 into the PNG at $3.
    std::string encode;
    std::string decode;
    double tolerance; // the two libraries' colour conversions may differ by this much
    friend std::ostream& operator<<(std::ostream& os, const Format& f) { return os << f.name; }
};

const Format kHeic{"Heic", ".heic", "heif-enc -q 90 -o %2 %1", "heif-convert %2 %3", 0};
// libavif decodes AVIF for avifdec and for us alike.
const Format kAvif{"Avif", ".avif", "avifenc -s 8 %1 %2", "avifdec %2 %3", 0};
const Format kJxl{"Jxl", ".jxl", "cjxl %1 %2", "djxl %2 %3", 1};

std::string Fill(std::string command, const std::string& in, const std::string& out,
                 const std::string& png = {}) {
    for (const auto& [key, value] : {std::pair{"%1", in}, {"%2", out}, {"%3", png}})
        if (const auto at = command.find(key); at != std::string::npos)
            command.replace(at, 2, value);
    return command;
}

class ModernFormatsTest : public ::testing::TestWithParam<Format> {
protected:
    // Encodes `source` (a file in the folder) with the format's tool, with `options` added, and
    // returns the file and what the format's decoder makes of it.
    std::pair<std::string, cv::Mat> Made(const std::string& source, const std::string& options = {},
                                         const std::string& name = "made") {
        const Format& f = GetParam();
        const std::string file = m_pictures.Path(name + f.extension);
        const std::string png = m_pictures.Path(name + "-decoded.png");
        std::string command = Fill(f.encode, source, file);
        command.insert(command.find(' '), " " + options);
        RunTool(command);
        RunTool(Fill(f.decode, source, file, png));
        return {file, Decoded(png)};
    }
    Pictures m_pictures;
};

TEST_P(ModernFormatsTest, OpensAsItsDecoderShowsIt) {
    for (const auto& [what, picture] :
         {std::pair{"odd size", Scene(61, 37)},
          {"12 by 8", Scene(12, 8)},
          {"taller than a band of the colour conversion", Scene(21, 203)}}) {
        SCOPED_TRACE(what);
        const auto [file, expected] = Made(m_pictures.Write("in.png", picture));
        const LoadedImage loaded = LoadImageFile(file);
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        EXPECT_LE(MaxDifference(loaded.image, expected), GetParam().tolerance);
        // And it is the picture at all; a few pixels leave lossy encoders the least to work with.
        EXPECT_LE(MeanDifference(loaded.image, picture), picture.total() < 100 ? 20 : 4);
    }
}

TEST_P(ModernFormatsTest, DeepSamplesAndAlphaComeOutAsEightBitColour) {
    const cv::Mat scene = Scene(40, 30);
    cv::Mat deep;
    scene.convertTo(deep, CV_16U, 257);
    cv::Mat alpha(30, 40, CV_8UC1);
    cv::randu(alpha, 0, 256);
    cv::Mat bgra;
    cv::merge(std::vector<cv::Mat>{scene, alpha}, bgra);
    // 10 and 12 bits where the tool offers the choice; cjxl keeps the 16 bits it is given.
    const std::string ext = GetParam().extension;
    const std::string deep_png = m_pictures.Write("deep.png", deep);
    std::vector<std::tuple<std::string, std::string, std::string>> cases;
    for (const char* bits : {"10", "12"})
        if (ext != ".jxl")
            cases.emplace_back(std::string(bits) + " bits", deep_png,
                               (ext == ".avif" ? "-d " : "-b ") + std::string(bits));
    if (ext == ".jxl")
        cases.emplace_back("16 bits", deep_png, "");
    cases.emplace_back("alpha", m_pictures.Write("alpha.png", bgra), "");
    for (const auto& [what, source, options] : cases) {
        SCOPED_TRACE(what);
        const auto [file, expected] = Made(source, options);
        const LoadedImage loaded = LoadImageFile(file);
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        EXPECT_LE(MaxDifference(loaded.image, expected), GetParam().tolerance + 1);
    }
}

TEST_P(ModernFormatsTest, KeepsTheProfileAndExif) {
    const cv::Mat scene = Scene(32, 24);
    {
        SCOPED_TRACE("profile");
        const auto [file, expected] = Made(WriteTaggedPng(m_pictures, "p3.png", scene));
        const LoadedImage loaded = LoadImageFile(file);
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        EXPECT_EQ(QColorSpace::fromIccProfile(QByteArray::fromStdString(loaded.metadata.icc)),
                  QColorSpace(QColorSpace::DisplayP3));
    }
    {
        SCOPED_TRACE("EXIF");
        const std::string jpeg = m_pictures.WriteBytes("exif.jpg", JpegWithExif(scene, Exif()));
        std::string options;
        if (GetParam().extension == std::string(".avif"))
            options = "--exif " + m_pictures.WriteBytes("exif.bin", Exif());
        const auto [file, expected] = Made(jpeg, options);
        const LoadedImage loaded = LoadImageFile(file);
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        EXPECT_EQ(loaded.metadata.exif, Exif());
        EXPECT_TRUE(loaded.metadata.icc.empty());
    }
}

TEST_P(ModernFormatsTest, CutShortIsRefusedWithAReason) {
    const auto [file, expected] = Made(m_pictures.Write("in.png", Scene(64, 48)));
    const std::string bytes = ReadAll(file);
    for (const std::size_t keep : {bytes.size() / 2, bytes.size() - 10, std::size_t(40)}) {
        SCOPED_TRACE(keep);
        const LoadedImage loaded = LoadImageFile(m_pictures.WriteBytes(
            "cut" + std::string(GetParam().extension), bytes.substr(0, keep)));
        EXPECT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.reason, kDamagedReason);
    }
}

// The writer: each format through SaveImage and back, through our reader and the format's
// decoder alike.
TEST_P(ModernFormatsTest, SavesAndOpensAgain) {
    const Format& f = GetParam();
    const cv::Mat scene = Scene(50, 34);
    cv::Mat gray;
    cv::cvtColor(scene, gray, cv::COLOR_BGR2GRAY);
    ImgProcessor processor;
    std::size_t default_size = 0;
    for (const auto& [what, picture, quality] : {std::tuple{"lossless", scene, 100},
                                                 {"gray lossless", gray, 100},
                                                 {"default", scene, 50},
                                                 {"lowest", scene, 0}}) {
        SCOPED_TRACE(what);
        const std::string path = m_pictures.Path(std::string("saved") + f.extension);
        ASSERT_TRUE(processor.SaveImage(picture, path, quality));
        const std::string png = m_pictures.Path("saved-decoded.png");
        RunTool(Fill(f.decode, "", path, png));
        cv::Mat bgr = picture;
        if (picture.channels() == 1)
            cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR);
        cv::Mat decoded = Decoded(png);
        if (decoded.channels() == 1)
            cv::cvtColor(decoded, decoded, cv::COLOR_GRAY2BGR);
        const LoadedImage loaded = LoadImageFile(path);
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        if (quality == 100) {
            EXPECT_EQ(MaxDifference(loaded.image, bgr), 0);
            EXPECT_EQ(MaxDifference(decoded, bgr), 0);
        } else {
            // Decoders fill in subsampled chroma each their own way: only the edges differ.
            EXPECT_LE(MeanDifference(loaded.image, decoded), 4);
            EXPECT_LE(MeanDifference(loaded.image, bgr), quality == 0 ? 25 : 8);
            if (quality == 50)
                default_size = ReadAll(path).size();
            else
                EXPECT_LT(ReadAll(path).size(), default_size);
        }
    }
}

TEST_P(ModernFormatsTest, WritesTheMetadataItIsGiven) {
    const Format& f = GetParam();
    ImageMetadata metadata;
    metadata.exif = Exif();
    metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    metadata.icc = DisplayP3();
    const cv::Mat scene = Scene(30, 20);
    for (const int quality : {90, 100}) {
        SCOPED_TRACE(quality);
        const std::vector<uchar> bytes =
            f.extension == std::string(".jxl")
                ? EncodeJxl(scene, quality, metadata)
                : EncodeHeif(scene, *HeifCodecFor(f.extension), quality, metadata);
        const LoadedImage loaded = LoadImageFile(m_pictures.WriteBytes(
            std::string("tagged") + f.extension, {bytes.begin(), bytes.end()}));
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        EXPECT_EQ(loaded.metadata.exif, metadata.exif);
        EXPECT_EQ(loaded.metadata.xmp, metadata.xmp);
        EXPECT_EQ(QColorSpace::fromIccProfile(QByteArray::fromStdString(loaded.metadata.icc)),
                  QColorSpace(QColorSpace::DisplayP3));
    }
}

// An image the encoder does not take leaves the file that was there as it was.
TEST_P(ModernFormatsTest, FailedSaveReplacesNothing) {
    const std::string path =
        m_pictures.WriteBytes(std::string("kept") + GetParam().extension, "old");
    cv::Mat deep(8, 8, CV_16UC3, cv::Scalar::all(1000));
    EXPECT_FALSE(ImgProcessor().SaveImage(deep, path, 50));
    EXPECT_EQ(ReadAll(path), "old");
}

INSTANTIATE_TEST_SUITE_P(Files, ModernFormatsTest, ::testing::Values(kHeic, kAvif, kJxl),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A lossless JPEG XL of `image` (8-bit colour) stored with the orientation tag `orientation`,
// made with libjxl's own encoder, as cjxl offers no way to set it.
std::string JxlWithOrientation(const cv::Mat& image, JxlOrientation orientation) {
    const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(image.cols);
    info.ysize = std::uint32_t(image.rows);
    info.bits_per_sample = 8;
    info.uses_original_profile = JXL_TRUE;
    info.orientation = orientation;
    JxlColorEncoding srgb{};
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    cv::Mat rgb;
    cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::string bytes(1 << 16, '\0');
    auto* next = reinterpret_cast<std::uint8_t*>(bytes.data());
    std::size_t avail = bytes.size();
    if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS ||
        JxlEncoderSetColorEncoding(encoder.get(), &srgb) != JXL_ENC_SUCCESS ||
        JxlEncoderSetFrameLossless(settings, JXL_TRUE) != JXL_ENC_SUCCESS ||
        JxlEncoderAddImageFrame(settings, &format, rgb.data, rgb.total() * 3) != JXL_ENC_SUCCESS)
        return {};
    JxlEncoderCloseInput(encoder.get());
    if (JxlEncoderProcessOutput(encoder.get(), &next, &avail) != JXL_ENC_SUCCESS)
        return {};
    bytes.resize(bytes.size() - avail);
    return bytes;
}

cv::Mat Turned(const cv::Mat& image, int rotation, int flip = 2) {
    cv::Mat out = image.clone();
    if (rotation >= 0)
        cv::rotate(out, out, rotation);
    if (flip != 2)
        cv::flip(out, out, flip);
    return out;
}

TEST(ModernFormatsOrientation, OpensUprightAsTheFileSays) {
    Pictures pictures;
    const cv::Mat scene = Scene(40, 24);
    const std::string png = pictures.Write("in.png", scene);
    struct Case {
        const char* what;
        std::string file;
        cv::Mat expected;
    };
    std::vector<Case> cases;
    // irot turns anticlockwise by quarters; imir 1 swaps left and right.
    for (const auto& [options, expected] :
         {std::pair{"--irot 1", Turned(scene, cv::ROTATE_90_COUNTERCLOCKWISE)},
          {"--irot 2", Turned(scene, cv::ROTATE_180)},
          {"--imir 1", Turned(scene, -1, 1)},
          {"--imir 0", Turned(scene, -1, 0)},
          {"--irot 3 --imir 1", Turned(scene, cv::ROTATE_90_CLOCKWISE, 1)}}) {
        const std::string file = pictures.Path("turned" + std::to_string(cases.size()) + ".avif");
        RunTool(std::string("avifenc -l -s 9 ") + options + " " + png + " " + file);
        cases.push_back({options, file, expected});
    }
    for (const auto& [orientation, expected] :
         {std::pair{JXL_ORIENT_ROTATE_90_CW, Turned(scene, cv::ROTATE_90_CLOCKWISE)},
          {JXL_ORIENT_FLIP_HORIZONTAL, Turned(scene, -1, 1)},
          {JXL_ORIENT_TRANSPOSE, Turned(scene, cv::ROTATE_90_CLOCKWISE, 1)}}) {
        const std::string name = "orientation" + std::to_string(int(orientation)) + ".jxl";
        cases.push_back({"JPEG XL orientation",
                         pictures.WriteBytes(name, JxlWithOrientation(scene, orientation)),
                         expected});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + (" " + c.file));
        const LoadedImage loaded = LoadImageFile(c.file);
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        EXPECT_EQ(MaxDifference(loaded.image, c.expected), 0);
    }
}

// Every size a HEIF file's image properties claim, set to `side` by `side`.
std::string WithSide(std::string bytes, std::uint32_t side) {
    for (std::size_t at = bytes.find("ispe"); at != std::string::npos && at + 16 <= bytes.size();
         at = bytes.find("ispe", at + 4))
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + i] = bytes[at + 12 + i] = char(side >> (24 - 8 * i));
    return bytes;
}

// The start of a JPEG XL code stream claiming `side` by `side` pixels (up to 2^30), with the
// default image metadata: all a decoder needs to tell the size.
std::string JxlHeader(std::uint32_t side) {
    std::vector<bool> bits;
    auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bits.push_back((value >> i) & 1);
    };
    put(0, 1); // the height is no multiple of 8
    put(3, 2); // it takes 30 bits
    put(side - 1, 30);
    put(1, 3); // the width is the height
    put(1, 1); // all image metadata as the defaults
    std::string bytes = "\xFF\x0A";
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        unsigned char byte = 0;
        for (std::size_t j = 0; j < 8 && i + j < bits.size(); ++j)
            byte |= std::uint8_t(bits[i + j]) << j;
        bytes += char(byte);
    }
    return bytes + std::string(16, '\0');
}

TEST(ModernFormatsHostile, RefusedWithAReasonBeforeDecoding) {
    Pictures pictures;
    const std::string png = pictures.Write("in.png", Scene(32, 32));
    RunTool("heif-enc -q 50 -o " + pictures.Path("in.heic") + " " + png);
    RunTool("avifenc -s 9 " + png + " " + pictures.Path("in.avif"));
    const std::string heic = ReadAll(pictures.Path("in.heic"));
    const std::string avif = ReadAll(pictures.Path("in.avif"));
    const std::string too_large = "the image is too large to open";
    const std::uint32_t side = 1 << 20;
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason; // how the reason starts
    };
    for (const Case& c : std::vector<Case>{
             {"HEIC of a million pixels a side", WithSide(heic, side), too_large},
             {"AVIF of a million pixels a side", WithSide(avif, side), too_large},
             {"JPEG XL of a million pixels a side", JxlHeader(side), too_large},
             {"HEIC claiming no size", WithSide(heic, 0), ""},
             {"JPEG XL claiming more than it holds", JxlHeader(4096), kDamagedReason},
             {"HEIF brand and nothing more", heic.substr(0, 32), kDamagedReason},
             {"JPEG XL signature and nothing more", "\xFF\x0A", kDamagedReason},
         }) {
        SCOPED_TRACE(c.what);
        const LoadedImage loaded = LoadImageFile(pictures.WriteBytes("hostile", c.bytes));
        EXPECT_FALSE(loaded.ok());
        EXPECT_FALSE(loaded.reason.empty());
        EXPECT_EQ(loaded.reason.substr(0, c.reason.size()), c.reason) << loaded.reason;
    }
}

} // namespace

namespace {

// The decoders go by the coded stream: a file whose image claims less than its stream holds is
// measured by the stream, in hvcC or av1C or in the item's data.
TEST(ModernFormatsHostile, MeasuredByTheStreamNotTheClaim) {
    Pictures pictures;
    const cv::Mat scene = Scene(640, 480);
    const std::string png = pictures.Write("in.png", scene);
    ASSERT_TRUE(ImgProcessor().SaveImage(scene, pictures.Path("ours.heic"), 50));
    ASSERT_TRUE(ImgProcessor().SaveImage(scene, pictures.Path("ours.avif"), 50));
    RunTool("avifenc -s 9 " + png + " " + pictures.Path("tool.avif"));
    RunTool("heif-enc -q 50 -o " + pictures.Path("tool.heic") + " " + png);
    const std::string in_data =
        hand_made::HeicWithParameterSetsInData(ReadAll(pictures.Path("tool.heic")));
    ASSERT_FALSE(in_data.empty());
    {
        SCOPED_TRACE("parameter sets in the data");
        const LoadedImage loaded = LoadImageFile(pictures.WriteBytes("in-data.heic", in_data));
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        EXPECT_LE(MeanDifference(loaded.image, scene), 4);
    }
    const ImageLimits saved = GetImageLimits();
    // Room for 16 by 16 and far more, but not for 640 by 480.
    SetImageLimits(LimitsFor(std::uint64_t(640 * 480) * 9 / 2));
    for (const char* name : {"ours.heic", "ours.avif", "tool.avif", "in-data.heic"}) {
        SCOPED_TRACE(name);
        const LoadedImage loaded = LoadImageFile(
            pictures.WriteBytes("small.heif", WithSide(ReadAll(pictures.Path(name)), 16)));
        EXPECT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.reason.rfind("the image is too large to open", 0), 0u) << loaded.reason;
    }
    SetImageLimits(saved);
}

} // namespace

namespace {

// `bytes` with every `from` replaced by `to`, as many times as it occurs.
std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
        bytes.replace(at, from.size(), to);
    return bytes;
}

// A grid is decoded onto the canvas its own data gives, whatever its image claims, and an AV1
// stream is sized by its sequence header: a file where either tells more than the limits leave,
// or where no sequence header can be found, is not decoded.
TEST(ModernFormatsHostile, GridsAndAv1AreMeasuredBeforeDecoding) {
    Pictures pictures;
    const std::string png = pictures.Write("in.png", Scene(128, 128));
    RunTool("avifenc -s 9 -g 2x2 " + png + " " + pictures.Path("grid.avif"));
    RunTool("avifenc -s 9 " + png + " " + pictures.Path("one.avif"));
    RunTool("avifdec " + pictures.Path("grid.avif") + " " + pictures.Path("grid.png"));
    const std::string grid = ReadAll(pictures.Path("grid.avif"));
    const std::string one = ReadAll(pictures.Path("one.avif"));
    // A HEIC grid as phones write them, of 2 by 3 tiles, made by hand from heif-enc's tile.
    RunTool("heif-enc -q 90 -o " + pictures.Path("tile.heic") + " " +
            pictures.Write("tile.png", Scene(64, 64)));
    const std::string tile = ReadAll(pictures.Path("tile.heic"));
    const std::string heic_grid =
        hand_made::HeifGrid(tile, std::string("\0\0\x01\x02\0\xC0\0\x80", 8));
    pictures.WriteBytes("grid.heic", heic_grid);
    RunTool("heif-convert " + pictures.Path("grid.heic") + " " + pictures.Path("heic-grid.png"));
    for (const auto& [what, file, decoded, tolerance] :
         {std::tuple{"AVIF of 2 by 2 tiles", "grid.avif", "grid.png", 3},
          {"HEIC of 2 by 3 tiles", "grid.heic", "heic-grid.png", 0}}) {
        SCOPED_TRACE(what);
        const LoadedImage loaded = LoadImageFile(pictures.Path(file));
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        EXPECT_LE(MaxDifference(loaded.image, Decoded(pictures.Path(decoded))), tolerance);
    }
    // The grid's data: version, flags, rows - 1, columns - 1, width and height in 16 bits.
    const std::string data("\0\0\x01\x01\0\x80\0\x80", 8);
    ASSERT_NE(grid.find(data), std::string::npos);
    // Where the sequence header begins, after a temporal delimiter: made a padding OBU, the
    // decoder would find no size either.
    const std::string header("\x12\0\x0A", 3), padding("\x12\0\x7A", 3);
    ASSERT_NE(one.find(header), std::string::npos);
    const std::string too_large = "the image is too large to open";
    const std::string untold = "its AV1 data tells no size, so Tarvio cannot check it fits";
    const ImageLimits saved = GetImageLimits();
    // Room for 128 by 128 and far more, but not for 16384 by 16384.
    SetImageLimits(LimitsFor(std::uint64_t(2048 * 2048) * 20));
    for (const auto& [what, bytes, reason] : {
             std::tuple{"canvas of 65535 by 65535",
                        Replaced(grid, data, std::string("\0\0\x01\x01\xFF\xFF\xFF\xFF", 8)),
                        too_large + ": it is 65535 by 65535 pixels"},
             {"256 by 256 tiles of 64 by 64",
              Replaced(grid, data, std::string("\0\0\xFF\xFF\0\x80\0\x80", 8)),
              too_large + ": at 16384 by 16384 pixels"},
             {"HEIC canvas of 2^20 by 2^20 in 32 bits",
              hand_made::HeifGrid(tile, std::string("\0\x01\x01\x02\0\x10\0\0\0\x10\0\0", 12)),
              too_large + ": it is 1048576 by 1048576 pixels"},
             {"HEIC grid data too short for 32 bits",
              hand_made::HeifGrid(tile, std::string("\0\x01\x01\x02\0\xC0\0\x80", 8)),
              "its grid data tells no size, so Tarvio cannot check it fits"},
             // The same tiles laid on an overlay's canvas: version, flags, four fill values,
             // the width and height, then where each of the six goes.
             {"HEIC overlay canvas of 65535 by 65535",
              Replaced(hand_made::HeifGrid(tile, std::string(10, '\0') + "\xFF\xFF\xFF\xFF" +
                                                     std::string(24, '\0')),
                       std::string("grid\0", 5), std::string("iovl\0", 5)),
              too_large + ": it is 65535 by 65535 pixels"},
             {"HEIC overlay data too short for its size",
              Replaced(hand_made::HeifGrid(tile, std::string(8, '\0')), std::string("grid\0", 5),
                       std::string("iovl\0", 5)),
              "its overlay data tells no size, so Tarvio cannot check it fits"},
             {"AV1 with no sequence header", Replaced(one, header, padding), untold},
             {"AV1 cut short before its data", one.substr(0, one.find("mdat") + 4), kDamagedReason},
             {"grid of AV1 tiles with no sequence header", Replaced(grid, header, padding), untold},
         }) {
        SCOPED_TRACE(what);
        const LoadedImage loaded = LoadImageFile(pictures.WriteBytes("hostile.avif", bytes));
        EXPECT_FALSE(loaded.ok());
        EXPECT_FALSE(loaded.reason.empty());
        EXPECT_EQ(loaded.reason.substr(0, reason.size()), reason) << loaded.reason;
    }
    SetImageLimits(saved);
}

} // namespace
