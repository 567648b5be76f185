#pragma once

// Qt's image readers, for the pictures that OpenCV has no decoder for (GIF, ICO, TGA and what
// the installed plugins add). Only the loading function calls this.

#include "editor/ImageLoader.h"

#include <cstdint>
#include <string>

// Reads the first frame of `path` as 8-bit blue-green-red. An image of more than `max_pixels`
// is refused before it is decoded, whenever the reader can tell its size from the header.
LoadedImage ReadWithQt(const std::string& path, std::uint64_t max_pixels);
