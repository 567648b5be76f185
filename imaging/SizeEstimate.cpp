#include "imaging/SizeEstimate.h"

#include <algorithm>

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

} // namespace

std::uint64_t EstimateFileSize(const cv::Mat& image, const std::string& path, int quality,
                               const ImageMetadata* metadata, const std::function<bool()>& stale) {
    if (image.empty())
        return 0;
    if (std::int64_t(image.rows) * image.cols <= kSamplePixels)
        return EncodedSize(image, path, quality, metadata);

    // Stripes of rows spread evenly over the picture, about a megapixel in all.
    const int sample_rows = std::clamp(int(kSamplePixels / image.cols), kStripes, image.rows);
    const int stripe_rows = std::max(
        kStripeRowsMultiple, sample_rows / kStripes / kStripeRowsMultiple * kStripeRowsMultiple);
    const int stripes = std::max(1, std::min(kStripes, image.rows / stripe_rows));
    cv::Mat sample(stripes * stripe_rows, image.cols, image.type());
    for (int s = 0; s < stripes; ++s) {
        const int from = int(std::int64_t(image.rows - stripe_rows) * s / std::max(1, stripes - 1));
        image.rowRange(from, from + stripe_rows)
            .copyTo(sample.rowRange(s * stripe_rows, (s + 1) * stripe_rows));
    }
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
        added = with > bare ? with - bare : 0;
    }
    return std::uint64_t(double(pixels) * double(image.rows) / double(sample.rows) + 0.5) + added;
}
