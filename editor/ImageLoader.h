#pragma once

// The one way the editor reads an image file: always as 8-bit blue-green-red, upright by the
// file's orientation tag. No window is involved, so tests and fuzzers can call it directly.

#include <opencv2/core/mat.hpp>
#include <string>

struct LoadedImage {
    cv::Mat image;      // empty when loading failed
    std::string reason; // why it failed, as a user reads it; empty on success

    bool ok() const { return !image.empty(); }
};

// Never throws for a bad, missing or hostile file; the reason says what went wrong.
LoadedImage LoadImageFile(const std::string& path);
