#pragma once

// Qt's image readers, for the pictures that OpenCV has no decoder for (GIF, ICO, TGA and what
// the installed plugins add). Only the loading function calls this.

#include "editor/ImageLoader.h"

#include <string>

// Reads the first frame of a file's `bytes` as 8-bit blue-green-red; `path` gives only the
// name's extension, as a hint for formats that carry no signature. An image beyond `limits` is
// refused before it is decoded whenever the reader can tell its size first, and Qt's own
// allocation limit is set to match for the readers that cannot.
LoadedImage ReadWithQt(const std::string& bytes, const std::string& path,
                       const ImageLimits& limits);
