#pragma once

// How a selection rectangle follows the mouse: drawn from a pixel, resized by one of its eight
// handles, moved, or brought to a ratio. Everything is in full-image pixels; a rectangle's
// edges are pixel boundaries. A ratio is width over height, 0 for none. Every result lies
// inside `bounds` and is at least one pixel each way (`bounds` not empty).

#include <opencv2/core/types.hpp>

namespace platform {

// What a selection is held to: nothing, the picture's own proportions, or a fixed width over
// height; turned to portrait, the ratio's inverse.
struct SelectionRatio {
    double fixed = 0;
    bool picture = false;
    bool portrait = false;
    // Width over height for a picture of `size`, 0 for none.
    double For(cv::Size size) const {
        double r = picture ? (size.height > 0 ? double(size.width) / size.height : 0) : fixed;
        if (r <= 0)
            return 0;
        return portrait ? 1 / r : r;
    }
    bool operator==(const SelectionRatio&) const = default;
};

enum class SelectionPart {
    None,
    Inside,
    Left,
    Top,
    Right,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};

// From `anchor` to `end`, both pixels included; with a ratio the larger of the two spans
// decides and the other follows it.
cv::Rect SpanPixels(cv::Point anchor, cv::Point end, double ratio, cv::Size bounds);

// `start` with the edge or corner `part` dragged to the image point `to`: the opposite edge or
// corner stays. With a ratio an edge handle keeps the other axis centred where it was.
cv::Rect DragSelectionPart(const cv::Rect& start, SelectionPart part, cv::Point2d to, double ratio,
                           cv::Size bounds);

// `start` moved by `delta`, stopped at the picture's edges.
cv::Rect MoveSelection(const cv::Rect& start, cv::Point delta, cv::Size bounds);

// `start` brought to `ratio` about its centre, keeping about its area, and shrunk, still about
// its centre, where it would leave the picture. A ratio of 0 keeps it.
cv::Rect ApplySelectionRatio(const cv::Rect& start, double ratio, cv::Size bounds);

} // namespace platform
