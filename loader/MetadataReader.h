#pragma once

// Reads what a picture's file carries beside its pixels.

#include "loader/ImageMetadata.h"

#include <string>

// The metadata of the file whose contents are `bytes`. Never throws: metadata that cannot be
// read, damaged or hostile, is left out, each kind on its own.
ImageMetadata ReadImageMetadata(const std::string& bytes);
