#pragma once

#include <QImage>
#include <opencv2/core/mat.hpp>

namespace platform {

// The one conversion from a picture to a QImage, always a deep copy: 8-bit one channel as
// gray, three channels as blue-green-red, four as blue-green-red-alpha. Any other type
// gives a null QImage.
QImage ToQImage(const cv::Mat& picture);
// The same QImage over `picture`'s own pixels, which it keeps alive: no copy. The image is
// read-only (writing through it would copy first), and `picture` must not be written into
// while it is shown.
QImage SharedQImage(cv::Mat picture);

// The same conversion for painting, into pixels that are drawn without a further conversion:
// `picture` (as above) is written into `target`, four channels laid out as QImage's RGB32, of
// the same size. Returns false, writing nothing, for a type ToQImage does not take.
bool ToScreenPixels(const cv::Mat& picture, cv::Mat& target);

// A view of the pixels of an image of a format that ToQImage makes, or of RGB32 (as four
// channels); no copy. Empty for any other format.
cv::Mat PixelsOf(QImage& image);
// The same view for reading only: it never detaches a shared image, so it copies nothing.
cv::Mat PixelsOf(const QImage& image);

} // namespace platform
