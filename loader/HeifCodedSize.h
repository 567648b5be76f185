#pragma once

// The size a HEIF file's coded streams give themselves. The decoders go by the stream, whatever
// the image's declared size (its ispe property) says, so both must be checked before decoding.

#include "loader/ImageHeader.h"

#include <string_view>

// The largest width and the largest height that any HEVC sequence parameter set (in an hvcC
// property) or AV1 sequence header (in an av1C property) of the file gives; 0 by 0 when none
// tells. `bytes` is the whole file.
ImageDimensions HeifCodedSize(std::string_view bytes);
