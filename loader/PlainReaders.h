#pragma once

// Readers of our own for plain, uncompressed formats that the image library reads wrongly or
// refuses: PAM (its colours come out swapped or scrambled), BMP with colour masks (the masks are
// ignored) and Sun raster stored red first (refused). Each takes the whole file and gives nothing
// for a file that is not its kind, so that the next reader may try it.

#include "loader/LoadedImage.h"

#include <optional>
#include <string_view>

std::optional<LoadedImage> ReadPam(std::string_view bytes, const ImageLimits& limits);
std::optional<LoadedImage> ReadMaskedBmp(std::string_view bytes, const ImageLimits& limits);
std::optional<LoadedImage> ReadRgbSunRaster(std::string_view bytes, const ImageLimits& limits);
