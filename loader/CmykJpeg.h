#pragma once

// JPEG files of four components, CMYK or YCCK, as press work and some scanners write them. The
// image library turns their ink samples into screen colours without their profile; here they go
// through it (or the standard CMYK profile), and come out as sRGB.

#include "loader/LoadedImage.h"

#include <optional>
#include <string_view>

// Nothing for a file that is not a four-component JPEG. The picture comes as stored, before any
// orientation tag is applied.
std::optional<LoadedImage> ReadCmykJpeg(std::string_view bytes, const ImageLimits& limits);
