#pragma once

#include <QImage>
#include <opencv2/core/mat.hpp>

namespace platform {

// The one conversion from a picture to a QImage, always a deep copy: 8-bit one channel as
// gray, three channels as blue-green-red, four as blue-green-red-alpha. Any other type
// gives a null QImage.
QImage ToQImage(const cv::Mat& picture);

} // namespace platform
