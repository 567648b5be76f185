#pragma once

// The size an image file claims in its header, read without decoding anything, so that an image
// too large for this machine is refused before any memory is taken for it.

#include <cstdint>
#include <optional>
#include <string_view>

struct ImageDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // What the decoder holds per pixel beside the 8-bit picture, for a format decoded whole into
    // wider samples first: 32-bit floats for Radiance HDR, 32-bit integers for JPEG 2000.
    std::uint32_t decoding_bytes_per_pixel = 0;
    // The decoder's own ceiling on a side, where it is below Tarvio's, and the format it reads.
    std::uint32_t reader_max_side = 0;
    const char* format = nullptr;
};

// For PNG, JPEG, BMP, WebP, TIFF, the portable any-maps (PBM, PGM, PPM, PFM), Sun raster,
// Radiance HDR, JPEG 2000 and OpenEXR, the width and height the header gives; nothing for other
// formats, or when the header is cut short or makes no sense. `bytes` is the whole file.
std::optional<ImageDimensions> ReadImageDimensions(std::string_view bytes);
