#pragma once

// The picture window of a named display window. It shows a picture from its frame's top-left
// corner at its own size, cut off at the frame's edges. Given the full image the picture was
// made from, it scales the picture down to fit the frame instead, and zooms and pans over the
// full image, converting only what is visible.

#include "platform/DisplayWindows.h"
#include "platform/SelectionGeometry.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <functional>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <vector>

class QPainter;

namespace platform {

class ZoomView : public QAbstractScrollArea {
public:
    explicit ZoomView(QWidget* parent);

    // A picture alone, which does not zoom.
    void setPicture(QImage picture);
    // `fitted` at the fit, `full` (shared) at every other zoom. The zoom and the centre stay
    // when `full` has the size of the image shown before.
    // `colours`, when given, converts each region of `full` shown (8-bit blue-green-red) for the
    // screen; the fitted picture comes converted already.
    void setPicture(QImage fitted, cv::Mat full, std::function<void(cv::Mat&)> colours = {});
    const QImage& picture() const { return m_picture; }

    void zoom(Zoom command);
    // Device pixels per pixel of the full image; 0 without one.
    double zoomFactor() const;
    bool fitted() const { return m_fit || m_full.empty(); }

    // In full-image pixels; empty for none.
    const cv::Rect& selection() const { return m_selection; }
    void setSelection(const cv::Rect& selection);
    void setSelectionCallback(std::function<void()> changed) {
        m_selection_changed = std::move(changed);
    }
    // A grid of even lines over the picture, as a guide to what is level; off at first.
    void setGrid(bool on);
    bool grid() const { return m_grid; }
    // While set, a left-button drag over a picture alone draws a line, and its ends in the
    // picture's pixels are handed over when the button is let go.
    using LineDrawn = std::function<void(QPointF from, QPointF to)>;
    void setLineCallback(LineDrawn drawn);
    // What drawing and resizing the selection keep.
    void setSelectionRatio(const SelectionRatio& ratio) { m_ratio = ratio; }
    // Width over height for the picture shown, 0 for none.
    double selectionRatio() const;
    // The selection's size and place in image pixels while the mouse draws, moves or resizes
    // it ("1372 x 1682 at 10, 20"); empty at other times.
    QString selectionLabel() const;
    // The handle or inside of the selection under `view_point` (logical, in the view).
    SelectionPart SelectionPartAt(QPointF view_point) const;
    // `changed` runs after every change of the zoom, the fit included.
    void setZoomCallback(std::function<void()> changed) { m_zoom_changed = std::move(changed); }
    // At the fit, the full image is scaled to the room, up to its own size, rather than the
    // fitted picture only ever scaled down: for a room larger than the fitted picture.
    void setFitFromFull(bool from_full);

    // The next left click on the picture picks its full-image pixel instead of selecting:
    // `picked` gets the pixel, once; empty when cancelled by Escape or by another pick.
    void pickNextClick(std::function<void(std::optional<cv::Point>)> picked);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The room the frame gives, in logical pixels; unlimited outside a frame.
    QSize Room() const;
    // The fitted picture's size on screen, in logical pixels.
    QSize FittedSize() const;
    double FitZoom() const;
    // Sizes the window, its scroll bars and their ranges for the current zoom.
    void Relayout();
    // Zooms to `zoom`, putting `image_point` (in full-image pixels) under `anchor` (logical,
    // in the view), or at the view's centre when `anchor` is negative.
    void ZoomTo(double zoom, QPointF image_point, QPointF anchor);
    QPointF ImagePointAt(QPointF view_point) const;
    QPointF CentreImagePoint() const;
    bool Scrollable() const;
    void Render(QPoint offset, cv::Mat& target);
    void UpdateCursor();
    // The full-image pixel under `view_point`, clamped to the image.
    cv::Point PixelAt(QPointF view_point) const;
    // `image_rect` (full-image pixels) in logical view coordinates.
    QRectF ViewRectOf(const cv::Rect& image_rect) const;
    void PaintSelection(QPainter& painter) const;
    void SetSelectionFromDrag(QPointF to);
    void PaintSelectionLabel(QPainter& painter) const;
    void PaintGrid(QPainter& painter, const QRect& over) const;
    void UpdateHoverCursor(QPointF view_point);

    QImage m_picture;
    QImage m_fit_scaled;     // m_picture scaled down to the frame, when it is larger
    bool m_fit_stale = true; // m_fit_scaled is of an earlier picture: its pixels are kept for reuse
    cv::Mat m_fit_scratch;   // the scaled picture before its conversion for the screen
    cv::Mat m_full;
    bool m_fit = true;
    double m_zoom = 1;
    QSize m_content; // the full image at the zoom, in device pixels
    QImage m_canvas;
    cv::Mat m_scratch, m_scaled, m_converted;
    std::function<void(cv::Mat&)> m_colours;
    std::vector<int> m_columns, m_rows;
    bool m_space = false;
    bool m_dragging = false;
    QPointF m_drag_from;
    int m_wheel_rest = 0;
    QWidget* m_watched = nullptr;
    cv::Rect m_selection;
    std::function<void()> m_selection_changed;
    std::function<void()> m_zoom_changed;
    bool m_fit_from_full = false;
    // Runs m_zoom_changed when the zoom or the fit differs from what it last told.
    void TellZoom();
    double m_told_zoom = -1;
    bool m_told_fit = true;
    bool m_selecting = false;
    bool m_selection_dragged = false; // the press moved far enough to be a drag
    QPointF m_select_from;            // where the press was, in the view
    cv::Point m_select_anchor;        // the pixel under it
    SelectionRatio m_ratio;
    bool m_grid = false;
    LineDrawn m_line_drawn;
    bool m_drawing_line = false;
    QPointF m_line_from, m_line_to; // in the view

    // A handle or the inside, held since the press, and the selection and point it started at.
    SelectionPart m_edit_part = SelectionPart::None;
    cv::Rect m_edit_start;
    QPointF m_edit_from; // in full-image pixels
    SelectionPart m_hover = SelectionPart::None;
    std::function<void(std::optional<cv::Point>)> m_pick;
};

} // namespace platform
