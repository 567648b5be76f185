#pragma once

// AVIF pictures through libavif and dav1d, which decode AV1 several times faster than libheif
// does. The HEIF reader checks the file's sizes first and reads its EXIF and XMP; this decodes.

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <string>

struct AvifPicture {
    enum Outcome { kDecoded, kNotTaken, kNoMemory } outcome = kNotTaken;
    cv::Mat image;       // 8-bit blue-green-red as stored, cropped by its clean aperture
    int orientation = 1; // its rotation and mirroring, as the EXIF orientation that means them
    std::string icc;     // its profile, or the one its colour code points stand for
};

// Whether the file says it is AVIF (its brands name AV1 images).
bool IsAvif(const std::string& bytes);

// The primary image of an AVIF file. kNotTaken when libavif cannot decode it (an overlay, or a
// damaged file), so that libheif can say why; libavif is told no picture over `max_pixels`.
AvifPicture DecodeAvif(const std::string& bytes, std::uint64_t max_pixels);
