/*
 * Shows a picture fitted to its parent frame or zoomed with scroll bars, and lets the mouse scroll
 * it, select a rectangle, pick a pixel or draw a line. Without a full image (m_full) there is just
 * the fitted picture; zooming, selecting and picking need the full one. Changes of picture, zoom
 * or frame size go through Relayout, which sizes the widget and its scroll bars, and paintEvent
 * then draws from that state. Mouse positions are converted to image coordinates by ImagePointAt,
 * and ViewRectOf goes the other way.
 */
#include "platform/ZoomView.h"

#include "platform/ImageConversion.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <utility>

namespace platform {

namespace {

// The zoom series: 100 % is one of them, and every step above it is a whole number, so that
// pixels show as squares of one size.
constexpr double kSteps[] = {1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3,
                             1.0 / 2,  2.0 / 3,  1,       2,       3,       4,
                             6,        8,        12,      16};
// Equal to the last entry of kSteps, so that ZoomTo does not cut off the top step.
constexpr double kMaxZoom = 16;
// Zooms this close count as the same; floors and ceilings of scaled coordinates allow for it.
constexpr double kEpsilon = 1e-7;

// The tolerance is relative to the larger value, so it means the same at 1/16 as at 16. Two zeros
// count as the same, which TellZoom meets when there is no full image.
bool Same(double a, double b) {
    return std::abs(a - b) <= kEpsilon * std::max(a, b);
}

// A product such as 2.99999999, meant to be 3, gives 3 here and not 2. Ceil does the same from the
// other side: 3.00000001 gives 3.
int Floor(double v) {
    return int(std::floor(v + kEpsilon));
}

int Ceil(double v) {
    return int(std::ceil(v - kEpsilon));
}

// `picture` smoothly scaled down to `size` into `scaled`, in pixels that paint without a
// conversion. The buffers of the last picture are written over where they fit: fresh ones cost
// more in page faults than the scaling. `scaled` is left null if there is no memory for it:
// showing a picture must not fail once the caller has changed its state.
void ScaleDown(const QImage& picture, QSize size, QImage& scaled, cv::Mat& scratch) {
    try {
        // A buffer is used again if size and format fit and no other QImage shares it; writing
        // into a shared one would change the other image as well.
        if (scaled.size() != size || scaled.format() != QImage::Format_RGB32 ||
            !scaled.isDetached())
            scaled = QImage(size, QImage::Format_RGB32);
        const cv::Mat source = PixelsOf(picture);
        cv::Mat target = PixelsOf(scaled);
        if (source.empty() || target.empty()) {
            scaled = QImage();
            return;
        }
        // Down to half size bilinear reads every pixel; beyond it only averaging areas does.
        const bool near =
            2 * size.width() >= picture.width() && 2 * size.height() >= picture.height();
        // From 4000 x 3000, a target of 2000 x 1500 is still scaled bilinearly, while one of 1999
        // x 1499 is averaged by area.
        cv::resize(source, scratch, target.size(), 0, 0, near ? cv::INTER_LINEAR : cv::INTER_AREA);
        ToScreenPixels(scratch, target);
    } catch (const std::exception&) {
        scaled = QImage();
    }
}

// `full` (8-bit, 1 or 3 channels) scaled to `size` into `scaled`, its colours converted by
// `colours` where given; left null if there is no memory for it.
void ScaleFull(const cv::Mat& full, QSize size, const std::function<void(cv::Mat&)>& colours,
               QImage& scaled, cv::Mat& scratch) {
    try {
        if (scaled.size() != size || scaled.format() != QImage::Format_RGB32 ||
            !scaled.isDetached())
            scaled = QImage(size, QImage::Format_RGB32);
        cv::Mat target = PixelsOf(scaled);
        if (target.empty()) {
            scaled = QImage();
            return;
        }
        // INTER_AREA is meant for shrinking; when enlarging it comes out blocky, so bilinear takes
        // over from equal width on.
        const bool up = size.width() >= full.cols;
        cv::resize(full, scratch, target.size(), 0, 0, up ? cv::INTER_LINEAR : cv::INTER_AREA);
        // Colours are converted after scaling, which when shrinking means far fewer pixels to
        // convert. Grey pictures, with one channel, skip the conversion.
        if (colours && scratch.channels() == 3)
            colours(scratch);
        if (!ToScreenPixels(scratch, target))
            scaled = QImage();
    } catch (const std::exception&) {
        scaled = QImage();
    }
}

} // namespace

// WA_OpaquePaintEvent tells Qt not to clear the viewport before painting, so paintEvent has to
// cover all of it itself. Mouse tracking delivers moves without a button held, which
// UpdateHoverCursor depends on.
ZoomView::ZoomView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The cursor shows which handle of the selection is under it.
    viewport()->setMouseTracking(true);
}

// Shows a picture alone, without a full image, so zooming and selecting are off. The selection is
// cleared last, because setSelection may call back into the owner, who then finds the view in its
// new state.
void ZoomView::setPicture(QImage picture) {
    m_picture = std::move(picture);
    m_fit_stale = true;
    m_full.release();
    m_fit = true;
    m_dragging = false;
    m_selecting = false;
    m_edit_part = SelectionPart::None;
    setFocusPolicy(Qt::NoFocus);
    Relayout();
    viewport()->update();
    setSelection({});
}

// Shows a picture backed by its full image. If the new full image has the size of the old one,
// zoom, scroll position and selection are kept, so an edited version of the picture appears in the
// same place; otherwise the view goes back to the fit.
void ZoomView::setPicture(QImage fitted, cv::Mat full, std::function<void(cv::Mat&)> colours) {
    // Has to be worked out before m_full is replaced below.
    const bool same_size = !m_full.empty() && full.size() == m_full.size();
    m_picture = std::move(fitted);
    m_fit_stale = true;
    m_full = std::move(full);
    m_colours = std::move(colours);
    if (!same_size) {
        m_fit = true;
        m_selecting = false;
        m_edit_part = SelectionPart::None;
    }
    // Clicked, it takes the keyboard, so that Space can be held to drag.
    setFocusPolicy(m_full.empty() ? Qt::NoFocus : Qt::ClickFocus);
    Relayout();
    viewport()->update();
    if (!same_size)
        setSelection({});
}

// The one place that changes m_selection. The rectangle is cut to the image, and anything empty
// becomes the same cv::Rect(), so clearing twice calls back once. The new value is stored before
// the callback, which can therefore read it.
void ZoomView::setSelection(const cv::Rect& selection) {
    const cv::Rect clamped =
        m_full.empty() ? cv::Rect() : (selection & cv::Rect(0, 0, m_full.cols, m_full.rows));
    const cv::Rect next = clamped.empty() ? cv::Rect() : clamped;
    if (next == m_selection)
        return;
    m_selection = next;
    viewport()->update();
    if (m_selection_changed)
        m_selection_changed();
}

// Points outside the image give its nearest edge pixel, so a drag may leave the view. The full
// image must not be empty: std::clamp needs its upper bound, cols - 1, to be no less than 0.
cv::Point ZoomView::PixelAt(QPointF view_point) const {
    const QPointF p = ImagePointAt(view_point);
    return {std::clamp(int(std::floor(p.x())), 0, m_full.cols - 1),
            std::clamp(int(std::floor(p.y())), 0, m_full.rows - 1)};
}

// The inverse of ImagePointAt, giving logical view pixels. With zoom 0.5, scroll offset 100 and a
// device pixel ratio of 2, image column 400 lies at (400 * 0.5 - 100) / 2 = 50.
QRectF ZoomView::ViewRectOf(const cv::Rect& r) const {
    const double dpr = devicePixelRatioF();
    const double z = zoomFactor();
    // Relayout leaves the scroll bars' values alone when it returns to the fit, so they must not
    // count here.
    const QPointF offset =
        fitted() ? QPointF()
                 : QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QPointF from = (QPointF(r.x, r.y) * z - offset) / dpr;
    const QPointF to = (QPointF(r.x + r.width, r.y + r.height) * z - offset) / dpr;
    return {from, to};
}

void ZoomView::SetSelectionFromDrag(QPointF to) {
    const cv::Size bounds(m_full.cols, m_full.rows);
    // Moving and resizing start from m_edit_start, the rectangle at the press, and not from the
    // current one. Rounding therefore does not add up over a drag, and bringing the mouse back
    // restores the old rectangle.
    if (m_edit_part == SelectionPart::Inside) {
        const QPointF moved = ImagePointAt(to) - m_edit_from;
        setSelection(MoveSelection(
            m_edit_start, cv::Point(int(std::lround(moved.x())), int(std::lround(moved.y()))),
            bounds));
    } else if (m_edit_part != SelectionPart::None) {
        const QPointF p = ImagePointAt(to);
        setSelection(
            DragSelectionPart(m_edit_start, m_edit_part, {p.x(), p.y()}, selectionRatio(), bounds));
    } else {
        setSelection(SpanPixels(m_select_anchor, PixelAt(to), selectionRatio(), bounds));
    }
}

namespace {

// Handles are squares of this many logical pixels; the mouse takes one a little beyond it.
constexpr double kHandleSize = 7;
// Counted from the handle's centre each way, against 3.5 for the drawn square.
constexpr double kHandleReach = 6;

struct Handle {
    SelectionPart part;
    double fx, fy; // where on the rectangle, as fractions of its width and height
};
// Corners first: on a small selection they win over the edges between them.
constexpr Handle kHandles[] = {
    {SelectionPart::TopLeft, 0, 0},    {SelectionPart::TopRight, 1, 0},
    {SelectionPart::BottomLeft, 0, 1}, {SelectionPart::BottomRight, 1, 1},
    {SelectionPart::Left, 0, 0.5},     {SelectionPart::Right, 1, 0.5},
    {SelectionPart::Top, 0.5, 0},      {SelectionPart::Bottom, 0.5, 1},
};

// The fractions place the centre on the outline: fx 1 with fy 0.5 is the middle of the right edge.
QPointF HandleCentre(const QRectF& r, const Handle& h) {
    return {r.left() + h.fx * r.width(), r.top() + h.fy * r.height()};
}

// Opposite corners share a cursor, since both are dragged along the same diagonal.
Qt::CursorShape CursorOf(SelectionPart part) {
    switch (part) {
    case SelectionPart::Inside:
        return Qt::SizeAllCursor;
    case SelectionPart::Left:
    case SelectionPart::Right:
        return Qt::SizeHorCursor;
    case SelectionPart::Top:
    case SelectionPart::Bottom:
        return Qt::SizeVerCursor;
    case SelectionPart::TopLeft:
    case SelectionPart::BottomRight:
        return Qt::SizeFDiagCursor;
    case SelectionPart::TopRight:
    case SelectionPart::BottomLeft:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

void ZoomView::setGrid(bool on) {
    if (on == m_grid)
        return;
    m_grid = on;
    viewport()->update();
}

void ZoomView::PaintGrid(QPainter& painter, const QRect& over) const {
    if (!m_grid || over.isEmpty())
        return;
    // Lines some 40 pixels apart, as many each way, at least three cells and at most twelve.
    const auto cells = [](int side) { return std::clamp(int(std::lround(side / 40.0)), 3, 12); };
    // A side of 400 pixels gets 10 cells, one of 60 is raised to 3 and one of 900 held to 12.
    const int across = cells(over.width()), down = cells(over.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Light over a dark edge: seen on any picture.
    for (const auto& [colour, shift] :
         {std::pair{QColor(0, 0, 0, 90), 1}, {QColor(255, 255, 255, 170), 0}}) {
        painter.setPen(QPen(colour, 0));
        // Starting at 1 and stopping before `across` leaves the picture's own edges without a
        // line. Multiplying before dividing spreads the remainder: a width of 100 in 3 cells puts
        // the lines at 33 and 66.
        for (int i = 1; i < across; ++i) {
            const int x = over.left() + over.width() * i / across + shift;
            painter.drawLine(x, over.top(), x, over.bottom());
        }
        for (int i = 1; i < down; ++i) {
            const int y = over.top() + over.height() * i / down + shift;
            painter.drawLine(over.left(), y, over.right(), y);
        }
    }
    painter.restore();
}

double ZoomView::selectionRatio() const {
    return m_ratio.For(cv::Size(m_full.cols, m_full.rows));
}

// Handles are tested before the inside and reach beyond the rectangle, so a press just outside an
// edge can still resize. On a selection 10 view pixels square, each inside point is within 6 of a
// corner, so a press there resizes and does not move.
SelectionPart ZoomView::SelectionPartAt(QPointF view_point) const {
    if (m_selection.empty() || m_full.empty())
        return SelectionPart::None;
    const QRectF r = ViewRectOf(m_selection);
    for (const Handle& h : kHandles) {
        const QPointF d = view_point - HandleCentre(r, h);
        if (std::abs(d.x()) <= kHandleReach && std::abs(d.y()) <= kHandleReach)
            return h.part;
    }
    return r.contains(view_point) ? SelectionPart::Inside : SelectionPart::None;
}

// Empty unless a selection is being drawn or edited. A press on a handle or inside the selection
// counts at once; a new selection counts from the first real movement, so a plain click shows no
// label.
QString ZoomView::selectionLabel() const {
    const bool drawing = m_selecting && (m_selection_dragged || m_edit_part != SelectionPart::None);
    if (!drawing || m_selection.empty())
        return {};
    return QStringLiteral("%1 \u00d7 %2 at %3, %4")
        .arg(m_selection.width)
        .arg(m_selection.height)
        .arg(m_selection.x)
        .arg(m_selection.y);
}

void ZoomView::PaintSelectionLabel(QPainter& painter) const {
    const QString text = selectionLabel();
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(font());
    const QSize size = metrics.size(Qt::TextSingleLine, text) + QSize(8, 4);
    // Below the selection's bottom-right corner, kept inside the view.
    const QRectF r = ViewRectOf(m_selection);
    const QSize room = viewport()->size();
    const int x = std::clamp(int(r.right()) + 8, 0, std::max(0, room.width() - size.width()));
    // Without room below, the label goes above the selection. With a view 300 high, a label 20
    // high and the selection's bottom at 290, y would be 298 and the label would end at 318, so it
    // moves to 28 above the selection's top, or to 0 if that is negative.
    int y = int(r.bottom()) + 8;
    if (y + size.height() > room.height())
        y = std::max(0, int(r.top()) - size.height() - 8);
    const QRect box(QPoint(x, y), size);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 190));
    painter.drawRect(box);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

void ZoomView::PaintSelection(QPainter& painter) const {
    if (m_selection.empty() || m_full.empty())
        return;
    // Pixel edges fall between screen pixels; the outline goes just inside them, and a
    // selection smaller than a screen pixel still shows as one.
    QRectF r = ViewRectOf(m_selection);
    r.setWidth(std::max(r.width(), 1.0));
    r.setHeight(std::max(r.height(), 1.0));
    const QRectF outline = r.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // Black under white dashes: seen on any picture, light or dark.
    QPen solid(Qt::black, 0);
    painter.setPen(solid);
    painter.drawRect(outline);
    QPen dashes(Qt::white, 0, Qt::CustomDashLine);
    // The pattern counts in pen widths; its gaps leave the black line beneath visible.
    dashes.setDashPattern({4, 4});
    painter.setPen(dashes);
    painter.drawRect(outline);
    // The handles, except on a selection too small on screen to hold them apart.
    if (r.width() >= 3 * kHandleSize && r.height() >= 3 * kHandleSize) {
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(Qt::white);
        for (const Handle& h : kHandles) {
            // The centres are taken from the drawn outline, so the squares sit on the line itself;
            // SelectionPartAt measures from the unshrunk rectangle, half a pixel away.
            const QPointF c = HandleCentre(outline, h);
            painter.drawRect(QRectF(c.x() - kHandleSize / 2 + 0.5, c.y() - kHandleSize / 2 + 0.5,
                                    kHandleSize - 1, kHandleSize - 1));
        }
    }
    painter.restore();
    PaintSelectionLabel(painter);
}

// The space the view may fill, in logical pixels. A parent that is itself a window sets no limit,
// and neither does having no parent. A frame that is still 0 wide counts as 1, so that later
// scaling and division have something to work with.
QSize ZoomView::Room() const {
    QWidget* frame = parentWidget();
    if (!frame || frame->isWindow())
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    return frame->size().expandedTo(QSize(1, 1));
}

// The size of the fitted picture in logical pixels. It shrinks to the room but does not grow
// beyond its source: a full image of 4000 x 3000 at a device pixel ratio of 2 would take 2000 x
// 1500, and in a room of 1000 x 1000 it gets 1000 x 750.
QSize ZoomView::FittedSize() const {
    const QSize room = Room();
    if (m_fit_from_full && !m_full.empty()) {
        const double dpr = devicePixelRatioF();
        const QSize full(Ceil(m_full.cols / dpr), Ceil(m_full.rows / dpr));
        if (full.width() <= room.width() && full.height() <= room.height())
            return full;
        return full.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    const QSize size = m_picture.size();
    // A picture alone keeps its own size, cut off at the frame's edges.
    if (m_full.empty() || (size.width() <= room.width() && size.height() <= room.height()))
        return size;
    return size.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Device pixels per image pixel while fitted, or 0 without a full image. FittedSize is in whole
// pixels, so the two axes can differ slightly; the smaller value is used for both.
double ZoomView::FitZoom() const {
    if (m_full.empty())
        return 0;
    const QSize shown = FittedSize();
    const double dpr = devicePixelRatioF();
    return std::min(shown.width() * dpr / m_full.cols, shown.height() * dpr / m_full.rows);
}

// The zoom on screen, whichever mode is on. m_zoom keeps its last value during the fit and must
// not be read then.
double ZoomView::zoomFactor() const {
    if (m_full.empty())
        return 0;
    return m_fit ? FitZoom() : m_zoom;
}

bool ZoomView::Scrollable() const {
    return !fitted() &&
           (horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0);
}

// Brings widget size, scroll bars and the cached fitted image in line with the current picture,
// mode and room. It has to run after a change to any of these. It does not itself ask for a
// repaint, so callers that change what is shown do that.
void ZoomView::Relayout() {
    if (fitted()) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const QSize shown = FittedSize();
        if (m_fit_from_full && !m_full.empty()) {
            // Scaling is costly, so it is repeated just when the source changed or the target size
            // did; a call during unrelated layout changes reuses the cached image.
            if (m_fit_stale || m_fit_scaled.size() != shown)
                ScaleFull(m_full, shown, m_colours, m_fit_scaled, m_fit_scratch);
        } else if (shown == m_picture.size()) {
            // At its own size the picture needs no copy; paintEvent draws m_picture while the
            // cache is null.
            m_fit_scaled = QImage();
        } else if (m_fit_stale || m_fit_scaled.size() != shown) {
            ScaleDown(m_picture, shown, m_fit_scaled, m_fit_scratch);
        }
        // Cleared before the resize, as paintEvent passes over the cache while this is set. It is
        // cleared even if scaling failed: the cache is null then and the unscaled picture is
        // painted instead.
        m_fit_stale = false;
        resize(shown);
        UpdateCursor();
        TellZoom();
        return;
    }
    const double dpr = devicePixelRatioF();
    // The zoomed image in device pixels, at least one each way. Rounding down keeps each of its
    // pixels over a real image pixel, which Render relies on when it cuts its source out of
    // m_full.
    m_content =
        QSize(std::max(1, Floor(m_full.cols * m_zoom)), std::max(1, Floor(m_full.rows * m_zoom)));
    const QSize content(Ceil(m_content.width() / dpr), Ceil(m_content.height() / dpr));
    const QSize room = Room();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool need_h = content.width() > room.width();
    bool need_v = content.height() > room.height();
    // A bar takes room from the other axis and can make the second bar necessary. In a room of 100
    // x 100 with bars of 15, content of 90 x 120 needs the vertical bar, and 90 no longer fits in
    // the remaining 85, so the horizontal one comes too.
    for (int pass = 0; pass < 2; ++pass) {
        need_h = need_h || (need_v && content.width() > room.width() - bar);
        need_v = need_v || (need_h && content.height() > room.height() - bar);
    }
    const QSize size(std::min(room.width(), content.width() + (need_v ? bar : 0)),
                     std::min(room.height(), content.height() + (need_h ? bar : 0)));
    setHorizontalScrollBarPolicy(need_h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(need_v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    resize(size);
    // The viewport is laid out only once the window is shown: work from the sizes themselves.
    const QSize view(Ceil((size.width() - (need_v ? bar : 0)) * dpr),
                     Ceil((size.height() - (need_h ? bar : 0)) * dpr));
    // Scroll bars count device pixels, so that every offset is a whole pixel on screen.
    QScrollBar* bars[] = {horizontalScrollBar(), verticalScrollBar()};
    // What does not fit, in device pixels; the scroll range ends there, so the last position shows
    // the image's far edge at the edge of the view.
    const int extents[] = {m_content.width() - view.width(), m_content.height() - view.height()};
    const int pages[] = {view.width(), view.height()};
    for (int i = 0; i < 2; ++i) {
        bars[i]->setRange(0, std::max(0, extents[i]));
        bars[i]->setPageStep(std::max(1, pages[i]));
        bars[i]->setSingleStep(std::max(1, int(20 * dpr)));
    }
    UpdateCursor();
    TellZoom();
}

// Reports a change of zoom or of mode once. Both are compared, since going from the fit to 100 %
// on a small picture changes the mode but not the factor.
void ZoomView::TellZoom() {
    const double now = zoomFactor();
    const bool fit = fitted();
    if (Same(now, m_told_zoom) && fit == m_told_fit)
        return;
    // Stored before the callback, so that a call that comes back here from it finds nothing new to
    // tell.
    m_told_zoom = now;
    m_told_fit = fit;
    if (m_zoom_changed)
        m_zoom_changed();
}

// The cached image came from the other source, so it is stale even if its size stays the same.
void ZoomView::setFitFromFull(bool from_full) {
    if (from_full == m_fit_from_full)
        return;
    m_fit_from_full = from_full;
    m_fit_stale = true;
    Relayout();
    viewport()->update();
}

// Logical view position to image pixels with fractions; needs a full image, since the zoom it
// divides by is 0 without one. With offset 100, device pixel ratio 2 and zoom 0.5, view position
// 50 gives (100 + 100) / 0.5 = 400.
QPointF ZoomView::ImagePointAt(QPointF view_point) const {
    const double dpr = devicePixelRatioF();
    if (fitted())
        return view_point * dpr / FitZoom();
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return (offset + view_point * dpr) / m_zoom;
}

// The image point in the middle of what is visible, which zooming by command keeps in place. An
// image smaller than the view lies at its top left, so the middle is taken of the covered part and
// not of the whole viewport.
QPointF ZoomView::CentreImagePoint() const {
    if (fitted())
        return {m_full.cols / 2.0, m_full.rows / 2.0};
    const double dpr = devicePixelRatioF();
    const QSizeF view = QSizeF(viewport()->size()) * dpr;
    const QSizeF shown(std::min<double>(view.width(), m_content.width()),
                       std::min<double>(view.height(), m_content.height()));
    return ImagePointAt(QPointF(shown.width(), shown.height()) / (2 * dpr));
}

// Sets a free zoom and scrolls so that `image_point` lies under the view position `anchor`; an
// anchor with negative x stands for the middle of the view. Relayout must come before the
// scrolling, since it sets the ranges that setValue clamps to; near an edge the point therefore
// ends up off the anchor.
void ZoomView::ZoomTo(double zoom, QPointF image_point, QPointF anchor) {
    m_fit = false;
    m_zoom = std::clamp(zoom, 1.0 / 64, kMaxZoom);
    Relayout();
    const double dpr = devicePixelRatioF();
    if (anchor.x() < 0) {
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const bool v = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
        const bool h = horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
        const QSizeF view(width() - (v ? bar : 0), height() - (h ? bar : 0));
        anchor = QPointF(view.width(), view.height()) / 2;
    }
    // Image point 400 at zoom 2 with anchor 50 and a device pixel ratio of 1 needs offset 800 - 50
    // = 750; ImagePointAt(50) then gives (750 + 50) / 2 = 400 again.
    const QPointF offset = image_point * m_zoom - anchor * dpr;
    horizontalScrollBar()->setValue(int(std::lround(offset.x())));
    verticalScrollBar()->setValue(int(std::lround(offset.y())));
    viewport()->update();
}

void ZoomView::zoom(Zoom command) {
    if (m_full.empty())
        return;
    if (command == Zoom::Fit) {
        m_fit = true;
        Relayout();
        viewport()->update();
        return;
    }
    const QPointF centre = CentreImagePoint();
    if (command == Zoom::ActualPixels) {
        ZoomTo(1, centre, {-1, -1});
        return;
    }
    // The steps of the series from the fit up, and 100 % even when the fit is larger.
    const double fit = FitZoom();
    const double now = zoomFactor();
    const bool in = command == Zoom::In;
    double next = 0;
    bool to_fit = false;
    // Keeps the level nearest to the current zoom in the wanted direction. With a fit of 0.4,
    // zooming in from it finds 0.5; zooming out from 0.5 finds the fit itself, as smaller steps
    // are not offered below it. From 2, zooming out finds 1.
    auto consider = [&](double level, bool is_fit) {
        if (Same(level, now) || (in ? level < now : level > now))
            return;
        if (next == 0 || (in ? level < next : level > next)) {
            next = level;
            to_fit = is_fit;
        }
    };
    consider(fit, true);
    for (const double step : kSteps)
        if (!Same(step, fit) && (step > fit || step >= 1))
            consider(step, false);
    // At the fit's own zoom without being fitted (100 % on a small picture), out is the fit.
    if (next == 0 && !in && !m_fit && Same(fit, now))
        to_fit = true;
    else if (next == 0)
        return;
    // Going through the fit command and not through ZoomTo sets m_fit, so the picture follows the
    // frame's size again.
    if (to_fit)
        zoom(Zoom::Fit);
    else
        ZoomTo(next, centre, {-1, -1});
}

// Room depends on the parent's size, so the view filters the parent's events to learn of its
// resizes. On a new parent the filter moves along and the layout is redone.
bool ZoomView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = parentWidget();
        if (m_watched)
            m_watched->installEventFilter(this);
        Relayout();
    }
    return QAbstractScrollArea::event(event);
}

// The parent's event is observed and not consumed, so the parent still handles its own resize.
bool ZoomView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watched && event->type() == QEvent::Resize)
        Relayout();
    return QAbstractScrollArea::eventFilter(watched, event);
}

// paintEvent renders the visible part afresh from the scroll bars' values, so no pixels are
// shifted here.
void ZoomView::scrollContentsBy(int, int) {
    viewport()->update();
}

// Fitted, it draws the cached or original picture; zoomed, it renders just the visible part into
// m_canvas, in device pixels. The grid and the selection go on top in both modes, the selection
// last.
void ZoomView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QColor background = palette().color(QPalette::Window);
    if (fitted()) {
        const QImage& shown = m_fit_scaled.isNull() || m_fit_stale ? m_picture : m_fit_scaled;
        painter.drawImage(0, 0, shown);
        // The viewport is not cleared beforehand, so the parts beside the picture have to be
        // filled here.
        const QRegion rest = QRegion(viewport()->rect()).subtracted(QRegion(shown.rect()));
        for (const QRect& r : rest)
            painter.fillRect(r, background);
        PaintGrid(painter, shown.rect());
        if (m_drawing_line) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(QColor(0, 0, 0, 160), 3));
            painter.drawLine(m_line_from, m_line_to);
            painter.setPen(QPen(QColor(255, 230, 0), 1));
            painter.drawLine(m_line_from, m_line_to);
            painter.restore();
        }
        PaintSelection(painter);
        return;
    }
    const double dpr = devicePixelRatioF();
    const QSize view(Ceil(viewport()->width() * dpr), Ceil(viewport()->height() * dpr));
    // The canvas is kept between paints and replaced when the view's size changes.
    if (m_canvas.size() != view)
        m_canvas = QImage(view, QImage::Format_RGB32);
    m_canvas.setDevicePixelRatio(dpr);
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The part of the view that the image covers. With content 500 wide, offset 0 and a view of
    // 800, w is 500 and the remaining 300 keep the background.
    const int w = std::clamp(m_content.width() - offset.x(), 0, view.width());
    const int h = std::clamp(m_content.height() - offset.y(), 0, view.height());
    if (w < view.width() || h < view.height())
        m_canvas.fill(background);
    cv::Mat canvas = PixelsOf(m_canvas);
    if (w > 0 && h > 0) {
        cv::Mat target = canvas(cv::Rect(0, 0, w, h));
        try {
            Render(offset, target);
            if (m_colours && m_full.channels() == 3) {
                // The colours of the file's profile, for the visible part alone.
                cv::cvtColor(target, m_converted, cv::COLOR_BGRA2BGR);
                // The callback works on three channels, as in ScaleFull, hence the way there and
                // back. Grey images do not get here.
                m_colours(m_converted);
                cv::cvtColor(m_converted, target, cv::COLOR_BGR2BGRA);
            }
        } catch (const std::exception&) {
            // Nothing may leave a paint event: without the memory to convert, an empty view.
            m_canvas.fill(background);
        }
    }
    painter.drawImage(0, 0, m_canvas);
    PaintGrid(painter, QRect(QPoint(), QSize(Ceil(w / dpr), Ceil(h / dpr))));
    PaintSelection(painter);
}

// Converts the part of the full image that falls on `target`, whose top-left corner is
// `offset` device pixels into the zoomed image.
void ZoomView::Render(QPoint offset, cv::Mat& target) {
    const int w = target.cols;
    const int h = target.rows;
    // One device pixel is one image pixel, so the visible part is converted directly without
    // resampling. It lies inside m_full because w and h were cut to the content that remains after
    // the offset.
    if (Same(m_zoom, 1)) {
        ToScreenPixels(m_full(cv::Rect(offset.x(), offset.y(), w, h)), target);
        return;
    }
    const double z = m_zoom;
    // The first image column and row in view, held inside the image so that the source has at
    // least one pixel.
    const int x0 = std::min(Floor(offset.x() / z), m_full.cols - 1);
    const int y0 = std::min(Floor(offset.y() / z), m_full.rows - 1);
    if (z > 1) {
        // Each device pixel takes the image pixel it falls in: squares, no smoothing.
        const int x1 = std::min(m_full.cols, Floor((offset.x() + w - 1) / z) + 1);
        // The end is one past the image pixel under the last device pixel. At zoom 3 with offset 4
        // and 5 device pixels, the source runs from Floor(4/3) = 1 up to Floor(8/3) + 1 = 3, which
        // is pixels 1 and 2.
        const int y1 = std::min(m_full.rows, Floor((offset.y() + h - 1) / z) + 1);
        const cv::Mat source = m_full(cv::Rect(x0, y0, x1 - x0, y1 - y0));
        m_scratch.create(source.size(), CV_8UC4);
        // Converting before enlarging handles each image pixel once and not once for each device
        // pixel it covers.
        ToScreenPixels(source, m_scratch);
        m_columns.resize(std::size_t(w));
        // The source column for each device column, worked out once for all rows. In the example
        // above, offsets 4 to 8 give 0, 0, 1, 1, 1: the first square is cut off by the view's
        // edge.
        for (int x = 0; x < w; ++x)
            m_columns[std::size_t(x)] = std::min(Floor((offset.x() + x) / z) - x0, source.cols - 1);
        int previous = -1;
        for (int y = 0; y < h; ++y) {
            auto* out = target.ptr<std::uint32_t>(y);
            const int row = std::min(Floor((offset.y() + y) / z) - y0, source.rows - 1);
            // Rows that fall in the same image row are equal, so the line above is copied. At zoom
            // 16 that holds for 15 of 16 lines.
            if (row == previous) {
                std::memcpy(out, target.ptr<std::uint32_t>(y - 1), std::size_t(w) * 4);
                continue;
            }
            const auto* in = m_scratch.ptr<std::uint32_t>(row);
            for (int x = 0; x < w; ++x)
                out[x] = in[m_columns[std::size_t(x)]];
            previous = row;
        }
        return;
    }
    // Below 100 %: smoothed. Down to half size, bilinear; further down, four samples spread
    // over each screen pixel's area are averaged, since reading every pixel of the area would
    // take a large image far beyond the time of a paint.
    const int x1 = std::min(m_full.cols, std::max(x0 + 1, Ceil((offset.x() + w) / z)));
    // Here a device pixel covers several image pixels, so the end is rounded up to include one
    // that is partly covered, and the source is kept at least one pixel long.
    const int y1 = std::min(m_full.rows, std::max(y0 + 1, Ceil((offset.y() + h) / z)));
    const cv::Mat source = m_full(cv::Rect(x0, y0, x1 - x0, y1 - y0));
    if (z >= 0.5) {
        cv::resize(source, m_scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
        ToScreenPixels(m_scaled, target);
        return;
    }
    // The samples sit at a quarter and three quarters of the pixel's area each way.
    const auto taps = [z](int from, int first, int count, int limit, std::vector<int>& out) {
        out.resize(std::size_t(2 * count));
        // At zoom 0.25 with offset 0, device pixel 0 covers image pixels 0 to 3 and takes 0.25 /
        // 0.25 = 1 and 0.75 / 0.25 = 3; device pixel 1 takes 5 and 7. The limit keeps the last
        // samples inside the source.
        for (int i = 0; i < count; ++i) {
            out[std::size_t(2 * i)] = std::min(Floor((from + i + 0.25) / z) - first, limit - 1);
            out[std::size_t(2 * i + 1)] = std::min(Floor((from + i + 0.75) / z) - first, limit - 1);
        }
    };
    taps(offset.x(), x0, w, source.cols, m_columns);
    taps(offset.y(), y0, h, source.rows, m_rows);
    const int channels = source.channels();
    for (int y = 0; y < h; ++y) {
        // The two sample rows of this line; with the two sample columns p and q they give the four
        // values to average. p and q are byte offsets, hence the factor `channels`.
        const uchar* a = source.ptr<uchar>(m_rows[std::size_t(2 * y)]);
        const uchar* b = source.ptr<uchar>(m_rows[std::size_t(2 * y + 1)]);
        uchar* out = target.ptr<uchar>(y);
        for (int x = 0; x < w; ++x, out += 4) {
            const int p = m_columns[std::size_t(2 * x)] * channels;
            const int q = m_columns[std::size_t(2 * x + 1)] * channels;
            if (channels == 1) {
                // Adding 2 before the shift rounds to the nearest: 10, 11, 11, 11 add up to 43,
                // and 45 >> 2 is 11, where 43 >> 2 would give 10.
                out[0] = out[1] = out[2] = uchar((a[p] + a[q] + b[p] + b[q] + 2) >> 2);
            } else {
                for (int c = 0; c < 3; ++c)
                    out[c] = uchar((a[p + c] + a[q + c] + b[p + c] + b[q + c] + 2) >> 2);
            }
            out[3] = 255;
        }
    }
}

// With Ctrl the wheel zooms about the pointer, otherwise it scrolls. What the view has no use for,
// without a full image or while fitted, is ignored so that the parent can have it.
void ZoomView::wheelEvent(QWheelEvent* event) {
    if (m_full.empty()) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // One step per notch; fine-grained wheels add up to a notch first.
        m_wheel_rest += event->angleDelta().y();
        const QPointF image_point = ImagePointAt(event->position());
        // Qt counts 120 for an ordinary notch. Three events of 50 add up to 150, which makes one
        // step and leaves 30 for the next event.
        while (std::abs(m_wheel_rest) >= 120) {
            const bool in = m_wheel_rest > 0;
            m_wheel_rest -= in ? 120 : -120;
            const double before = zoomFactor();
            zoom(in ? Zoom::In : Zoom::Out);
            // zoom() keeps the middle of the view in place, so the point under the pointer is put
            // back afterwards. It was read before the loop, as it would have shifted by now. At
            // either end of the series nothing changed and nothing is moved.
            if (!fitted() && !Same(before, m_zoom))
                ZoomTo(m_zoom, image_point, event->position());
        }
        event->accept();
        return;
    }
    if (fitted()) {
        event->ignore();
        return;
    }
    QPoint delta = event->angleDelta();
    if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0)
        delta = QPoint(delta.y(), 0);
    const int lines = QApplication::wheelScrollLines();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // With 3 lines and a single step of 20, a notch moves 120 * 3 * 20 / 120 = 60 device pixels.
    // Multiplying first keeps the small deltas of fine wheels from being lost in the integer
    // division.
    h->setValue(h->value() - delta.x() * lines * h->singleStep() / 120);
    v->setValue(v->value() - delta.y() * lines * v->singleStep() / 120);
    event->accept();
}

// The order is the rule: a waiting pick wins over a running drag, that over a held Space, and that
// over the handle under the mouse. It must be called after a change to any of these.
void ZoomView::UpdateCursor() {
    if (m_pick)
        viewport()->setCursor(Qt::CrossCursor);
    else if (m_dragging)
        viewport()->setCursor(Qt::ClosedHandCursor);
    else if (m_space && Scrollable())
        viewport()->setCursor(Qt::OpenHandCursor);
    else if (m_hover != SelectionPart::None)
        viewport()->setCursor(CursorOf(m_hover));
    else
        viewport()->unsetCursor();
}

// While Space is held the left button drags the picture and does not touch the selection, so no
// handle is offered then.
void ZoomView::UpdateHoverCursor(QPointF view_point) {
    const SelectionPart part = m_space ? SelectionPart::None : SelectionPartAt(view_point);
    if (part == m_hover)
        return;
    m_hover = part;
    UpdateCursor();
}

// A line in progress belongs to the callback that is being replaced, so it is dropped without
// being reported.
void ZoomView::setLineCallback(LineDrawn drawn) {
    m_line_drawn = std::move(drawn);
    m_drawing_line = false;
    viewport()->update();
}

// One request can wait at a time. A new one replaces the earlier, which is told so with nullopt
// and thus still gets its answer; an empty function just cancels.
void ZoomView::pickNextClick(std::function<void(std::optional<cv::Point>)> picked) {
    if (auto earlier = std::exchange(m_pick, std::move(picked)))
        earlier(std::nullopt);
    UpdateCursor();
}

// The order of the cases decides who gets the left button: a waiting pick first, then drawing a
// line on a picture alone, then the selection, and dragging while Space is held.
void ZoomView::mousePressEvent(QMouseEvent* event) {
    if (m_pick && event->button() == Qt::LeftButton && !m_full.empty()) {
        const cv::Point pixel = PixelAt(event->position());
        // Taken out before it is called, so that the callback can ask for another pick at once;
        // clearing m_pick afterwards would erase that request.
        auto picked = std::exchange(m_pick, {});
        UpdateCursor();
        event->accept();
        picked(pixel);
        return;
    }
    if (event->button() == Qt::LeftButton && m_line_drawn && m_full.empty() &&
        !m_picture.isNull()) {
        m_drawing_line = true;
        m_line_from = m_line_to = event->position();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && !m_space && !m_full.empty() && !m_dragging) {
        m_selecting = true;
        m_selection_dragged = false;
        m_select_from = event->position();
        m_select_anchor = PixelAt(event->position());
        // A handle resizes the selection and its inside moves it; elsewhere a new one starts.
        m_edit_part = SelectionPartAt(event->position());
        // Rectangle and image point at the press, from which SetSelectionFromDrag works out each
        // later position.
        m_edit_start = m_selection;
        m_edit_from = ImagePointAt(event->position());
        event->accept();
        return;
    }
    const bool drag_button =
        event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && m_space);
    if (!drag_button || !Scrollable()) {
        // The left button belongs to whoever shows the picture.
        event->ignore();
        return;
    }
    m_dragging = true;
    m_drag_from = event->position();
    UpdateCursor();
    event->accept();
}

// Goes by the mode that mousePressEvent started: a line, a selection or a drag of the picture.
// With none of them running, just the hover cursor is updated and the parent gets the move.
void ZoomView::mouseMoveEvent(QMouseEvent* event) {
    if (m_drawing_line) {
        m_line_to = event->position();
        viewport()->update();
        event->accept();
        return;
    }
    if (m_selecting) {
        // A hand that shakes while clicking has not dragged.
        if (!m_selection_dragged && (event->position() - m_select_from).manhattanLength() < 3) {
            event->accept();
            return;
        }
        // A move of (1, 1) counts 2 and is still a click; (2, 1) counts 3 and starts the drag.
        // From then on the threshold no longer applies, so the mouse can also go back close to
        // where it started.
        m_selection_dragged = true;
        SetSelectionFromDrag(event->position());
        event->accept();
        return;
    }
    if (!m_dragging) {
        UpdateHoverCursor(event->position());
        event->ignore();
        return;
    }
    const double dpr = devicePixelRatioF();
    // The mouse moves in logical pixels while the scroll bars count device pixels. The movement is
    // subtracted, so that the picture follows the hand.
    const QPointF moved = (event->position() - m_drag_from) * dpr;
    m_drag_from = event->position();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - int(std::lround(moved.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() - int(std::lround(moved.y())));
    event->accept();
}

void ZoomView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_drawing_line && event->button() == Qt::LeftButton) {
        m_drawing_line = false;
        m_line_to = event->position();
        viewport()->update();
        // A picture alone is shown at its own size from the corner: view points are its pixels.
        if (m_line_drawn && (m_line_to - m_line_from).manhattanLength() >= 3) {
            // A copy, so that the function stays alive while it runs even if it sets another line
            // callback.
            const LineDrawn drawn = m_line_drawn;
            drawn(m_line_from, m_line_to);
        }
        event->accept();
        return;
    }
    if (m_selecting && event->button() == Qt::LeftButton) {
        // A press on a handle or inside the selection, released without a drag, leaves the
        // selection as it was.
        if (m_selection_dragged)
            SetSelectionFromDrag(event->position());
        else if (m_edit_part == SelectionPart::None)
            setSelection({}); // a click outside the selection clears it
        // Reset just after the last SetSelectionFromDrag, which still reads m_edit_part to know
        // what is being dragged.
        m_selecting = false;
        m_edit_part = SelectionPart::None;
        viewport()->update(); // the label goes
        UpdateHoverCursor(event->position());
        event->accept();
        return;
    }
    if (!m_dragging) {
        event->ignore();
        return;
    }
    // buttons() no longer contains the released button, so the drag goes on while the middle or
    // left one is still down.
    if (!(event->buttons() & (Qt::MiddleButton | Qt::LeftButton)))
        m_dragging = false;
    UpdateCursor();
    event->accept();
}

// A held key repeats. The repeats are accepted, so that they go no further, but change nothing;
// without a full image Space is left to the base class.
void ZoomView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !m_full.empty()) {
        if (!event->isAutoRepeat()) {
            m_space = true;
            UpdateCursor();
        }
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ZoomView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !m_full.empty()) {
        // Auto-repeat can send releases while the key is still down; taking those as real would
        // end the Space mode in the middle of a hold.
        if (!event->isAutoRepeat()) {
            m_space = false;
            UpdateCursor();
        }
        event->accept();
        return;
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

// Once the focus is gone, the release of Space goes to another widget, and m_space would stay set.
void ZoomView::focusOutEvent(QFocusEvent* event) {
    m_space = false;
    UpdateCursor();
    QAbstractScrollArea::focusOutEvent(event);
}

} // namespace platform
