// The selection as a photo editor's: drawn to a ratio, resized by its handles, moved from
// inside, its size shown while the mouse holds it; first the geometry alone, then the view at
// the fit, 100 % and 200 %.

#include "platform/DisplayWindows.h"
#include "platform/ImageConversion.h"
#include "platform/SelectionGeometry.h"
#include "platform/Types.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Width over height of `r` is `ratio` to within the rounding of one side.
::testing::AssertionResult HoldsRatio(const cv::Rect& r, double ratio) {
    // An empty rectangle would satisfy any ratio, so it is refused first.
    if (r.empty())
        return ::testing::AssertionFailure() << "empty";
    const double off = std::abs(r.width - ratio * r.height);
    // Rounding the width is off by up to 0.5, and rounding the height by up to 0.5 times the
    // ratio. 31 x 21 at 1.5 is off by 0.5, within the 0.75 allowed.
    if (off > std::max(1.0, ratio) * 0.5 + 1e-9)
        return ::testing::AssertionFailure() << r << " is not " << ratio;
    return ::testing::AssertionSuccess();
}

// Both `anchor` and `end` are pixels that belong to the result, and a ratio of 0 leaves the shape
// free.
struct SpanCase {
    const char* name;
    cv::Point anchor, end;
    double ratio;
    cv::Rect expected;
};

TEST(SelectionGeometry, SpanFromAPixel) {
    const cv::Size bounds(100, 50);
    // Columns 10 to 40 are 31 pixels, and at 3:2 the height becomes 31 / 1.5, rounded to 21. Drawn
    // backwards, the anchor pixel stays in the opposite corner: rows 20 to 40. At an edge the side
    // that runs out decides: 10 rows left at 16:9 give a width of 18.
    const std::vector<SpanCase> cases = {
        {"free", {10, 10}, {40, 15}, 0, {10, 10, 31, 6}},
        {"free backwards", {40, 15}, {10, 10}, 0, {10, 10, 31, 6}},
        {"a single pixel", {7, 7}, {7, 7}, 0, {7, 7, 1, 1}},
        {"3:2, the wider span decides", {10, 10}, {40, 15}, 1.5, {10, 10, 31, 21}},
        {"3:2 backwards", {40, 40}, {10, 38}, 1.5, {10, 20, 31, 21}},
        {"3:2, the taller span decides", {10, 10}, {12, 29}, 1.5, {10, 10, 30, 20}},
        {"1:1 stopped by the right edge", {90, 10}, {99, 49}, 1, {90, 10, 10, 10}},
        {"16:9 stopped by the bottom", {0, 40}, {99, 49}, 16.0 / 9, {0, 40, 18, 10}},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpanPixels(c.anchor, c.end, c.ratio, bounds), c.expected);
    }
}

// Unlike the spans above, `to` is a position and not a pixel, so an edge lands on it and no extra
// pixel is counted.
struct DragCase {
    const char* name;
    cv::Rect start;
    SelectionPart part;
    cv::Point2d to;
    double ratio;
    cv::Rect expected;
};

TEST(SelectionGeometry, HandlesKeepTheOppositeSide) {
    const cv::Size bounds(100, 100);
    const cv::Rect r(10, 10, 20, 10);
    // Dragging the right side from 30 to 50 makes the width 40. A corner pulled past its opposite
    // swaps sides: the fixed corner (10, 20) and the mouse at (2, 2) give 8 x 18. A side handle at
    // a ratio grows the other span about its middle: height 20 about y 15 starts at 5.
    const std::vector<DragCase> cases = {
        {"bottom-right", r, SelectionPart::BottomRight, {50.3, 30}, 0, {10, 10, 40, 20}},
        {"top-left", r, SelectionPart::TopLeft, {5, 5}, 0, {5, 5, 25, 15}},
        {"top-right past the left", r, SelectionPart::TopRight, {2, 2}, 0, {2, 2, 8, 18}},
        {"right", r, SelectionPart::Right, {50, 99}, 0, {10, 10, 40, 10}},
        {"left past the right", r, SelectionPart::Left, {40, 0}, 0, {30, 10, 10, 10}},
        {"bottom beyond the picture", r, SelectionPart::Bottom, {0, 500}, 0, {10, 10, 20, 90}},
        {"top", r, SelectionPart::Top, {0, 0}, 0, {10, 0, 20, 20}},
        {"right at 2:1, the height centred", r, SelectionPart::Right, {50, 0}, 2, {10, 5, 40, 20}},
        {"bottom at 2:1, the width centred",
         r,
         SelectionPart::Bottom,
         {0, 40},
         2,
         {-20, 10, 60, 30}},
        {"corner at 2:1", r, SelectionPart::BottomRight, {70, 15}, 2, {10, 10, 60, 30}},
        {"corner at 2:1, stopped by the edge",
         r,
         SelectionPart::BottomRight,
         {400, 15},
         2,
         {10, 10, 90, 45}},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Rect got = DragSelectionPart(c.start, c.part, c.to, c.ratio, bounds);
        // A negative expected x marks the case checked by rules and not by numbers. Height 30 at
        // 2:1 needs width 60, which centred on x 20 would begin at -10.
        if (c.expected.x < 0) {
            // Where the centred width would leave the picture, it is cut to what fits.
            EXPECT_TRUE(HoldsRatio(got, c.ratio)) << got;
            EXPECT_EQ(got.y, 10);
            // The overlap with the picture equals the rectangle just when it lies wholly inside.
            EXPECT_EQ((got & cv::Rect(0, 0, 100, 100)), got);
            EXPECT_EQ(got.x + got.width / 2, 20);
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(SelectionGeometry, RatioOfThePictureAndPortrait) {
    const cv::Size wide(600, 400), tall(400, 600);
    EXPECT_EQ((SelectionRatio{}).For(wide), 0);
    // Turning a free ratio leaves it free; there is no division by 0.
    EXPECT_EQ((SelectionRatio{}).For(wide), (SelectionRatio{0, false, true}).For(wide));
    EXPECT_DOUBLE_EQ((SelectionRatio{16.0 / 9}).For(wide), 16.0 / 9);
    EXPECT_DOUBLE_EQ((SelectionRatio{16.0 / 9, false, true}).For(wide), 9.0 / 16);
    EXPECT_DOUBLE_EQ((SelectionRatio{0, true}).For(wide), 1.5);
    EXPECT_DOUBLE_EQ((SelectionRatio{0, true}).For(tall), 400.0 / 600);
    // The third field swaps the two sides and does not force an upright shape: a tall picture's
    // own ratio turns wide.
    EXPECT_DOUBLE_EQ((SelectionRatio{0, true, true}).For(tall), 1.5);
}

TEST(SelectionGeometry, MoveStopsAtTheEdges) {
    const cv::Size bounds(100, 80);
    EXPECT_EQ(MoveSelection({10, 10, 20, 20}, {5, -3}, bounds), cv::Rect(15, 7, 20, 20));
    // Each axis is stopped on its own: x at 0, and y at 80 - 20 = 60. The size is kept, not cut.
    EXPECT_EQ(MoveSelection({10, 10, 20, 20}, {-50, 500}, bounds), cv::Rect(0, 60, 20, 20));
    EXPECT_EQ(MoveSelection({0, 0, 100, 80}, {7, 7}, bounds), cv::Rect(0, 0, 100, 80));
}

TEST(SelectionGeometry, RatioAboutTheCentre) {
    const cv::Size bounds(400, 300);
    struct Case {
        cv::Rect start;
        double ratio;
    };
    const std::vector<Case> cases = {{{100, 100, 100, 100}, 1.5},   {{100, 100, 100, 100}, 1 / 1.5},
                                     {{0, 0, 400, 300}, 1.5},       {{0, 0, 400, 300}, 9.0 / 16},
                                     {{350, 10, 40, 40}, 16.0 / 9}, {{10, 10, 200, 20}, 1},
                                     {{5, 5, 1, 1}, 5.0 / 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " to " << c.ratio);
        const cv::Rect got = ApplySelectionRatio(c.start, c.ratio, bounds);
        EXPECT_EQ(got & cv::Rect(0, 0, 400, 300), got);
        // In a rectangle of one or two pixels rounding outweighs the ratio, so those are held to
        // the other checks alone.
        if (got.width > 2 && got.height > 2) {
            EXPECT_TRUE(HoldsRatio(got, c.ratio));
        }
        // Twice the centre is compared, which stays a whole number; a difference of 2 is one
        // pixel.
        EXPECT_LE(std::abs(2 * got.x + got.width - (2 * c.start.x + c.start.width)), 2);
        EXPECT_LE(std::abs(2 * got.y + got.height - (2 * c.start.y + c.start.height)), 2);
        // The new shape may not outgrow the old one beyond what rounding adds.
        EXPECT_LE(got.area(), c.start.area() * 1.05 + 2);
    }
    // The whole picture brought to 3:2 is the largest 3:2 that fits, centred.
    EXPECT_EQ(ApplySelectionRatio({0, 0, 400, 300}, 1.5, bounds), cv::Rect(0, 17, 400, 267));
    EXPECT_EQ(ApplySelectionRatio({3, 4, 50, 60}, 0, bounds), cv::Rect(3, 4, 50, 60)) << "free";
}

// The image window in a 300 x 200 frame, given a 1200 x 800 picture.
struct SelectionView {
    // The picture is four times the frame both ways, so the fit is exactly 0.25 and leaves no
    // margin. One flat colour is enough, as these tests read the selection and not the pixels.
    SelectionView() : full(800, 1200, CV_8UC3, cv::Scalar(90, 140, 200)) {
        host.resize(320, 220);
        frame = new QWidget(&host);
        frame->setGeometry(10, 10, 300, 200);
        namedWindow(name, WINDOW_AUTOSIZE);
        view = qobject_cast<QAbstractScrollArea*>(GetWindowHandle(name));
        ShowWindow(SetParent(view, frame), SW_HIDE);
        host.show();
        cv::Mat fitted;
        cv::resize(full, fitted, cv::Size(300, 200));
        imshow(name, PreparePicture(fitted), full);
        QApplication::processEvents();
    }
    // Closes the view while the host that holds it still exists.
    ~SelectionView() { DestroyAllWindows(); }

    // The view point (logical) over the image point.
    QPoint At(cv::Point2d p) const {
        // Image position times zoom gives device pixels; less the scroll offset and divided by the
        // device ratio, it is a view point. At zoom 2, offset 900 and ratio 1, image x 500 lies at
        // 100.
        const double z = getWindowZoom(name), dpr = view->devicePixelRatioF();
        const bool fit = isWindowFitted(name);
        const double ox = fit ? 0 : view->horizontalScrollBar()->value();
        const double oy = fit ? 0 : view->verticalScrollBar()->value();
        return QPoint(int(std::lround((p.x * z - ox) / dpr)),
                      int(std::lround((p.y * z - oy) / dpr)));
    }
    // Image pixels per logical pixel of the view.
    double PixelsPerPoint() const { return view->devicePixelRatioF() / getWindowZoom(name); }

    // `buttons` is the state after the event, so a release passes none. A move names no button as
    // its cause.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QWidget* to = view->viewport();
        QMouseEvent event(type, at, to->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
        QApplication::sendEvent(to, &event);
    }
    void Press(QPoint at) { Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void MoveTo(QPoint at) { Mouse(QEvent::MouseMove, at, Qt::LeftButton); }
    void Release(QPoint at) { Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton); }
    void Drag(QPoint from, QPoint to) {
        Press(from);
        // A stop halfway makes the selection follow the mouse through more than one update. With
        // equal ends the drag is a plain click.
        MoveTo((from + to) / 2);
        MoveTo(to);
        Release(to);
    }
    cv::Rect Selection() const { return getWindowSelection(name); }

    std::string name = "Test Selection";
    cv::Mat full;
    QWidget host;
    QWidget* frame = nullptr;
    QAbstractScrollArea* view = nullptr;
};

// At the fit, 100 % and 200 % (also with QT_SCALE_FACTOR=2, its own test entry): a drawn
// selection holds the ratio, a corner handle keeps it and the opposite corner, a drag inside
// moves it whole, and the label gives its size and place while the mouse holds it.
TEST(SelectionInView, RatioHandlesAndMoveAtEveryZoom) {
    SelectionView v;
    const double ratio = 1.5;
    // Set once before the loop: the ratio has to outlast the changes of zoom.
    setWindowSelectionRatio(v.name, SelectionRatio{ratio});
    for (Zoom zoom : {Zoom::Fit, Zoom::ActualPixels, Zoom::In}) {
        setWindowZoom(v.name, zoom);
        if (zoom == Zoom::In)
            setWindowZoom(v.name, Zoom::In); // 100 % to 200 %
        QApplication::processEvents();
        SCOPED_TRACE(getWindowZoom(v.name));
        // Without this the press below could hit the selection of the pass before and move or
        // resize it.
        setWindowSelection(v.name, {});

        // Left pressed until the label has been read, since the label goes with the release.
        v.Press({20, 20});
        v.MoveTo({60, 30});
        v.MoveTo({120, 40});
        const cv::Rect drawn = v.Selection();
        EXPECT_TRUE(HoldsRatio(drawn, ratio));
        EXPECT_EQ(getWindowSelectionLabel(v.name),
                  std::to_string(drawn.width) + " \u00d7 " + std::to_string(drawn.height) + " at " +
                      std::to_string(drawn.x) + ", " + std::to_string(drawn.y));
        v.Release({120, 40});
        EXPECT_EQ(v.Selection(), drawn);
        EXPECT_EQ(getWindowSelectionLabel(v.name), "") << "only while the mouse holds it";

        // The bottom-right handle, pulled to the right: the top-left corner stays.
        const QPoint corner = v.At({double(drawn.x + drawn.width), double(drawn.y + drawn.height)});
        // The mouse goes sideways alone, so the height has to grow through the ratio.
        v.Drag(corner, corner + QPoint(40, 0));
        const cv::Rect resized = v.Selection();
        EXPECT_EQ(resized.tl(), drawn.tl());
        EXPECT_GT(resized.width, drawn.width);
        EXPECT_TRUE(HoldsRatio(resized, ratio));

        // From inside: the same size, moved by what the mouse moved, in image pixels.
        const QPoint inside =
            v.At({resized.x + resized.width / 2.0, resized.y + resized.height / 2.0});
        v.Drag(inside, inside + QPoint(10, 6));
        const cv::Rect moved = v.Selection();
        EXPECT_EQ(moved.size(), resized.size());
        // At the fit on an unscaled screen, 10 view points are 40 image pixels. One pixel is
        // allowed for rounding.
        EXPECT_NEAR(moved.x - resized.x, 10 * v.PixelsPerPoint(), 1);
        EXPECT_NEAR(moved.y - resized.y, 6 * v.PixelsPerPoint(), 1);

        // A click inside keeps it; one outside clears it.
        v.Drag(inside + QPoint(10, 6), inside + QPoint(11, 6));
        EXPECT_EQ(v.Selection(), moved);
        v.Drag({295, 195}, {295, 195});
        EXPECT_TRUE(v.Selection().empty());
    }
    // Free again: the drag takes both spans as they are.
    setWindowSelectionRatio(v.name, {});
    setWindowZoom(v.name, Zoom::Fit);
    v.Drag({20, 20}, {120, 40});
    const double k = v.PixelsPerPoint();
    // The 100 x 20 drag comes to about 400 x 80 image pixels at the unscaled fit. The tolerance is
    // one view point, plus one pixel because both end pixels are counted.
    EXPECT_NEAR(v.Selection().width, 100 * k, k + 1);
    EXPECT_NEAR(v.Selection().height, 20 * k, k + 1);
}

} // namespace
