#pragma once

#include "metadata/ImageMetadata.h"

#include <functional>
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

// What a save carries beside the pixels, and how it is followed.
struct SaveExtras {
    const ImageMetadata* metadata = nullptr; // written where the format has room; none if null
    // Told how far the encoding is, 0 to 1, from any thread; false stops the save, which then
    // writes nothing.
    std::function<bool(double)> progress;
    std::string left_out; // set by the save: the metadata that could not be written
    // A file already at the path is left as it is and the save refused, also when one comes
    // there while the save runs.
    bool keep_existing = false;
};

// The reason a save gives when `keep_existing` found a file in the way.
inline constexpr const char* kFileInTheWay = "a file of that name is already there";

// Whether some encoder writes files of this extension (".png", in any case).
bool CanWriteExtension(const std::string& extension);

// Encodes `image` by the extension of `path` and replaces the file there as WriteFileWhole
// does. `quality` is the JPEG quality for paths ending in ".jpg" or ".JPG" and the PNG
// compression level for ".png" or ".PNG" (clamped to 0..9); other endings give the encoder its
// defaults. 8-bit gray and colour PNGs are encoded by our own encoder (PngEncoder.h), with the
// settings cv::imencode would use; everything else by cv::imencode.
// With `extras`, the metadata goes into the file and the progress is told; a save the progress
// stopped writes nothing.
SaveResult WriteImageFile(const cv::Mat& image, const std::string& path, int quality,
                          SaveExtras* extras = nullptr);

// The bytes WriteImageFile would write, metadata and all. Throws what the encoder throws (a
// std::runtime_error with a reason when no encoder takes the extension), or EncodeStopped
// (PngEncoder.h) when the progress stops it.
std::vector<uchar> EncodeImageFile(const cv::Mat& image, const std::string& path, int quality,
                                   SaveExtras& extras);

// What the Save Option value does for the format `path` names, in words: "JPEG quality 50",
// "PNG compression 9 (strongest)", "WebP quality 50", "HEIC quality 50", "lossless" (100 where
// it means so) or "not used by BMP".
std::string QualityMeaning(const std::string& path, int quality);

// The name of the format `path` names, as the dialog says it ("JPEG", "PNG", "JPEG XL"); empty
// when the name has no extension.
std::string FormatNameFor(const std::string& path);

// Whether the format `path` names has a quality by which its file can be made to fit a size:
// JPEG, WebP, HEIC, AVIF and JPEG XL, in any case of the extension.
bool HasSizeQuality(const std::string& path);

// As EncodeImageFile for a HasSizeQuality path, with `quality` the format's own quality for
// every form of its extension (".jpeg" too), as a save fitted to a size is written.
std::vector<uchar> EncodeImageFileAtQuality(const cv::Mat& image, const std::string& path,
                                            int quality, SaveExtras& extras);

// Puts `bytes` at `path` or leaves everything as it was: the bytes go into a new file in the
// target's folder, with no name where the file system allows it, reach the disk, and only then
// does that file take the target's place, with the permissions of the file it replaces. A file
// that a save cut short left beside the target under its temporary name goes at the next save. A
// symbolic link is followed and the file it names is replaced, not the link. Only a regular file is
// replaced: a folder, a pipe or a device of that name is left alone and the save refused. With
// `keep_existing`, nothing is replaced: the save is refused with kFileInTheWay when anything has
// that name by the time the file is whole.
SaveResult WriteFileWhole(const std::string& path, const std::vector<uchar>& bytes,
                          bool keep_existing = false);
