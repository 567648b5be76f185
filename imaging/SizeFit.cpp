#include "imaging/SizeFit.h"

#include "imaging/ImageWriter.h"
#include "imaging/PngEncoder.h"
#include "imaging/SizeEstimate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <opencv2/imgproc.hpp>

namespace {

constexpr std::int64_t kSeedPixels = std::int64_t(1) << 20;
constexpr int kFirstGuess = 60;

// The highest value from `lo` to `hi` for which `fits` holds, or lo - 1 when none does, for a
// `fits` that holds up to some value and not above it. It starts at `guess` and steps out from
// it by doubling strides until the answer is bracketed, then halves the bracket: a good guess
// costs two calls.
int Highest(int lo, int hi, int guess, const std::function<bool(int)>& fits) {
    guess = std::clamp(guess, lo, hi);
    int yes = lo - 1, no = hi + 1;
    if (fits(guess)) {
        yes = guess;
        for (int step = 1; yes < hi; step *= 2) {
            const int next = std::min(hi, yes + step);
            if (!fits(next)) {
                no = next;
                break;
            }
            yes = next;
        }
    } else {
        no = guess;
        for (int step = 1; no > lo; step *= 2) {
            const int next = std::max(lo, no - step);
            if (fits(next)) {
                yes = next;
                break;
            }
            no = next;
        }
    }
    while (no - yes > 1) {
        const int middle = yes + (no - yes) / 2;
        (fits(middle) ? yes : no) = middle;
    }
    return yes;
}

class Search {
public:
    Search(const cv::Mat& image, const std::string& path, std::uint64_t limit,
           const ImageMetadata* metadata, const std::function<bool()>& stale, const FitTried& tried)
        : m_image(image), m_path(path), m_limit(limit), m_metadata(metadata), m_stale(stale),
          m_tried(tried) {}

    FittedFile Run() {
        // At the picture's size when any quality fits: quality 20 is tried only where the
        // guess does not fit.
        const int at_full =
            Highest(kLowestFitQuality, 100, Guess(100), [this](int q) { return Fits(100, q); });
        if (at_full >= kLowestFitQuality)
            return Made(100, at_full);
        // At the lowest quality the file grows about as the picture's area.
        const double ratio = double(m_limit) / double(Size(100, kLowestFitQuality));
        const int guess = int(std::floor(std::sqrt(ratio) * 10));
        const int tenths =
            Highest(1, 9, guess, [this](int t) { return Fits(t * 10, kLowestFitQuality); });
        if (tenths < 1) {
            FittedFile none = Made(10, kLowestFitQuality);
            none.fits = false;
            return none;
        }
        const int percent = tenths * 10;
        const int quality = Highest(kLowestFitQuality, 100, Guess(percent),
                                    [this, percent](int q) { return Fits(percent, q); });
        return Made(percent, quality);
    }

private:
    struct Made_ {
        std::uint64_t size = 0;
        FittedFile file; // kept only where it fits
    };

    void Check() const {
        if (m_stale && m_stale())
            throw EncodeStopped();
    }

    const cv::Mat& At(int percent) {
        if (percent != m_scaled_percent) {
            m_scaled = ScaledForFit(m_image, percent);
            m_scaled_percent = percent;
        }
        return m_scaled;
    }

    // A first guess at the quality from the size estimate's samples, where the picture is large
    // enough for them to be much quicker than the real encoder.
    int Guess(int percent) {
        const cv::Mat& image = At(percent);
        if (std::int64_t(image.rows) * image.cols <= kSeedPixels)
            return kFirstGuess;
        return Highest(kLowestFitQuality, 100, kFirstGuess, [&](int q) {
            const std::uint64_t size = EstimateSizeAtQuality(image, m_path, q, m_metadata, m_stale);
            Check();
            return size <= m_limit;
        });
    }

    std::uint64_t Size(int percent, int quality) {
        const auto key = std::pair(percent, quality);
        if (const auto found = m_made.find(key); found != m_made.end())
            return found->second.size;
        Check();
        const cv::Mat& image = At(percent);
        SaveExtras extras;
        extras.metadata = m_metadata;
        extras.progress = [this](double) { return !(m_stale && m_stale()); };
        std::vector<uchar> bytes = EncodeImageFileAtQuality(image, m_path, quality, extras);
        Made_& made = m_made[key];
        made.size = bytes.size();
        if (m_tried)
            m_tried(percent, quality, made.size);
        made.file.quality = quality;
        made.file.percent = percent;
        made.file.size = image.size();
        made.file.left_out = std::move(extras.left_out);
        // The smallest file is kept too, to tell how far off the limit it is.
        if (made.size <= m_limit || (percent == 10 && quality == kLowestFitQuality)) {
            made.file.fits = made.size <= m_limit;
            made.file.bytes = std::move(bytes);
        }
        return made.size;
    }

    bool Fits(int percent, int quality) { return Size(percent, quality) <= m_limit; }

    FittedFile Made(int percent, int quality) {
        Size(percent, quality);
        return std::move(m_made[std::pair(percent, quality)].file);
    }

    const cv::Mat& m_image;
    const std::string& m_path;
    const std::uint64_t m_limit;
    const ImageMetadata* m_metadata;
    const std::function<bool()>& m_stale;
    const FitTried& m_tried;
    cv::Mat m_scaled;
    int m_scaled_percent = 0;
    std::map<std::pair<int, int>, Made_> m_made;
};

} // namespace

cv::Mat ScaledForFit(const cv::Mat& image, int percent) {
    if (percent >= 100)
        return image;
    const cv::Size size(std::max(1, int(std::lround(double(image.cols) * percent / 100))),
                        std::max(1, int(std::lround(double(image.rows) * percent / 100))));
    cv::Mat scaled;
    cv::resize(image, scaled, size, 0, 0, cv::INTER_AREA);
    return scaled;
}

FittedFile FitFileSize(const cv::Mat& image, const std::string& path, std::uint64_t limit,
                       const ImageMetadata* metadata, const std::function<bool()>& stale,
                       const FitTried& tried) {
    return Search(image, path, limit, metadata, stale, tried).Run();
}
