#include "platform/SelectionGeometry.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

int Round(double v) {
    return int(std::lround(v));
}

// The rectangle from the fixed corner `fixed` (a pixel boundary) towards `to`, each side at
// least one pixel and at most what the picture leaves on that side; with a ratio the larger
// span decides, then both shrink together to fit.
cv::Rect FromCorner(cv::Point fixed, cv::Point2d to, double ratio, cv::Size bounds) {
    const int sx = to.x >= fixed.x ? 1 : -1;
    const int sy = to.y >= fixed.y ? 1 : -1;
    const double room_x = sx > 0 ? bounds.width - fixed.x : fixed.x;
    const double room_y = sy > 0 ? bounds.height - fixed.y : fixed.y;
    double w = std::min(std::abs(to.x - fixed.x), room_x);
    double h = std::min(std::abs(to.y - fixed.y), room_y);
    int iw, ih;
    if (ratio > 0) {
        w = std::max(w, h * ratio);
        w = std::min({w, room_x, room_y * ratio});
        iw = std::clamp(Round(w), 1, std::max(1, int(room_x)));
        ih = std::clamp(Round(iw / ratio), 1, std::max(1, int(room_y)));
    } else {
        iw = std::max(1, Round(w));
        ih = std::max(1, Round(h));
    }
    const int x = sx > 0 ? fixed.x : fixed.x - iw;
    const int y = sy > 0 ? fixed.y : fixed.y - ih;
    return cv::Rect(x, y, iw, ih) & cv::Rect(0, 0, bounds.width, bounds.height);
}

// One axis of an edge drag: the span from the fixed boundary to `to`, at least one pixel.
void Span(int fixed, double to, int limit, int& lo, int& len) {
    const int moved = std::clamp(Round(to), 0, limit);
    if (moved >= fixed) {
        lo = fixed;
        len = std::max(1, moved - fixed);
        if (lo + len > limit)
            lo = limit - len;
    } else {
        len = std::max(1, fixed - moved);
        lo = fixed - len;
    }
}

// A span of `len` centred on `centre`, as long as it fits about it, inside [0, limit).
void Centred(double centre, double len, int limit, int& lo, int& out_len) {
    const double room = 2 * std::min(centre, limit - centre);
    out_len = std::clamp(Round(std::min(len, room)), 1, limit);
    lo = std::clamp(Round(centre - out_len / 2.0), 0, limit - out_len);
}

} // namespace

cv::Rect SpanPixels(cv::Point anchor, cv::Point end, double ratio, cv::Size bounds) {
    // The anchor pixel's corner that faces away from the drag stays; the end pixel is included.
    const cv::Point fixed(end.x >= anchor.x ? anchor.x : anchor.x + 1,
                          end.y >= anchor.y ? anchor.y : anchor.y + 1);
    const cv::Point2d to(end.x >= anchor.x ? end.x + 1 : end.x,
                         end.y >= anchor.y ? end.y + 1 : end.y);
    return FromCorner(fixed, to, ratio, bounds);
}

cv::Rect DragSelectionPart(const cv::Rect& start, SelectionPart part, cv::Point2d to, double ratio,
                           cv::Size bounds) {
    const int left = start.x, top = start.y, right = start.x + start.width,
              bottom = start.y + start.height;
    switch (part) {
    case SelectionPart::TopLeft:
        return FromCorner({right, bottom}, to, ratio, bounds);
    case SelectionPart::TopRight:
        return FromCorner({left, bottom}, to, ratio, bounds);
    case SelectionPart::BottomLeft:
        return FromCorner({right, top}, to, ratio, bounds);
    case SelectionPart::BottomRight:
        return FromCorner({left, top}, to, ratio, bounds);
    case SelectionPart::Left:
    case SelectionPart::Right: {
        cv::Rect r = start;
        Span(part == SelectionPart::Left ? right : left, to.x, bounds.width, r.x, r.width);
        if (ratio > 0) {
            // The height follows; if it cannot, the width gives way.
            Centred(top + start.height / 2.0, r.width / ratio, bounds.height, r.y, r.height);
            const int w = std::max(1, Round(r.height * ratio));
            if (w < r.width) {
                if (part == SelectionPart::Left)
                    r.x += r.width - w;
                r.width = w;
            }
        }
        return r;
    }
    case SelectionPart::Top:
    case SelectionPart::Bottom: {
        cv::Rect r = start;
        Span(part == SelectionPart::Top ? bottom : top, to.y, bounds.height, r.y, r.height);
        if (ratio > 0) {
            Centred(left + start.width / 2.0, r.height * ratio, bounds.width, r.x, r.width);
            const int h = std::max(1, Round(r.width / ratio));
            if (h < r.height) {
                if (part == SelectionPart::Top)
                    r.y += r.height - h;
                r.height = h;
            }
        }
        return r;
    }
    default:
        return start;
    }
}

cv::Rect MoveSelection(const cv::Rect& start, cv::Point delta, cv::Size bounds) {
    cv::Rect r = start;
    r.x = std::clamp(start.x + delta.x, 0, std::max(0, bounds.width - start.width));
    r.y = std::clamp(start.y + delta.y, 0, std::max(0, bounds.height - start.height));
    return r & cv::Rect(0, 0, bounds.width, bounds.height);
}

cv::Rect ApplySelectionRatio(const cv::Rect& start, double ratio, cv::Size bounds) {
    if (ratio <= 0 || start.empty())
        return start;
    const double cx = start.x + start.width / 2.0, cy = start.y + start.height / 2.0;
    double w = std::sqrt(double(start.area()) * ratio);
    double h = w / ratio;
    // Shrunk together so that it fits about the same centre.
    const double room_w = 2 * std::min(cx, bounds.width - cx);
    const double room_h = 2 * std::min(cy, bounds.height - cy);
    const double shrink = std::min({1.0, room_w / w, room_h / h});
    w *= shrink;
    h *= shrink;
    const int iw = std::clamp(Round(w), 1, bounds.width);
    const int ih = std::clamp(Round(iw / ratio), 1, bounds.height);
    const int x = std::clamp(Round(cx - iw / 2.0), 0, bounds.width - iw);
    const int y = std::clamp(Round(cy - ih / 2.0), 0, bounds.height - ih);
    return {x, y, iw, ih};
}

} // namespace platform
