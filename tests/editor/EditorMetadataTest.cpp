#include "tests/editor/MetadataFixture.h"

#include "loader/ImageLoader.h"

#include <gtest/gtest.h>

using namespace editor_test;

namespace {

std::string ReadFile(const std::string& path) {
    return ReadAll(path);
}

} // namespace

struct FormatCase {
    const char* extension;
    bool iptc; // the format has room for IPTC records
    friend std::ostream& operator<<(std::ostream& os, const FormatCase& c) {
        return os << (c.extension + 1);
    }
};

class MetadataThrough : public ::testing::TestWithParam<FormatCase> {};

// A photo turned by its orientation tag opens upright; saved, every field is there, the
// orientation is 1, the sizes are the saved picture's, the thumbnail is gone and the profile is
// the same, byte for byte.
TEST_P(MetadataThrough, EveryFieldIsKeptAndMadeTrueOfTheSavedPicture) {
    const FormatCase& c = GetParam();
    Pictures pictures;
    const std::string source = TaggedPhoto(pictures, "photo.jpg", Varied(48, 32), 6);
    const LoadedImage loaded = LoadImageFile(source);
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded.image.size(), cv::Size(32, 48)) << "opened upright";
    EXPECT_FALSE(loaded.metadata.exif.empty());
    EXPECT_FALSE(loaded.metadata.xmp.empty());
    EXPECT_FALSE(loaded.metadata.iptc.empty());
    EXPECT_TRUE(loaded.metadata.icc == ReadFile(kAdobeRgb)) << "the profile differs";

    // A turn after opening: the saved size is that of the turned picture.
    cv::Mat turned;
    cv::rotate(loaded.image, turned, cv::ROTATE_90_CLOCKWISE);
    const std::string target = pictures.Path(std::string("saved") + c.extension);
    ImgProcessor processor;
    ImgProcessor::SaveExtras extras;
    extras.metadata = &loaded.metadata;
    ASSERT_TRUE(processor.SaveImage(turned, target, 90, extras));
    EXPECT_EQ(extras.left_out, c.iptc ? "" : "IPTC");

    const QJsonObject tags = Tags(target);
    for (const Field& f : PhotoFields()) {
        if (!c.iptc && std::string(f.tag).starts_with("IPTC"))
            EXPECT_FALSE(tags.contains(f.tag)) << f.tag;
        else
            EXPECT_EQ(Value(tags, f.tag), f.value) << f.tag;
    }
    EXPECT_EQ(Value(tags, "EXIF:Orientation"), "1");
    EXPECT_EQ(Value(tags, "EXIF:ExifImageWidth"), "48");
    EXPECT_EQ(Value(tags, "EXIF:ExifImageHeight"), "32");
    EXPECT_FALSE(tags.contains("EXIF:ThumbnailImage"));
    EXPECT_FALSE(tags.contains("EXIF:ThumbnailOffset"));
    EXPECT_TRUE(IccOf(target).toStdString() == ReadFile(kAdobeRgb)) << "the profile differs";
    // And the pixels are still a picture of that size.
    EXPECT_EQ(cv::imread(target).size(), cv::Size(48, 32));
}

INSTANTIATE_TEST_SUITE_P(Formats, MetadataThrough,
                         ::testing::Values(FormatCase{".jpg", true}, FormatCase{".png", true},
                                           FormatCase{".webp", false}, FormatCase{".tif", true}),
                         ::testing::PrintToStringParamName());

// Nothing of the photo goes into a file saved without metadata, nor into a format that has no
// room for it; a gray picture gets no colour profile but keeps the rest.
TEST(Metadata, NoneWhenNotAskedForOrNoRoomAndNoProfileOnGray) {
    Pictures pictures;
    const LoadedImage loaded = LoadImageFile(TaggedPhoto(pictures, "photo.jpg", Varied(40, 30)));
    ASSERT_TRUE(loaded.ok());
    ImgProcessor processor;

    ImgProcessor::SaveExtras none;
    const std::string plain = pictures.Path("plain.jpg");
    ASSERT_TRUE(processor.SaveImage(loaded.image, plain, 90, none));
    QJsonObject tags = Tags(plain);
    for (const char* tag :
         {"EXIF:Make", "XMP:Title", "IPTC:Keywords", "ICC_Profile:ProfileDescription"})
        EXPECT_FALSE(tags.contains(tag)) << tag;

    ImgProcessor::SaveExtras with;
    with.metadata = &loaded.metadata;
    const std::string bmp = pictures.Path("plain.bmp");
    ASSERT_TRUE(processor.SaveImage(loaded.image, bmp, 90, with));
    EXPECT_EQ(with.left_out, "");
    EXPECT_EQ(ReadFile(bmp), ReadFile(plain.substr(0, plain.size() - 3) + "bmp"));
    cv::Mat bmp_only;
    std::vector<uchar> expected;
    cv::imencode(".bmp", loaded.image, expected);
    EXPECT_EQ(ReadFile(bmp), std::string(expected.begin(), expected.end()));

    cv::Mat gray;
    cv::cvtColor(loaded.image, gray, cv::COLOR_BGR2GRAY);
    for (const char* extension : {".jpg", ".png", ".tif"}) {
        SCOPED_TRACE(extension);
        const std::string target = pictures.Path(std::string("gray") + extension);
        ASSERT_TRUE(processor.SaveImage(gray, target, 90, with));
        tags = Tags(target);
        EXPECT_EQ(Value(tags, "EXIF:Make"), "Tarvio Test Camera");
        EXPECT_FALSE(tags.contains("ICC_Profile:ProfileDescription"));
        EXPECT_TRUE(IccOf(target).isEmpty());
    }
}
