#pragma once

// The size a HEIF file's coded streams give themselves. The decoders go by the stream, whatever
// the image's declared size (its ispe property) says, so both must be checked before decoding.

#include "loader/ImageHeader.h"

#include <string_view>

struct HeifCodedSizes {
    // The largest width and the largest height that any HEVC sequence parameter set or AV1
    // sequence header (in an hvcC or av1C property, or in an item's data) or grid gives; a grid
    // by its canvas and by what its tiles cover together. 0 by 0 when none tells.
    ImageDimensions largest;
    bool av1_untold = false;     // an AV1 item has no sequence header to be found
    bool hevc_untold = false;    // an HEVC item's data cannot be read
    bool grid_untold = false;    // a grid item's data cannot be read
    bool overlay_untold = false; // an overlay item's data cannot be read
    bool cut_short = false;      // either, for the file ends before that item's data does
};

// `bytes` is the whole file.
HeifCodedSizes HeifCodedSize(std::string_view bytes);
