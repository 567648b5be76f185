/*
 * Estimates an encoded file's size by running the real encoder in memory and counting its bytes.
 * Pictures up to the pixel limit are encoded whole; larger ones are reduced to a sample whose size
 * is scaled by the ratio of pixels. The sample is encoded without metadata, whose cost is measured
 * separately and added unscaled. Between these steps the caller can abandon the work through a
 * callback.
 */
#include "imaging/SizeEstimate.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::int64_t kSamplePixels = std::int64_t(1) << 20;
constexpr int kStripes = 32;
constexpr int kStripeRowsMultiple = 16; // whole JPEG blocks

std::uint64_t EncodedSize(const cv::Mat& image, const std::string& path, int quality,
                          const ImageMetadata* metadata) {
    ImgProcessor processor;
    ImgProcessor::SaveExtras extras;
    extras.metadata = metadata;
    return processor.EncodeImage(image, path, quality, extras).size();
}

// Stripes of rows spread evenly over the picture, about a megapixel in all.
cv::Mat Stripes(const cv::Mat& image) {
    const int sample_rows = std::clamp(int(kSamplePixels / image.cols), kStripes, image.rows);
    // Rounded down to whole multiples of 16, but at least 16. For 1000 columns and 3000 rows, 1048
    // sample rows give 32 per stripe, so 32 stripes.
    const int stripe_rows = std::max(
        kStripeRowsMultiple, sample_rows / kStripes / kStripeRowsMultiple * kStripeRowsMultiple);
    const int stripes = std::max(1, std::min(kStripes, image.rows / stripe_rows));
    cv::Mat sample(stripes * stripe_rows, image.cols, image.type());
    for (int s = 0; s < stripes; ++s) {
        // The first stripe starts at row 0 and the last ends at the bottom row; with 3000 rows and
        // stripes of 32, the starts run 0, 95 and so on to 2968. The product is taken in 64 bits,
        // and the inner max avoids dividing by zero for a single stripe.
        const int from = int(std::int64_t(image.rows - stripe_rows) * s / std::max(1, stripes - 1));
        image.rowRange(from, from + stripe_rows)
            .copyTo(sample.rowRange(s * stripe_rows, (s + 1) * stripe_rows));
    }
    return sample;
}

// WebP without a quality is lossless and encodes about forty times slower than JPEG: a mosaic
// of small tiles from a grid over the picture, a few hundred thousand pixels in all.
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

} // namespace

std::uint64_t EstimateFileSize(const cv::Mat& image, const std::string& path, int quality,
                               const ImageMetadata* metadata, const std::function<bool()>& stale) {
    if (image.empty())
        return 0;
    if (std::int64_t(image.rows) * image.cols <= kSamplePixels)
        return EncodedSize(image, path, quality, metadata);

    const cv::Mat sample = IsWebp(path) ? Tiles(image) : Stripes(image);
    if (stale && stale())
        return 0;
    const std::uint64_t pixels = EncodedSize(sample, path, quality, nullptr);
    if (pixels == 0 || (stale && stale()))
        return 0;
    // What the metadata adds does not grow with the picture: measured on a small one.
    std::uint64_t added = 0;
    if (metadata) {
        const cv::Mat small =
            image(cv::Rect(0, 0, std::min(image.cols, 64), std::min(image.rows, 64))).clone();
        const std::uint64_t bare = EncodedSize(small, path, quality, nullptr);
        const std::uint64_t with = EncodedSize(small, path, quality, metadata);
        // The sizes are unsigned, so a smaller result with metadata must not wrap round.
        added = with > bare ? with - bare : 0;
    }
    // A 1000 by 3000 picture sampled at 1024 rows scales by about 2.93.
    const double scale = double(image.total()) / double(sample.total());
    return std::uint64_t(double(pixels) * scale + 0.5) + added;
}
