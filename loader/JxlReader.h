#pragma once

// JPEG XL files through libjxl. Only the loading function calls this.

#include "loader/LoadedImage.h"

#include <string>
#include <string_view>

// Whether the bytes begin as a JPEG XL code stream or container does.
bool IsJxl(std::string_view bytes);

// The first frame of a JPEG XL file's `bytes` as 8-bit blue-green-red, upright by its
// orientation, with its colour profile, EXIF and XMP. Its size is checked against `limits`
// before anything is decoded.
LoadedImage ReadJxl(const std::string& bytes, const ImageLimits& limits);
