#pragma once

// HEIF files through libheif: HEIC (HEVC inside) and AVIF (AV1 inside).

#include "metadata/ImageMetadata.h"

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

enum class HeifCodec { Hevc, Av1 };

// The codec a file name's extension (".heic", ".heif", ".avif", in any case) asks for.
std::optional<HeifCodec> HeifCodecFor(const std::string& extension);

// The whole file for an 8-bit gray or blue-green-red image. `quality` is the Save Option value:
// 1 to 99 is the encoder's own quality scale, 0 counts as 1, and 100 is lossless. The metadata's
// colour profile, EXIF and XMP go into the file when given. Throws std::runtime_error with a
// reason a user reads (no encoder for the codec here, an image it does not take, a failed
// encode), std::bad_alloc when memory runs out.
std::vector<uchar> EncodeHeif(const cv::Mat& image, HeifCodec codec, int quality,
                              const ImageMetadata& metadata = {});
