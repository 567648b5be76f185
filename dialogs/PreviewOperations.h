#pragma once

// What each mode of the preview dialog runs, in one table: the dialog runs it on its reduced
// copy and the editor on the full image, so a preview and its result cannot differ.

#include "imaging/ImgProcessor.h"

#include <opencv2/core/mat.hpp>

// The values of the dialog's sliders, as its mode reads them.
struct PreviewParams {
    int int1 = 0;
    int int2 = 0;
    double real1 = 0;
    double real2 = 0;
    double real3 = 0;
};

struct PreviewOperation {
    int mode;
    void (*run)(ImgProcessor& processor, const cv::Mat& src, cv::Mat& dst,
                const PreviewParams& params);
    // The editor hands this operation a copy of the image as its destination, which it fills
    // in place, instead of an empty one.
    bool own_destination;
    // It changes each sample by its value alone (on images of some types at least), so the
    // histogram of its result can come from the source's counts.
    bool per_sample = false;
};

// The operation of a preview mode, or nullptr for a mode that has none.
const PreviewOperation* FindPreviewOperation(int mode);
