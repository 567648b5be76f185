#pragma once

// The one way the editor reads an image file: always as 8-bit blue-green-red, upright by the
// file's orientation tag. No window is involved.

#include "loader/LoadedImage.h"

#include <cstdint>
#include <string>

// Never throws for a bad, missing or hostile file; the reason says what went wrong. Only a
// regular file is read, once, into memory, and the pixels come from those bytes alone.
// `held` is memory the caller keeps beside the image, taken off what can be had.
LoadedImage LoadImageFile(const std::string& path, std::uint64_t held = 0);
