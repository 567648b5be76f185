#pragma once

// Seeds for the colour paths: CMYK and YCCK JPEG (with and without Adobe's marker and a
// profile), CMYK TIFF with a profile, HEIF with colour code points of every kind, and bare ICC
// profiles, which the fuzzer also hands to the profile readers as they are.

#include "fuzz/ModernSeeds.h"

void ColourFiles(const SeedWriter& write);
