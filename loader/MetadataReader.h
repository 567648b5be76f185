#pragma once

// Reads what a picture's file carries beside its pixels.

#include "metadata/ImageMetadata.h"

#include <string>

// The metadata of the file whose contents are `bytes`. Never throws: when the metadata cannot
// be read, damaged or hostile, none of it is kept.
ImageMetadata ReadImageMetadata(const std::string& bytes);
