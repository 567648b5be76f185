#pragma once

// Colour-mapped pictures whose map is shorter than their indices can reach: BMP, PNG, GIF, Sun
// raster, and the BMP pictures of an icon or cursor. What a decoder shows for an index past the map
// is its own invention (Qt's GIF reader shows white), so such a file is decoded with its map made
// whole, once filled with black and once with white: the pixels that differ name colours the file
// lacks, and are shown black.

#include <cstdint>
#include <string>
#include <string_view>

// A copy of `bytes` with its map made as long as its indices can reach, the new entries gray
// `fill`; "" when the file is none of these kinds, its map is whole already, or its layout is
// not understood (the decoders then judge it as it stands).
std::string WithWholeColourMap(std::string_view bytes, std::uint8_t fill);
