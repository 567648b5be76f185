#pragma once

// Which colour space the three channels of the current image hold, or that it is gray.
struct ImageMode {
    bool bgr = false;
    bool gray = false;
    bool hsv = false;
    bool ycrcb = false;

    bool operator==(const ImageMode&) const = default;
};
