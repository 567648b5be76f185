#pragma once

// TIFF through libtiff itself: its own conversion to colour for everything it knows (palettes,
// CMYK, YCbCr, Lab, bilevel, 16-bit, the orientation tag), with unassociated alpha left as
// stored; floating-point and 16-bit CMYK samples converted here. The image library's reader
// premultiplies unassociated alpha and refuses those samples.

#include "loader/LoadedImage.h"

#include <optional>
#include <string_view>

// The first page of a TIFF file; nothing for a file that is not TIFF.
std::optional<LoadedImage> ReadTiff(std::string_view bytes, const ImageLimits& limits);
