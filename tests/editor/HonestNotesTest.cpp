// What Tarvio says beside a picture it opened or saved is true: no note of a loss that did not
// happen, and a note of one that did. exiftool and the source picture are the oracles.

#include "EditorFixture.h"
#include "imaging/ImageWriter.h"
#include "loader/ImageLoader.h"
#include "tests/editor/MetadataFixture.h"
#include "tests/support/HandMadeFormats.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

using namespace editor_test;
using hand_made::Tga;
using hand_made::TgaOptions;

namespace {

std::string ExiftoolTagged(const Pictures& pictures, const std::string& name, const cv::Mat& image,
                           const QStringList& tags) {
    const std::string path = pictures.Write(name, image);
    Exiftool(QStringList{"-q", "-overwrite_original", "-m"} << tags
                                                            << QString::fromStdString(path));
    return path;
}

// IPTC that holds nothing but its envelope and the record's version is no IPTC: saving it where
// IPTC has no room loses nothing, and so says nothing.
TEST(HonestNotes, EnvelopeOnlyIptcIsNoIptc) {
    Pictures pictures;
    const std::string path = ExiftoolTagged(
        pictures, "envelope.jpg", Varied(24, 16),
        {"-IPTC:CodedCharacterSet=UTF8", "-IPTC:ApplicationRecordVersion=4", "-XMP:Title=Kept"});
    ASSERT_EQ(Value(Tags(path), "IPTC:ApplicationRecordVersion"), "4");
    const LoadedImage loaded = LoadImageFile(path);
    ASSERT_TRUE(loaded.ok()) << loaded.reason;
    EXPECT_TRUE(loaded.metadata.iptc.empty());
    for (const char* extension : {".webp", ".heic", ".avif", ".jpg"}) {
        SCOPED_TRACE(extension);
        const std::string out = pictures.Path(std::string("saved") + extension);
        SaveExtras extras;
        extras.metadata = &loaded.metadata;
        ASSERT_TRUE(WriteImageFile(loaded.image, out, 90, &extras).ok);
        EXPECT_EQ(extras.left_out, "");
        EXPECT_EQ(Value(Tags(out), "XMP:Title"), "Kept");
    }
}

// A TIFF saved with the photo's metadata keeps its resolution, from a JPEG's EXIF or a TIFF's own
// tags.
TEST(HonestNotes, TiffKeepsTheResolution) {
    Pictures pictures;
    for (const char* source : {"photo.jpg", "photo.tif"}) {
        SCOPED_TRACE(source);
        const std::string path = ExiftoolTagged(pictures, source, Varied(24, 16),
                                                {"-XResolution=300", "-YResolution=150",
                                                 "-ResolutionUnit=cm", "-Make=Tarvio Test Camera"});
        const LoadedImage loaded = LoadImageFile(path);
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        const std::string out = pictures.Path(std::string("saved-") + source + ".tif");
        SaveExtras extras;
        extras.metadata = &loaded.metadata;
        ASSERT_TRUE(WriteImageFile(loaded.image, out, 90, &extras).ok);
        EXPECT_EQ(extras.left_out, "");
        const QJsonObject tags = Tags(out);
        EXPECT_EQ(Value(tags, "EXIF:XResolution"), "300");
        EXPECT_EQ(Value(tags, "EXIF:YResolution"), "150");
        EXPECT_EQ(Value(tags, "EXIF:ResolutionUnit"), "3");
        EXPECT_EQ(Value(tags, "EXIF:Make"), "Tarvio Test Camera");
    }
}

// A JPEG whose EXIF segment claims a few bytes less than it holds: the decoder passes over the
// rest of it, a stuffed zero among them, and shows the whole picture, so nothing is said of a
// file that ends early. One cut short still says so.
TEST(HonestNotes, JpegCutShortOnlyWhenItIs) {
    Pictures pictures;
    const cv::Mat image = Varied(32, 16);
    const std::string intact =
        ReadAll(ExiftoolTagged(pictures, "intact.jpg", image, {"-Make=Tarvio Test Camera"}));
    // The EXIF block's last bytes hold a stray 0xFF 0x00, as entropy-coded data would.
    const std::size_t app1 = intact.find("\xFF\xE1");
    ASSERT_NE(app1, std::string::npos);
    const std::size_t length =
        std::size_t(std::uint8_t(intact[app1 + 2])) << 8 | std::uint8_t(intact[app1 + 3]);
    std::string stray = intact;
    stray.insert(app1 + 2 + length, "\xFF\x00\x12\x34", 4);
    const std::size_t claimed = length + 4 - 6; // ends before the stray bytes
    stray[app1 + 2] = char(claimed >> 8);
    stray[app1 + 3] = char(claimed & 0xFF);
    stray[app1 + 2 + length - 1] = '\0'; // keeps exiv2 reading a whole block
    const struct {
        const char* name;
        std::string bytes;
        bool cut_short;
    } cases[] = {
        {"intact", intact, false},
        {"length off", stray, false},
        {"cut short", intact.substr(0, intact.size() - 40), true},
    };
    const LoadedImage reference = LoadImageFile(pictures.WriteBytes("reference.jpg", intact));
    ASSERT_TRUE(reference.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedImage loaded =
            LoadImageFile(pictures.WriteBytes(std::string(c.name) + ".jpg", c.bytes));
        ASSERT_TRUE(loaded.ok()) << loaded.reason;
        EXPECT_EQ(!loaded.warning.empty(), c.cut_short) << loaded.warning;
        if (!c.cut_short) {
            EXPECT_EQ(cv::norm(loaded.image, reference.image, cv::NORM_INF), 0);
        }
    }
}

// A colour-mapped TGA whose pixels name entries past the end of its map: those pixels are black,
// with a note, the rest as stored; never colours of their own.
TEST(HonestNotes, TgaPixelsPastTheColourMapAreBlackWithANote) {
    Pictures pictures;
    cv::Mat image(4, 6, CV_8UC3, cv::Scalar(10, 20, 30));
    image.at<cv::Vec3b>(0, 0) = {200, 0, 0};
    image.at<cv::Vec3b>(1, 4) = {0, 0, 200};
    image.at<cv::Vec3b>(3, 5) = {0, 250, 0}; // met last, so last in the map, which is cut off
    for (const bool run_length : {false, true}) {
        for (const bool right_to_left : {false, true}) {
            SCOPED_TRACE(std::string(run_length ? "run-length" : "raw") +
                         (right_to_left ? ", right to left" : ""));
            TgaOptions options;
            options.colour_mapped = true;
            options.run_length = run_length;
            options.right_to_left = right_to_left;
            std::string tga = Tga(image, options);
            // Four entries, the green one last: the map is told and kept one short.
            ASSERT_EQ(std::uint8_t(tga[5]), 4);
            tga[5] = 3;
            tga.erase(18 + 3 * 3, 3);
            const LoadedImage loaded = LoadImageFile(pictures.WriteBytes("short-map.tga", tga));
            ASSERT_TRUE(loaded.ok()) << loaded.reason;
            EXPECT_NE(loaded.warning, "");
            cv::Mat expected = image.clone();
            expected.at<cv::Vec3b>(3, 5) = {0, 0, 0};
            EXPECT_EQ(cv::norm(loaded.image, expected, cv::NORM_INF), 0);

            const LoadedImage whole =
                LoadImageFile(pictures.WriteBytes("whole-map.tga", Tga(image, options)));
            ASSERT_TRUE(whole.ok());
            EXPECT_EQ(whole.warning, "");
            EXPECT_EQ(cv::norm(whole.image, image, cv::NORM_INF), 0);
        }
    }
}

} // namespace
