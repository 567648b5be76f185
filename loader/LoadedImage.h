#pragma once

// What every reader of image files shares: the result of a read, the reasons more than one
// reader gives, and the limits on what may be opened.

#include "loader/ImageHeader.h"
#include "metadata/ImageMetadata.h"

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>

struct LoadedImage {
    cv::Mat image;      // empty when loading failed
    std::string reason; // why it failed, as a user reads it; empty on success
    // Beside a good image: what the user should know about it, such as a picture cut short
    // whose missing part was filled in; empty when there is nothing to say.
    std::string warning = {};

    bool ok() const { return !image.empty(); }

    ImageMetadata metadata{}; // a reader that fills none of it may leave it out of its braces
    // How the reader's pixels are stored, as EXIF numbers it (1 to 8), for the loader to turn
    // them upright; 0 when the EXIF in `metadata` tells. Upright (1) once loaded.
    int orientation = 0;
    // The pixels were taken to sRGB through the file's own profile, which then no longer
    // describes them and is left out of `metadata`.
    bool profile_applied = false;
    // The file's bytes, for a whole JPEG whose samples were decoded as stored (none of CMYK),
    // so that it can be turned and cut again without decoding; null for any other picture.
    std::shared_ptr<const std::string> jpeg = {};
    // The orientation the stored pixels were turned upright from (1 to 8).
    int upright_from = 1;
};

inline LoadedImage LoadFailure(std::string reason) {
    return {cv::Mat(), std::move(reason), {}};
}

// Reasons that more than one reader gives.
inline constexpr const char* kNeedsMoreMemory = "it needs more memory than can be had";
inline const std::string kNoMemoryReason =
    std::string("the image is too large to open: ") + kNeedsMoreMemory;
inline constexpr const char* kDamagedReason = "the image data is damaged or incomplete";
// What the user is told of a colour-mapped picture whose pixels name entries its map lacks.
inline constexpr const char* kPastTheMapWarning =
    "some of its pixels name colours past the end of its colour map, so they are shown black";

// What the editor holds per pixel of the largest image it opens: three 8-bit samples, three
// times over: the image, a command's result, and one more copy for the work between them (the
// previous image while a new one is read, Distort's copy, the encoded file while saving).
inline constexpr std::uint64_t kBytesPerPixel = 9;
// The image library's own ceilings. They also keep a pixel count within an int.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 30;
inline constexpr std::uint64_t kMaxSide = std::uint64_t(1) << 20;

struct ImageLimits {
    // What can be had, in bytes: the least of the physical memory and what the address-space
    // and data-size limits leave beside what the program already uses.
    std::uint64_t memory = 0;
    // memory / kBytesPerPixel, at most kMaxPixels.
    std::uint64_t max_pixels = 0;
    // The largest file read into memory: a third of what can be had, one of the three copies,
    // and no more than the largest picture allowed can take.
    std::uint64_t max_file_bytes = 0;
};

// The limits of this process, worked out once, when first asked: when the first file is opened.
const ImageLimits& GetImageLimits();
// Puts other limits in their place, for a process held to less memory than the system knows of.
void SetImageLimits(const ImageLimits& limits);
ImageLimits LimitsFor(std::uint64_t memory);

// Why an image of this size is not opened, as a user reads it, or "" when it may be opened.
std::string SizeRefusal(const ImageDimensions& size, const ImageLimits& limits);
