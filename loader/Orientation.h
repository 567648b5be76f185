#pragma once

// The one place where a picture is turned upright. Every reader hands over its pixels as they are
// stored, with the file's orientation; the loader turns them here, once, so what is shown, what
// is saved and the orientation written beside it (1) always agree.

#include <opencv2/core/mat.hpp>
#include <string_view>

// The orientation (1 to 8, as EXIF numbers them) that IFD0 of a TIFF-structured EXIF block
// gives, or 1 when it gives none, or none that can be read.
int ExifOrientation(std::string_view tiff);

// Turns `image`, stored as `orientation` says (1 to 8; anything else leaves it as it is), upright.
// The work is shared out over the cores.
void TurnUpright(cv::Mat& image, int orientation);
