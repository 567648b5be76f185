#pragma once

// A save made to fit a file size: the highest quality whose file fits, found by bisection on the
// real encoder, and the picture scaled down in steps of a tenth where even the lowest quality
// does not fit.

#include "metadata/ImageMetadata.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// Below this a photo shows its blocks; the picture is made smaller rather than worse.
inline constexpr int kLowestFitQuality = 20;

struct FittedFile {
    bool fits = false;
    int quality = 0;   // the format's quality the file was made with
    int percent = 100; // the saved picture's width and height in percent of the picture's
    cv::Size size;     // the saved picture's size in pixels
    // The whole file, metadata and all: what the save writes. When it does not fit even at
    // 10 % and the lowest quality, the file made there, to say by how much.
    std::vector<uchar> bytes;
    std::string left_out; // the metadata the file could not hold, as SaveExtras::left_out
};

// What was just tried, told as the search goes on.
using FitTried = std::function<void(int percent, int quality, std::uint64_t bytes)>;

// The file for `image` saved at `path` (a HasSizeQuality path, ImageWriter.h) with `metadata`
// (none if null) at no more than `limit` bytes: at the highest quality from kLowestFitQuality to
// 100 that fits, at the picture's size if any quality does, else at the largest of 90 %, 80 %,
// ... 10 % of it where one does. The same arguments give the same bytes. `stale`, asked between
// encodes and within JPEG's, stops the search early: it then throws EncodeStopped (PngEncoder.h).
// Throws what EncodeImageFileAtQuality throws.
FittedFile FitFileSize(const cv::Mat& image, const std::string& path, std::uint64_t limit,
                       const ImageMetadata* metadata, const std::function<bool()>& stale = {},
                       const FitTried& tried = {});

// The picture as it is saved at `percent` of its size.
cv::Mat ScaledForFit(const cv::Mat& image, int percent);
