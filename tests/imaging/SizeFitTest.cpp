// The file made to fit a size: checked against the encoder itself, quality by quality.

#include "imaging/SizeFit.h"
#include "imaging/ImageWriter.h"
#include "imaging/PngEncoder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace {

// Smooth shapes under a little grain, as a photo has: its file size falls steadily with quality.
cv::Mat Photo(int width, int height) {
    cv::Mat image(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(uchar(x * 255 / width), uchar(y * 255 / height), uchar((x * y) % 256));
    cv::RNG rng(11);
    for (int i = 0; i < 40; ++i)
        cv::circle(image, {rng.uniform(0, width), rng.uniform(0, height)},
                   rng.uniform(2, width / 6),
                   cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)), -1);
    cv::Mat grain(image.size(), CV_8UC3);
    rng.fill(grain, cv::RNG::NORMAL, 0, 6);
    return image + grain;
}

std::uint64_t SizeAt(const cv::Mat& image, const std::string& path, int percent, int quality,
                     const ImageMetadata* metadata) {
    SaveExtras extras;
    extras.metadata = metadata;
    return EncodeImageFileAtQuality(ScaledForFit(image, percent), path, quality, extras).size();
}

struct FitCase {
    const char* name;
    const char* path;
    int width, height;
    double limit; // in bytes, or up to 10: times the file at quality 100
    int percent;  // what the fit must come to: 100, or below it (-1: any below 100), or 0: none
    bool near;    // the file must reach 90 % of the limit
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class SizeFitTest : public ::testing::TestWithParam<FitCase> {};

// The file is the encoder's at the quality and size found, within the limit, and one quality
// higher (or a tenth larger at the lowest quality) would not fit.
TEST_P(SizeFitTest, FindsTheHighestQualityThatFits) {
    const FitCase& c = GetParam();
    const cv::Mat image = Photo(c.width, c.height);
    const std::string path = c.path;
    const std::uint64_t limit =
        c.limit <= 10 ? std::uint64_t(c.limit * double(SizeAt(image, path, 100, 100, nullptr)))
                      : std::uint64_t(c.limit);
    const FittedFile fit = FitFileSize(image, path, limit, nullptr);
    ASSERT_FALSE(fit.bytes.empty());
    EXPECT_EQ(fit.fits, c.percent != 0);
    if (c.percent == 0) {
        EXPECT_GT(fit.bytes.size(), limit);
        EXPECT_EQ(fit.percent, 10);
        return;
    }
    if (c.percent > 0)
        EXPECT_EQ(fit.percent, c.percent);
    else
        EXPECT_LT(fit.percent, 100);
    EXPECT_GE(fit.quality, kLowestFitQuality);
    EXPECT_LE(fit.bytes.size(), limit);
    if (c.near) {
        EXPECT_GE(double(fit.bytes.size()), 0.9 * double(limit));
    }
    SaveExtras extras;
    const cv::Mat saved = ScaledForFit(image, fit.percent);
    EXPECT_EQ(fit.size, saved.size());
    EXPECT_TRUE(EncodeImageFileAtQuality(saved, path, fit.quality, extras) == fit.bytes);
    if (fit.quality < 100) {
        EXPECT_GT(SizeAt(image, path, fit.percent, fit.quality + 1, nullptr), limit);
    } else {
        EXPECT_EQ(fit.percent, 100);
    }
    if (fit.percent < 100) {
        EXPECT_EQ(fit.percent % 10, 0);
        EXPECT_GT(SizeAt(image, path, fit.percent + 10, kLowestFitQuality, nullptr), limit);
    }
}

INSTANTIATE_TEST_SUITE_P(
    LimitsAndFormats, SizeFitTest,
    ::testing::Values(FitCase{"JpegHalfOfTheBest", "a.jpg", 320, 240, 0.5, 100, true},
                      FitCase{"JpegTight", "a.jpg", 320, 240, 0.12, 100, true},
                      // The same file for every form of the extension.
                      FitCase{"JpegLongEnding", "a.JPEG", 320, 240, 0.3, 100, true},
                      // Larger than quality 100: the best there is, however far below.
                      FitCase{"JpegRoomToSpare", "a.jpg", 320, 240, 3, 100, false},
                      FitCase{"JpegScaledDown", "a.jpg", 320, 240, 0.03, -1, true},
                      FitCase{"JpegLargeEnoughToBeSeeded", "a.jpg", 1600, 1000, 0.2, 100, true},
                      FitCase{"JpegNotEvenAtATenth", "a.jpg", 320, 240, 200, 0, false},
                      FitCase{"WebpHalf", "a.webp", 320, 240, 0.1, 100, true},
                      FitCase{"WebpScaledDown", "a.webp", 320, 240, 0.008, -1, true},
                      FitCase{"Heic", "a.heic", 160, 120, 0.1, 100, true},
                      FitCase{"Avif", "a.avif", 160, 120, 0.1, 100, true},
                      FitCase{"JpegXl", "a.jxl", 160, 120, 0.1, 100, true}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// The metadata kept counts in the size.
TEST(SizeFit, CountsTheMetadataInTheSize) {
    const cv::Mat image = Photo(320, 240);
    ImageMetadata metadata;
    metadata.xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                   "xmlns:x='adobe:ns:meta/'><rdf:RDF "
                   "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                   "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/jpeg'>" +
                   std::string(6000, ' ') + "</rdf:Description></rdf:RDF></x:xmpmeta>" +
                   "<?xpacket end='w'?>";
    const std::uint64_t limit = SizeAt(image, "a.jpg", 100, 60, nullptr) + 1000;
    const FittedFile bare = FitFileSize(image, "a.jpg", limit, nullptr);
    const FittedFile tagged = FitFileSize(image, "a.jpg", limit, &metadata);
    ASSERT_TRUE(bare.fits && tagged.fits);
    EXPECT_LE(tagged.bytes.size(), limit);
    EXPECT_LT(tagged.quality, bare.quality);
    EXPECT_NE(std::string(tagged.bytes.begin(), tagged.bytes.end()).find("dc:format"),
              std::string::npos);
    EXPECT_GT(SizeAt(image, "a.jpg", 100, tagged.quality + 1, &metadata), limit);
}

// Asked to stop, it stops before the next encode, and a scaled file reads back at its size.
TEST(SizeFit, StopsWhenAskedAndScalesOnlyTheFile) {
    const cv::Mat image = Photo(320, 240);
    int encodes = 0;
    EXPECT_THROW(FitFileSize(
                     image, "a.jpg", 1000, nullptr, [&] { return encodes >= 2; },
                     [&](int, int, std::uint64_t) { ++encodes; }),
                 EncodeStopped);
    EXPECT_EQ(encodes, 2);

    const FittedFile small = FitFileSize(image, "a.jpg", 4000, nullptr);
    ASSERT_TRUE(small.fits);
    ASSERT_LT(small.percent, 100);
    const cv::Mat read = cv::imdecode(small.bytes, cv::IMREAD_COLOR);
    EXPECT_EQ(read.size(), small.size);
    EXPECT_EQ(read.cols, 320 * small.percent / 100);
    EXPECT_EQ(image.cols, 320);
}

// Formats without a quality to lower take no limit.
TEST(SizeFit, OnlyFormatsWithAQualityTakeALimit) {
    for (const char* path :
         {"a.jpg", "a.JPEG", "a.jpe", "a.webp", "a.heic", "a.heif", "a.AVIF", "a.jxl"})
        EXPECT_TRUE(HasSizeQuality(path)) << path;
    for (const char* path : {"a.png", "a.bmp", "a.tif", "a.ppm", "a.xyz", "jpg"})
        EXPECT_FALSE(HasSizeQuality(path)) << path;
}

} // namespace
