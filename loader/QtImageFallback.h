#pragma once

// Qt's image readers, for the pictures that OpenCV has no decoder for (GIF, ICO, TGA and what
// the installed plugins add). Only the loading function calls this.

#include "loader/LoadedImage.h"

#include <QImage>

#include <string>

// Reads the first frame of a file's `bytes` as 8-bit blue-green-red; `path` gives only the
// name's extension, as a hint for formats that carry no signature. An image beyond `limits` is
// refused before it is decoded whenever the reader can tell its size first, and Qt's own
// allocation limit is set to match for the readers that cannot. An icon opens at its largest
// size; a compressed drawing is inflated within bounds before Qt sees it.
LoadedImage ReadWithQt(const std::string& file_bytes, const std::string& path,
                       const ImageLimits& limits);

// A picture that Qt decoded, as 8-bit blue-green-red, a deep copy. Alpha is dropped and the
// colour samples kept as they are, composited onto nothing; premultiplied samples are first
// restored. A null image, or no memory for the copy, gives an empty picture.
cv::Mat QImageToMat(const QImage& image);
