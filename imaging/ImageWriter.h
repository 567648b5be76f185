#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// Writing image files, with the reason when it fails. A save runs in three steps: the image is
// encoded into memory by the encoder its extension names, the finished bytes may be worked on
// further, and only then are they written, whole or not at all.

struct SaveResult {
    bool ok = false;
    // Why nothing was written, when not ok: a phrase that can follow "could not save ...: ",
    // such as "the disk is full".
    std::string reason;
};

// Encodes `image` by the extension of `path` and replaces the file there as WriteFileWhole
// does. `quality` is the JPEG quality for paths ending in ".jpg" or ".JPG" and the PNG
// compression level for ".png" or ".PNG" (clamped to 0..9); other endings give the encoder its
// defaults. 8-bit gray and colour PNGs are encoded by our own encoder (PngEncoder.h), with the
// settings cv::imencode would use; everything else by cv::imencode.
SaveResult WriteImageFile(const cv::Mat& image, const std::string& path, int quality);

// Puts `bytes` at `path` or leaves everything as it was: the bytes go into a new file beside
// the target, reach the disk, and only then does that file take the target's place, with the
// permissions of the file it replaces. A symbolic link is followed and the file it names is
// replaced, not the link. Only a regular file is replaced: a folder, a pipe or a device of that
// name is left alone and the save refused.
SaveResult WriteFileWhole(const std::string& path, const std::vector<uchar>& bytes);
