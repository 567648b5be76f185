#include "loader/AvifReader.h"

#include "loader/ColourProfiles.h"
#include "loader/LoadedImage.h"

#include <avif/avif.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <opencv2/core/utility.hpp>

namespace {

struct DecoderDestroy {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
struct ImageDestroy {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};

// Rows per band of the colour conversion: even, so that each band starts on a chroma row.
constexpr int kBandRows = 64;

// YUV to blue-green-red in bands of rows on all cores; each band a view of the decoded planes.
// libavif's default (nearest) chroma upsampling reads no row beyond a band's own.
bool ToBgr(const avifImage* decoded, cv::Mat& bgr) {
    bgr.create(int(decoded->height), int(decoded->width), CV_8UC3);
    const int bands = (bgr.rows + kBandRows - 1) / kBandRows;
    std::atomic<bool> failed{false};
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        const std::unique_ptr<avifImage, ImageDestroy> view(avifImageCreateEmpty());
        if (!view) {
            failed = true;
            return;
        }
        for (int b = range.start; b < range.end && !failed; ++b) {
            const int from = b * kBandRows;
            const avifCropRect rect{0, std::uint32_t(from), decoded->width,
                                    std::uint32_t(std::min(kBandRows, bgr.rows - from))};
            if (avifImageSetViewRect(view.get(), decoded, &rect) != AVIF_RESULT_OK) {
                failed = true;
                return;
            }
            // Alpha is dropped, as for every other format; libavif 0.11 gives wrong colours when
            // it converts a picture with alpha into samples without.
            view->alphaPlane = nullptr;
            view->alphaRowBytes = 0;
            avifRGBImage rgb;
            avifRGBImageSetDefaults(&rgb, view.get());
            rgb.format = AVIF_RGB_FORMAT_BGR;
            rgb.depth = 8;
            rgb.pixels = bgr.ptr(from);
            rgb.rowBytes = std::uint32_t(bgr.step);
            if (avifImageYUVToRGB(view.get(), &rgb) != AVIF_RESULT_OK)
                failed = true;
        }
    });
    return !failed;
}

// irot (anticlockwise quarter turns), then imir (0 swaps top and bottom, 1 left and right), as
// the EXIF orientation of the same result.
int OrientationOf(const avifImage* image) {
    const int turns = image->transformFlags & AVIF_TRANSFORM_IROT ? image->irot.angle & 3 : 0;
    const int mirror = image->transformFlags & AVIF_TRANSFORM_IMIR ? image->imir.mode & 1 : -1;
    static constexpr int kTurned[4] = {1, 8, 3, 6};
    static constexpr int kLeftRight[4] = {2, 7, 4, 5};
    static constexpr int kTopBottom[4] = {4, 5, 2, 7};
    return mirror < 0 ? kTurned[turns] : mirror == 1 ? kLeftRight[turns] : kTopBottom[turns];
}

std::string ProfileOf(const avifImage* image) {
    if (image->icc.size > 0)
        return std::string(reinterpret_cast<const char*>(image->icc.data), image->icc.size);
    if (image->colorPrimaries == AVIF_COLOR_PRIMARIES_UNSPECIFIED &&
        image->transferCharacteristics == AVIF_TRANSFER_CHARACTERISTICS_UNSPECIFIED)
        return {};
    Chromaticities primaries{};
    if (!PrimariesFor(int(image->colorPrimaries), primaries)) {
        float values[8];
        avifColorPrimariesGetValues(image->colorPrimaries, values);
        primaries = {values[0], values[1], values[2], values[3],
                     values[4], values[5], values[6], values[7]};
    }
    return ProfileForCicp(primaries, int(image->transferCharacteristics));
}

} // namespace

bool IsAvif(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(4, 4, "ftyp") != 0)
        return false;
    const std::size_t box = std::min<std::size_t>(
        bytes.size(), std::size_t(std::uint8_t(bytes[0])) << 24 | std::uint8_t(bytes[1]) << 16 |
                          std::uint8_t(bytes[2]) << 8 | std::uint8_t(bytes[3]));
    // The major brand, then the compatible ones after the minor version.
    for (std::size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4)
        if (bytes.compare(at, 4, "avif") == 0 || bytes.compare(at, 4, "avis") == 0)
            return true;
    return false;
}

AvifPicture DecodeAvif(const std::string& bytes, std::uint64_t max_pixels) {
    AvifPicture picture;
    const std::unique_ptr<avifDecoder, DecoderDestroy> decoder(avifDecoderCreate());
    if (!decoder) {
        picture.outcome = AvifPicture::kNoMemory;
        return picture;
    }
    decoder->maxThreads = int(std::max(1u, std::thread::hardware_concurrency()));
    decoder->imageDimensionLimit = std::uint32_t(kMaxSide);
    decoder->imageSizeLimit =
        std::uint32_t(std::clamp<std::uint64_t>(max_pixels, 1, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
    // libheif takes what the standard allows; so does this, and the HEIF reader reads the
    // metadata.
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    avifResult result = avifDecoderSetSource(decoder.get(), AVIF_DECODER_SOURCE_PRIMARY_ITEM);
    if (result == AVIF_RESULT_OK)
        result = avifDecoderSetIOMemory(
            decoder.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (result == AVIF_RESULT_OK)
        result = avifDecoderParse(decoder.get());
    if (result == AVIF_RESULT_OK)
        result = avifDecoderNextImage(decoder.get());
    if (result == AVIF_RESULT_OUT_OF_MEMORY)
        picture.outcome = AvifPicture::kNoMemory;
    if (result != AVIF_RESULT_OK)
        return picture;

    const avifImage* image = decoder->image;
    if (!image || image->width == 0 || image->height == 0 || !ToBgr(image, picture.image))
        return picture;
    if (image->transformFlags & AVIF_TRANSFORM_CLAP) {
        avifCropRect crop{};
        avifDiagnostics diagnostics;
        if (avifCropRectConvertCleanApertureBox(&crop, &image->clap, image->width, image->height,
                                                image->yuvFormat, &diagnostics) &&
            (crop.width != image->width || crop.height != image->height))
            picture.image =
                picture.image(cv::Rect(int(crop.x), int(crop.y), int(crop.width), int(crop.height)))
                    .clone();
    }
    picture.orientation = OrientationOf(image);
    picture.icc = ProfileOf(image);
    picture.outcome = AvifPicture::kDecoded;
    return picture;
}
