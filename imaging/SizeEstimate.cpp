#include "imaging/SizeEstimate.h"

#include "imaging/ImageWriter.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::int64_t kSamplePixels = std::int64_t(1) << 20;
constexpr int kStripes = 32;
constexpr int kStripeRowsMultiple = 16; // whole JPEG blocks
// Lossy WebP predicts each macroblock from the row above, and every seam between stripes costs
// it: a few tall stripes, from four megapixels, come far nearer the file.
constexpr int kWebpStripes = 4;
constexpr std::int64_t kWebpSamplePixels = 4 * kSamplePixels;

enum class Webp { No, Lossy, Lossless };

// The size of the file for `image`, with `metadata` when not null.
using SizeOf = std::function<std::uint64_t(const cv::Mat& image, const ImageMetadata* metadata)>;

// Stripes of rows spread evenly over the picture, about a megapixel in all.
cv::Mat Stripes(const cv::Mat& image, int count = kStripes, std::int64_t pixels = kSamplePixels) {
    const int sample_rows = std::clamp(int(pixels / image.cols), count, image.rows);
    const int stripe_rows = std::max(
        kStripeRowsMultiple, sample_rows / count / kStripeRowsMultiple * kStripeRowsMultiple);
    const int stripes = std::max(1, std::min(count, image.rows / stripe_rows));
    cv::Mat sample(stripes * stripe_rows, image.cols, image.type());
    for (int s = 0; s < stripes; ++s) {
        const int from = int(std::int64_t(image.rows - stripe_rows) * s / std::max(1, stripes - 1));
        image.rowRange(from, from + stripe_rows)
            .copyTo(sample.rowRange(s * stripe_rows, (s + 1) * stripe_rows));
    }
    return sample;
}

// Lossless WebP encodes about forty times slower than JPEG: a mosaic of small tiles from a grid
// over the picture, a few hundred thousand pixels in all.
cv::Mat Tiles(const cv::Mat& image) {
    constexpr int kTile = 64, kAcross = 8, kDown = 6;
    const int tile_w = std::min(kTile, image.cols), tile_h = std::min(kTile, image.rows);
    cv::Mat sample(kDown * tile_h, kAcross * tile_w, image.type());
    for (int j = 0; j < kDown; ++j)
        for (int i = 0; i < kAcross; ++i) {
            // Tiles touch both edges and overlap when the picture is narrower than eight of them.
            const int x = int(std::int64_t(image.cols - tile_w) * i / (kAcross - 1));
            const int y = int(std::int64_t(image.rows - tile_h) * j / (kDown - 1));
            image(cv::Rect(x, y, tile_w, tile_h))
                .copyTo(sample(cv::Rect(i * tile_w, j * tile_h, tile_w, tile_h)));
        }
    return sample;
}

bool IsWebp(const std::string& path) {
    if (path.size() < 5)
        return false;
    std::string end = path.substr(path.size() - 5);
    // Taken as unsigned char because tolower is undefined for negative values.
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return end == ".webp";
}

// WebP at 100 is lossless.
Webp WebpOf(const std::string& path, int quality) {
    return !IsWebp(path) ? Webp::No : quality >= 100 ? Webp::Lossless : Webp::Lossy;
}

std::uint64_t Estimate(const cv::Mat& image, Webp webp, const ImageMetadata* metadata,
                       const std::function<bool()>& stale, const SizeOf& size_of) {
    if (image.empty())
        return 0;
    if (std::int64_t(image.rows) * image.cols <=
        (webp == Webp::Lossy ? kWebpSamplePixels : kSamplePixels))
        return size_of(image, metadata);

    const cv::Mat sample = webp == Webp::Lossless ? Tiles(image)
                           : webp == Webp::Lossy  ? Stripes(image, kWebpStripes, kWebpSamplePixels)
                                                  : Stripes(image);
    if (stale && stale())
        return 0;
    const std::uint64_t pixels = size_of(sample, nullptr);
    if (pixels == 0 || (stale && stale()))
        return 0;
    // What the metadata adds does not grow with the picture: measured on a small one.
    std::uint64_t added = 0;
    if (metadata) {
        const cv::Mat small =
            image(cv::Rect(0, 0, std::min(image.cols, 64), std::min(image.rows, 64))).clone();
        const std::uint64_t bare = size_of(small, nullptr);
        const std::uint64_t with = size_of(small, metadata);
        added = with > bare ? with - bare : 0;
    }
    const double scale = double(image.total()) / double(sample.total());
    return std::uint64_t(double(pixels) * scale + 0.5) + added;
}

} // namespace

std::uint64_t EstimateFileSize(const cv::Mat& image, const std::string& path, int quality,
                               const ImageMetadata* metadata, const std::function<bool()>& stale) {
    return Estimate(image, WebpOf(path, quality), metadata, stale,
                    [&](const cv::Mat& part, const ImageMetadata* with) {
                        ImgProcessor processor;
                        ImgProcessor::SaveExtras extras;
                        extras.metadata = with;
                        return std::uint64_t(
                            processor.EncodeImage(part, path, quality, extras).size());
                    });
}

std::uint64_t EstimateSizeAtQuality(const cv::Mat& image, const std::string& path, int quality,
                                    const ImageMetadata* metadata,
                                    const std::function<bool()>& stale) {
    return Estimate(image, WebpOf(path, quality), metadata, stale,
                    [&](const cv::Mat& part, const ImageMetadata* with) {
                        SaveExtras extras;
                        extras.metadata = with;
                        return std::uint64_t(
                            EncodeImageFileAtQuality(part, path, quality, extras).size());
                    });
}
