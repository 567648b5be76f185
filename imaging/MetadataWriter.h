#pragma once

// Puts a picture's metadata into a file that was just encoded, in memory.

#include "metadata/ImageMetadata.h"

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// True for the extensions whose formats carry metadata: JPEG, PNG, WebP and TIFF.
bool CarriesMetadata(const std::string& extension);

// Embeds `metadata` into `file`, the encoded bytes of an upright picture of `size`: the EXIF
// orientation becomes 1, its pixel dimensions `size`, its thumbnail and every preview image (in
// EXIF, the maker notes and XMP) are left out, and the colour
// profile goes in only where it fits the saved samples (ProfileFit.h). Whatever cannot be embedded
// is left out, and named in the result ("" when all went in); `file` then holds what could be.
// Never throws for bad metadata.
std::string EmbedMetadata(std::vector<uchar>& file, const std::string& extension,
                          const ImageMetadata& metadata, cv::Size size, bool gray);

// The metadata made true of a saved, upright picture of `size`, for encoders that take it apart
// rather than files to embed it in: EXIF as EmbedMetadata writes it (none if it cannot be), XMP
// with the same corrections, the colour profile only where it fits the saved samples.
ImageMetadata SavedMetadata(const ImageMetadata& metadata, cv::Size size, bool gray);

// The photo's resolution (XResolution, YResolution, ResolutionUnit of its EXIF) as options of
// OpenCV's TIFF encoder, whose tags the EXIF written afterwards cannot set; none when it has none.
// The encoder takes whole numbers only.
std::vector<int> TiffResolutionOptions(const ImageMetadata& metadata);

// `metadata` without where the picture was taken: the EXIF GPS directory and the maker notes'
// places, XMP's GPS fields, city, state, country and locations, and IPTC's city, sub-location,
// province or state, country, country code and location. The rest stays; a kind that cannot be
// read is left out whole, as it cannot be shown to hold no place.
ImageMetadata WithoutLocation(const ImageMetadata& metadata);
