#pragma once

// What a picture carries beside its pixels, as raw bytes, empty when absent.

#include <string>

struct ImageMetadata {
    std::string exif; // the TIFF-structured EXIF block, without the "Exif\0\0" prefix
    std::string xmp;  // the XMP packet
    std::string iptc; // the IPTC-IIM records
    std::string icc;  // the ICC colour profile
};
