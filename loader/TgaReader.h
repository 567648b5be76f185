#pragma once

// TGA through stb_image, which reads every kind in use: run-length encoded, colour-mapped,
// 15- and 16-bit, gray, with or without the version 2 footer. Qt's reader takes only
// uncompressed files with that footer.

#include "loader/LoadedImage.h"

#include <optional>
#include <string>
#include <string_view>

// A TGA has no signature: its name's extension chooses this reader, and then the header must
// make sense to it. Nothing for a file that is not TGA by both.
std::optional<LoadedImage> ReadTga(std::string_view bytes, const std::string& path,
                                   const ImageLimits& limits);
