#pragma once

// The remapping tables of a lens, built here rather than by OpenCV's camera module, which
// would bring in a large set of packages for this one call.

#include <opencv2/core.hpp>

// For each pixel of an image of `size` seen through the camera matrix `view`, where to sample
// a picture taken through `camera`, whose lens bends it by `coeffs` (k1, k2, p1, p2: radial,
// then tangential). The model, the types and every sample are those of
// cv::initUndistortRectifyMap(camera, coeffs, no rotation, view, size, type, map1, map2):
// `type` CV_16SC2 gives cv::remap's fixed-point tables (map2 CV_16UC1), CV_32FC1 the x and y
// coordinates. The maps are created as cv::Mat::create does, so views of the right size and
// type are filled in place.
void UndistortMap(const cv::Matx33d& camera, const cv::Vec4d& coeffs, const cv::Matx33d& view,
                  cv::Size size, int type, cv::Mat& map1, cv::Mat& map2);
