#pragma once

// How large a file a save would write, worked out without writing it.

#include "imaging/ImgProcessor.h"

#include <cstdint>
#include <functional>
#include <string>

// The size in bytes of the file SaveImage would write for these arguments: exact for a picture
// of up to a megapixel (four for lossy WebP); for a larger one, bands of rows from all over it are
// encoded and the size scaled up (small tiles instead for lossless WebP, whose encoder is slow).
// 0 when nothing would be written. `stale`, asked between the steps, stops the work early (the
// result is then 0). Throws as EncodeImage does.
std::uint64_t EstimateFileSize(const cv::Mat& image, const std::string& path, int quality,
                               const ImageMetadata* metadata,
                               const std::function<bool()>& stale = {});

// The same for EncodeImageFileAtQuality (ImageWriter.h): `quality` is the format's own.
std::uint64_t EstimateSizeAtQuality(const cv::Mat& image, const std::string& path, int quality,
                                    const ImageMetadata* metadata,
                                    const std::function<bool()>& stale = {});
