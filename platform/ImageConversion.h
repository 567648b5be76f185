#pragma once

#include <QImage>
#include <opencv2/core/mat.hpp>

namespace platform {

// The one conversion from a picture to a QImage, always a deep copy: 8-bit one channel as
// gray, three channels as blue-green-red, four as blue-green-red-alpha. Any other type
// gives a null QImage.
QImage ToQImage(const cv::Mat& picture);

// The way back, for pictures that Qt decoded: always 8-bit blue-green-red, a deep copy. Alpha
// is dropped and the colour samples kept as they are, composited onto nothing; premultiplied
// samples are first restored. A null image, or no memory for the copy, gives an empty picture.
cv::Mat ToMat(const QImage& image);

} // namespace platform
