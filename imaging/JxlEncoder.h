#pragma once

// JPEG XL files through libjxl.

#include "metadata/ImageMetadata.h"

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// Whether a file name's extension (".jxl", in any case) asks for JPEG XL.
bool IsJxlExtension(const std::string& extension);

// The whole file for an 8-bit gray or blue-green-red image. `quality` is the Save Option value,
// mapped onto libjxl's distance as cjxl maps its quality (0 counts as 1); 100 is lossless. The
// metadata's colour profile, EXIF and XMP go into the file when given. Throws
// std::runtime_error with a reason a user reads, std::bad_alloc when memory runs out.
std::vector<uchar> EncodeJxl(const cv::Mat& image, int quality, const ImageMetadata& metadata = {});

// The distance libjxl is given for a lossy `quality` from 1 to 99.
float JxlDistanceFor(int quality);
