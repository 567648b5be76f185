// A photo opens upright by the orientation its own file gives, wherever that sits, and is saved
// upright with orientation 1, in every format. ImageMagick's -auto-orient and exiftool are the
// oracles.

#include "EditorFixture.h"
#include "imaging/ImageWriter.h"
#include "loader/ImageLoader.h"
#include "tests/editor/MetadataFixture.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <opencv2/imgproc.hpp>

using namespace editor_test;

namespace {

// 48 by 32 with a corner of its own colour at each corner, each a whole block of the lossy
// encoders, so that every one of the eight orientations gives another picture.
cv::Mat Corners() {
    cv::Mat image(32, 48, CV_8UC3, cv::Scalar(128, 128, 128));
    image(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar(0, 0, 230));       // red
    image(cv::Rect(32, 0, 16, 16)).setTo(cv::Scalar(0, 220, 0));      // green
    image(cv::Rect(0, 16, 16, 16)).setTo(cv::Scalar(230, 0, 0));      // blue
    image(cv::Rect(32, 16, 16, 16)).setTo(cv::Scalar(250, 250, 250)); // white
    return image;
}

// ImageMagick's view of a file: upright by its orientation, or by `orient` where it finds none
// itself (it reads none from a PNG).
cv::Mat Upright(const std::string& path, const std::string& orient = "") {
    const std::string out = path + ".upright.ppm";
    const std::string command = "convert '" + path + "[0]' " + orient +
                                " -auto-orient -alpha off -depth 8 ppm:'" + out + "' 2>/dev/null";
    [[maybe_unused]] const int status = std::system(command.c_str());
    return cv::imread(out, cv::IMREAD_COLOR);
}

// The same picture up to what a lossy encoder changes: each corner block's middle, and the rest
// on average.
void ExpectSamePicture(const cv::Mat& seen, const cv::Mat& expected, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.size(), expected.size());
    for (const cv::Point corner :
         {cv::Point(4, 4), cv::Point(seen.cols - 12, 4), cv::Point(4, seen.rows - 12),
          cv::Point(seen.cols - 12, seen.rows - 12)}) {
        const cv::Rect middle(corner, cv::Size(8, 8));
        const cv::Scalar a = cv::mean(seen(middle)), b = cv::mean(expected(middle));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a[c], b[c], 24) << "corner " << corner << " channel " << c;
    }
    EXPECT_LT(cv::norm(seen, expected, cv::NORM_L1) / double(seen.total() * 3), 12);
}

// A JPEG's segments after SOI, with an XMP APP1 put in right after APP0, ahead of the EXIF.
std::string XmpFirst(const std::string& jpeg) {
    const std::size_t after_app0 =
        4 + (std::size_t(std::uint8_t(jpeg[4])) << 8 | std::uint8_t(jpeg[5]));
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://"
                            "www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>";
    const std::size_t length = xmp.size() + 2;
    const std::string segment =
        std::string("\xFF\xE1") + char(length >> 8) + char(length & 0xFF) + xmp;
    return jpeg.substr(0, after_app0) + segment + jpeg.substr(after_app0);
}

// `image` written as `name`, tagged by exiftool with this orientation.
std::string Tagged(const Pictures& pictures, const std::string& name, const cv::Mat& image,
                   int orientation) {
    const std::string path = pictures.Path(name);
    cv::imwrite(path, image, {cv::IMWRITE_JPEG_QUALITY, 100});
    Exiftool({"-q", "-overwrite_original", "-n", QString("-Orientation=%1").arg(orientation),
              QString::fromStdString(path)});
    EXPECT_EQ(Value(Tags(path), "EXIF:Orientation"), std::to_string(orientation)) << path;
    return path;
}

// A HEIC of `image` stored so that libheif writes irot and imir for this orientation.
std::string HeicTurned(const Pictures& pictures, const std::string& name, const cv::Mat& image,
                       int orientation) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* picture = nullptr;
    heif_image_create(image.cols, image.rows, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &picture);
    heif_image_add_plane(picture, heif_channel_interleaved, image.cols, image.rows, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    cv::Mat rgb(image.rows, image.cols, CV_8UC3, plane, std::size_t(stride));
    cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation(orientation);
    heif_context_encode_image(context, picture, encoder, options, nullptr);
    const std::string path = pictures.Path(name);
    heif_context_write_to_file(context, path.c_str());
    heif_encoding_options_free(options);
    heif_image_release(picture);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return path;
}

struct OrientedCase {
    std::string name;
    int orientation;
    std::function<std::string(const Pictures&, const cv::Mat&, int)> make;
    bool tell_imagemagick = false; // the orientation, which it does not read from this format
};

std::string OrientName(int orientation) {
    static const char* const kNames[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                         "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    return kNames[orientation - 1];
}

std::vector<OrientedCase> OrientedCases() {
    std::vector<OrientedCase> cases;
    for (int o = 1; o <= 8; ++o) {
        const std::string n = std::to_string(o);
        cases.push_back({"JpegExifFirst" + n, o, [n](const Pictures& p, const cv::Mat& m, int o) {
                             return Tagged(p, "exif-first-" + n + ".jpg", m, o);
                         }});
        cases.push_back({"JpegXmpFirst" + n, o, [n](const Pictures& p, const cv::Mat& m, int o) {
                             const std::string path = Tagged(p, "plain-" + n + ".jpg", m, o);
                             return p.WriteBytes("xmp-first-" + n + ".jpg",
                                                 XmpFirst(ReadAll(path)));
                         }});
        cases.push_back({"Tiff" + n, o, [n](const Pictures& p, const cv::Mat& m, int o) {
                             return Tagged(p, "tagged-" + n + ".tif", m, o);
                         }});
        cases.push_back({"PngExif" + n, o,
                         [n](const Pictures& p, const cv::Mat& m, int o) {
                             return Tagged(p, "exif-" + n + ".png", m, o);
                         },
                         true});
        cases.push_back({"HeicIrotImir" + n, o, [n](const Pictures& p, const cv::Mat& m, int o) {
                             return HeicTurned(p, "turned-" + n + ".heic", m, o);
                         }});
    }
    return cases;
}

class Oriented : public ::testing::TestWithParam<OrientedCase> {};

// Shown as ImageMagick shows it, and saved in every format that keeps metadata as a picture that
// ImageMagick shows the same way and exiftool finds no turn in.
TEST_P(Oriented, OpensUprightAndIsSavedUprightWithOrientationOne) {
    const OrientedCase& c = GetParam();
    Pictures pictures;
    const std::string path = c.make(pictures, Corners(), c.orientation);
    const cv::Mat oracle =
        Upright(path, c.tell_imagemagick ? "-orient " + OrientName(c.orientation) : "");
    ASSERT_FALSE(oracle.empty()) << "ImageMagick cannot read " << path;
    const LoadedImage loaded = LoadImageFile(path);
    ASSERT_TRUE(loaded.ok()) << loaded.reason;
    ExpectSamePicture(loaded.image, oracle, "shown");

    QStringList saved;
    for (const char* extension : {".jpg", ".png", ".webp", ".tif", ".heic"}) {
        const std::string out = pictures.Path(std::string("saved") + extension);
        SaveExtras extras;
        extras.metadata = &loaded.metadata;
        ASSERT_TRUE(WriteImageFile(loaded.image, out, 100, &extras).ok) << out;
        ExpectSamePicture(Upright(out), loaded.image, out);
        saved << QString::fromStdString(out);
    }
    const QJsonDocument tags =
        QJsonDocument::fromJson(Exiftool(QStringList{"-j", "-n", "-Orientation"} + saved));
    ASSERT_EQ(tags.array().size(), saved.size());
    for (const QJsonValue file : tags.array()) {
        const QJsonValue orientation = file.toObject().value("Orientation");
        if (!orientation.isUndefined()) {
            EXPECT_EQ(orientation.toInt(), 1)
                << file.toObject().value("SourceFile").toString().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Oriented, ::testing::ValuesIn(OrientedCases()),
                         [](const auto& info) { return info.param.name; });

// EXIF that cannot be read turns nothing: the picture opens as it is stored.
TEST(OrientedDamaged, UnreadableExifOpensAsStored) {
    Pictures pictures;
    const cv::Mat image = Corners();
    std::string jpeg = ReadAll(Tagged(pictures, "tagged.jpg", image, 6));
    const std::size_t header = jpeg.find("Exif\0\0MM", 0, 8);
    ASSERT_NE(header, std::string::npos);
    jpeg.replace(header + 6, 2, "XX");
    const LoadedImage loaded = LoadImageFile(pictures.WriteBytes("damaged.jpg", jpeg));
    ASSERT_TRUE(loaded.ok()) << loaded.reason;
    ExpectSamePicture(loaded.image, image, "as stored");
}

} // namespace
