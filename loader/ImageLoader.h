#pragma once

// The one way the editor reads an image file: always as 8-bit blue-green-red, upright by the
// file's orientation tag. No window is involved.

#include "loader/LoadedImage.h"

#include <cstdint>
#include <string>
#include <string_view>

// Never throws for a bad, missing or hostile file; the reason says what went wrong. Only a
// regular file is read, once, into memory, and the pixels come from those bytes alone.
// `held` is memory the caller keeps beside the image, taken off what can be had.
LoadedImage LoadImageFile(const std::string& path, std::uint64_t held = 0);

// The same for a file's bytes held in memory, such as a picture on the clipboard: nothing is
// written anywhere. `type` is the format the bytes are said to be in ("png", "tga"), a hint for
// the formats without a signature; anything but a short run of letters and digits is ignored.
LoadedImage LoadImageBytes(std::string bytes, std::string_view type, std::uint64_t held = 0);
