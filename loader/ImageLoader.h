#pragma once

// The one way the editor reads an image file: always as 8-bit blue-green-red, upright by the
// file's orientation tag. No window is involved.

#include "loader/LoadedImage.h"

#include <string>

// Never throws for a bad, missing or hostile file; the reason says what went wrong. Only a
// regular file is read, once, into memory, and the pixels come from those bytes alone.
LoadedImage LoadImageFile(const std::string& path);
