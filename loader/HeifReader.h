#pragma once

// HEIF files through libheif: HEIC (HEVC inside) and AVIF (AV1 inside). Only the loading
// function calls this.

#include "loader/LoadedImage.h"

#include <string>
#include <string_view>

// Whether the file says it is HEIF: its first box names a brand of the family.
bool IsHeif(std::string_view bytes);

// The primary image of a HEIF file's `bytes` as 8-bit blue-green-red, turned and mirrored as the
// file says, with its colour profile, EXIF and XMP. Its size is checked against `limits` before
// anything is decoded.
LoadedImage ReadHeif(const std::string& bytes, const ImageLimits& limits);
