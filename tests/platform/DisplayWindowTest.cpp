/*
 * Checks the named display windows by what they put on screen: a window is made by name, moved
 * into a frame, given a picture with imshow, and the rendered pixels are compared with the source
 * image. The DisplayWindow tests mostly embed it in a TestDialog, preparing it in m_on_init and
 * checking it in the callback given to Drive. The zoom tests use ZoomFixture, which adds a full
 * image beside the fitted picture and sends events straight to the view. Windows are looked up by
 * name across the whole process, so each test uses names of its own and the fixture closes every
 * window when it ends.
 */
#include "TestDialog.h"

#include "platform/DisplayWindows.h"
#include "platform/ImageConversion.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

using namespace tarvio_test;

namespace {

// What a user sees inside the frame: the frame and its children rendered together.
QImage Grab(QWidget* widget) {
    // One common format lets whole images be compared with == and leaves alpha out of the
    // comparison.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Moves the picture widget from the outer window that namedWindow gave it into the dialog's frame,
// then hides the emptied outer window. A failed ASSERT here leaves this helper but not the test
// that called it.
void Embed(Dialog& d, const char* name) {
    namedWindow(name, WINDOW_AUTOSIZE);
    WindowHandle picture = GetWindowHandle(name);
    // The outer window has to be read before SetParent, because afterwards the picture's parent is
    // the frame.
    WindowHandle outer = GetParent(picture);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(outer, nullptr);
    SetParent(picture, d.GetDlgItem(kFrame));
    ShowWindow(outer, SW_HIDE);
    EXPECT_FALSE(outer->isVisible());
}

} // namespace

TEST(DisplayWindow, ShowsAtPixelSizeFromTheTopLeftCutOffAtTheFrame) {
    // 100 x 20 pixels, wider than the 60 x 39 frame; every pixel distinct in blue-green-red.
    cv::Mat picture(20, 100, CV_8UC3);
    // Blue holds the column and green ten times the row, so a pixel's colour tells its position.
    // The largest values, 99 and 190, still fit in a byte.
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(10 * y), 200);
    TestDialog dlg;
    // Set before Drive, whose callback relies on the window being embedded and filled.
    dlg.m_on_init = [&](TestDialog& d) {
        Embed(d, "Test Colour");
        imshow("Test Colour", picture);
    };
    dlg.Drive([&](TestDialog& d) {
        QWidget* frame = d.GetDlgItem(kFrame);
        const QImage seen = Grab(frame);
        // An ASSERT, because the pixel reads below need an image of this size.
        ASSERT_EQ(seen.size(), QSize(60, 39));
        // The frame clips its child and does not resize it, so the widget stays 100 wide although
        // 60 columns show.
        EXPECT_EQ(GetWindowHandle("Test Colour")->size(), QSize(100, 20)) << "own pixel size";
        // The corners of the visible part and a point on the picture's last row. Column 59 is the
        // frame's last, so (59, 19) must read blue 59 and green 190; a scaled or shifted picture
        // would give other numbers.
        for (const QPoint p : {QPoint(0, 0), QPoint(59, 0), QPoint(30, 19), QPoint(59, 19)}) {
            SCOPED_TRACE(std::to_string(p.x()) + "," + std::to_string(p.y()));
            const QColor c = seen.pixelColor(p);
            EXPECT_EQ(c.blue(), p.x());
            EXPECT_EQ(c.green(), 10 * p.y());
            EXPECT_EQ(c.red(), 200);
        }
        // Below the picture the frame shows no picture pixels.
        EXPECT_NE(seen.pixelColor(10, 25).red(), 200);
    });
}

TEST(DisplayWindow, ShowsOneChannelAsGray) {
    TestDialog dlg;
    dlg.m_on_init = [](TestDialog& d) {
        Embed(d, "Test Gray");
        imshow("Test Gray", cv::Mat(10, 10, CV_8UC1, cv::Scalar(77)));
    };
    dlg.Drive([](TestDialog& d) {
        const QColor c = Grab(d.GetDlgItem(kFrame)).pixelColor(5, 5);
        // The single channel is repeated in red, green and blue.
        EXPECT_EQ(c, QColor(77, 77, 77));
    });
}

// The grid lies over the picture in even lines, and goes again with nothing of it left.
TEST(DisplayWindow, GridOverThePictureComesAndGoes) {
    // Exactly the size of the frame, so every grabbed pixel belongs to the picture.
    const cv::Mat picture(39, 60, CV_8UC3, cv::Scalar(30, 120, 200));
    TestDialog dlg;
    dlg.m_on_init = [&](TestDialog& d) {
        Embed(d, "Test Grid");
        imshow("Test Grid", picture);
    };
    dlg.Drive([&](TestDialog& d) {
        QWidget* frame = d.GetDlgItem(kFrame);
        const QImage plain = Grab(frame);
        setWindowGrid("Test Grid", true);
        const QImage grid = Grab(frame);
        // Three cells each way at this size: lines at a third and two thirds.
        for (int x : {20, 40})
            EXPECT_NE(grid.pixelColor(x, 5), plain.pixelColor(x, 5)) << x;
        for (int y : {13, 26})
            EXPECT_NE(grid.pixelColor(5, y), plain.pixelColor(5, y)) << y;
        // The first cell is 20 x 13 pixels, so (10, 6) is about its middle and must keep the
        // picture's colour.
        EXPECT_EQ(grid.pixelColor(10, 6), plain.pixelColor(10, 6)) << "between the lines";
        setWindowGrid("Test Grid", false);
        // Comparing the whole image catches a line pixel left anywhere, not just at the sampled
        // points.
        EXPECT_EQ(Grab(frame), plain);
    });
}

// The dialog dies at the end of each pass and takes the embedded picture with it, so the second
// pass must get a working window under a name already used once.
TEST(DisplayWindow, WorksAgainInANewDialogAfterItsHostWasDestroyed) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // Different grays, so that a picture left over from the first pass would show in the
        // second.
        const uchar value = run == 0 ? 40 : 220;
        TestDialog dlg;
        dlg.m_on_init = [&](TestDialog& d) {
            Embed(d, "Test Reused");
            imshow("Test Reused", cv::Mat(10, 10, CV_8UC1, cv::Scalar(value)));
        };
        dlg.Drive([&](TestDialog& d) {
            EXPECT_EQ(Grab(d.GetDlgItem(kFrame)).pixelColor(3, 3), QColor(value, value, value));
        });
    }
}

// A Qt parent deletes its children, so the picture window can vanish without DestroyAllWindows
// being called. The name must then yield null, not a dangling pointer, and be free to be made
// again.
TEST(DisplayWindow, SurvivesItsHostBeingDeletedBehindItsBack) {
    namedWindow("Test Orphan", WINDOW_AUTOSIZE);
    auto host = std::make_unique<QWidget>();
    SetParent(GetWindowHandle("Test Orphan"), host.get());
    host.reset(); // takes the picture window with it
    EXPECT_EQ(GetWindowHandle("Test Orphan"), nullptr);
    namedWindow("Test Orphan", WINDOW_AUTOSIZE);
    ASSERT_NE(GetWindowHandle("Test Orphan"), nullptr);
    EXPECT_NO_THROW(imshow("Test Orphan", cv::Mat(3, 3, CV_8UC3, cv::Scalar(1, 2, 3))));
}

// Refusal is by exception: for an empty picture, for a float picture, and for a 16-bit full image
// given beside a fitted picture.
TEST(DisplayWindow, RefusesPicturesItCannotShow) {
    EXPECT_THROW(imshow("Test Bad", cv::Mat()), cv::Exception);
    EXPECT_THROW(imshow("Test Bad", cv::Mat(2, 2, CV_32FC1, cv::Scalar(0))), cv::Exception);
    // This fitted picture is a plain 8-bit one, so the depth of the full image is what the last
    // call has to refuse.
    const Picture fitted = PreparePicture(cv::Mat(2, 2, CV_8UC1, cv::Scalar(9)));
    EXPECT_THROW(imshow("Test Bad", fitted, cv::Mat(4, 4, CV_16UC1, cv::Scalar(0))), cv::Exception);
}

namespace {

// A picture whose every pixel differs from its neighbours.
cv::Mat Varied(int cols, int rows, int type = CV_8UC3) {
    cv::Mat image(rows, cols, type);
    // The seed comes from the size, so a given size and type yields the same pixels on every run.
    // Two images that must differ therefore need another size or type, or a change made
    // afterwards.
    cv::RNG rng(cols * 31 + rows);
    // The upper bound of a uniform fill is exclusive, so 256 covers all byte values.
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// The colour the screen should show for an image pixel. It reads bytes, so the image must be 8-bit
// with one or three channels.
QColor ColourOf(const cv::Mat& image, int x, int y) {
    if (image.channels() == 1) {
        const int v = image.at<uchar>(y, x);
        return QColor(v, v, v);
    }
    const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
    // OpenCV stores blue, green, red; QColor takes red, green, blue.
    return QColor(p[2], p[1], p[0]);
}

// A window given a full image, embedded in a 200 x 120 frame of a plain host.
struct ZoomFixture {
    // Builds the host and frame first, embeds the view, and gives it its picture last. The Mat is
    // copied as a header, so `full` shares its pixels with the caller's image.
    explicit ZoomFixture(const char* window_name, const cv::Mat& image,
                         cv::Size fitted_size = {400, 200})
        : name(window_name), full(image) {
        host.resize(300, 200);
        frame = new QWidget(&host);
        frame->setGeometry(10, 10, 200, 120);
        namedWindow(name, WINDOW_AUTOSIZE);
        view = qobject_cast<QAbstractScrollArea*>(GetWindowHandle(name));
        // As in Win32, SetParent returns the previous parent, here the emptied outer window, which
        // is hidden at once.
        ShowWindow(SetParent(view, frame), SW_HIDE);
        host.show();
        Show(full, fitted_size);
    }
    // Closes every named window, including those of another live fixture, whose view pointer is
    // then dead. The body runs before the members are destroyed, so the host still exists at this
    // point.
    ~ZoomFixture() { DestroyAllWindows(); }
    // Hands over both pictures the view works with: a scaled copy for the fit and the full image
    // for zooming.
    void Show(const cv::Mat& image, cv::Size fitted_size) {
        cv::Mat fitted;
        cv::resize(image, fitted, fitted_size, 0, 0, cv::INTER_LINEAR);
        imshow(name, PreparePicture(fitted), image);
        // Lets pending layout and paint events run, so that sizes and scroll ranges are settled
        // before a test reads them.
        QApplication::processEvents();
    }
    // The scroll position in zoomed pixels. Added to a viewport position and divided by the zoom,
    // it gives the image pixel shown there.
    QPoint Offset() const {
        return {view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()};
    }
    // The viewport leaves out the scroll bars, so all grabbed pixels come from the picture area.
    QImage Seen() const { return Grab(view->viewport()); }

    std::string name;
    cv::Mat full;
    QWidget host;
    QWidget* frame = nullptr;
    // Not owned here: the view is a child of the frame, and the frame a child of the host.
    QAbstractScrollArea* view = nullptr;
};

// Taking an rvalue allows a temporary event. sendEvent delivers it before returning, so the effect
// can be checked on the next line.
void Send(QWidget* to, QEvent&& event) {
    QApplication::sendEvent(to, &event);
}

// `delta` is the angle, 120 for one notch, positive when turned away from the user. The pixel
// delta stays empty, as with an ordinary mouse.
void Wheel(QWidget* to, QPoint at, QPoint delta, Qt::KeyboardModifiers modifiers = {}) {
    Send(to, QWheelEvent(at, to->mapToGlobal(at), {}, delta, Qt::NoButton, modifiers,
                         Qt::NoScrollPhase, false));
}

// A press, one move and a release, with `by` relative to the start. The move names no button of
// its own but reports the held one, and the release reports none as still held.
void Drag(QWidget* to, Qt::MouseButton button, QPoint from, QPoint by) {
    const QPoint end = from + by;
    Send(to,
         QMouseEvent(QEvent::MouseButtonPress, from, to->mapToGlobal(from), button, button, {}));
    Send(to, QMouseEvent(QEvent::MouseMove, end, to->mapToGlobal(end), Qt::NoButton, button, {}));
    Send(to, QMouseEvent(QEvent::MouseButtonRelease, end, to->mapToGlobal(end), button,
                         Qt::NoButton, {}));
}

} // namespace

TEST(ZoomedWindow, FitsWholeThenStepsThroughTheSeriesTo1600PercentAndBack) {
    ZoomFixture z("Test Steps", Varied(1000, 500));
    EXPECT_TRUE(isWindowFitted(z.name));
    EXPECT_EQ(z.view->size(), QSize(200, 100)) << "the 400 x 200 picture, scaled down to fit";
    // The width decides: 200 / 1000 is 0.2, while the height alone would allow 120 / 500, or 0.24.
    EXPECT_DOUBLE_EQ(getWindowZoom(z.name), 0.2);
    // The fit's 0.2 is not a step of the series, so the first step in goes to the next larger one,
    // 0.25. The second 16 checks that zooming in stops at the top.
    const std::vector<double> in{0.25, 1.0 / 3, 0.5, 2.0 / 3, 1, 2, 3, 4, 6, 8, 12, 16, 16};
    for (const double step : in) {
        setWindowZoom(z.name, Zoom::In);
        EXPECT_DOUBLE_EQ(getWindowZoom(z.name), step);
    }
    EXPECT_EQ(z.view->size(), QSize(200, 120)) << "the whole frame";
    // Skips both entries of 16, so the way back starts at 12 and ends at 0.25, from where one more
    // step out reaches the fit.
    for (auto it = in.rbegin() + 2; it != in.rend(); ++it) {
        setWindowZoom(z.name, Zoom::Out);
        EXPECT_DOUBLE_EQ(getWindowZoom(z.name), *it);
    }
    setWindowZoom(z.name, Zoom::Out);
    EXPECT_TRUE(isWindowFitted(z.name));
    setWindowZoom(z.name, Zoom::Out);
    EXPECT_TRUE(isWindowFitted(z.name)) << "nothing below the fit";
    EXPECT_DOUBLE_EQ(getWindowZoom(z.name), 0.2);
    // Goes from the fit to 100 % in one command, without passing through the steps between.
    setWindowZoom(z.name, Zoom::ActualPixels);
    EXPECT_FALSE(isWindowFitted(z.name));
    EXPECT_EQ(getWindowZoom(z.name), 1);
    setWindowZoom(z.name, Zoom::Fit);
    EXPECT_TRUE(isWindowFitted(z.name));
    EXPECT_EQ(z.view->size(), QSize(200, 100));

    // A picture that fits is shown at its size, and 100 % is then the fit.
    ZoomFixture small("Test Small", Varied(80, 40), {80, 40});
    // An 80 x 40 picture is not enlarged to fill the 200 x 120 frame.
    EXPECT_EQ(getWindowZoom(small.name), 1);
    EXPECT_EQ(Grab(small.view), ToQImage(small.full).convertToFormat(QImage::Format_RGB32));
    setWindowZoom(small.name, Zoom::In);
    EXPECT_EQ(getWindowZoom(small.name), 2);
    EXPECT_EQ(small.view->size(), QSize(160, 80)) << "no scroll bars while it fits";
}

TEST(ZoomedWindow, ShowsTheImagesOwnPixelsAtActualSizeAndSquaresAbove) {
    for (const int type : {CV_8UC3, CV_8UC1}) {
        SCOPED_TRACE(type == CV_8UC3 ? "colour" : "gray");
        ZoomFixture z("Test Pixels", Varied(1000, 500, type));
        // Gives 100, 200 and 300 % in turn.
        for (const Zoom command : {Zoom::ActualPixels, Zoom::In, Zoom::In}) {
            setWindowZoom(z.name, command);
            // These zooms are whole numbers, so the cast is exact and integer division finds the
            // image pixel. At 300 % and offset 10, screen columns 0 and 1 show image column 3, and
            // screen column 2 shows column 4.
            const int zoom = int(getWindowZoom(z.name));
            SCOPED_TRACE(std::to_string(zoom * 100) + " %");
            // 7 is a multiple of neither 2 nor 3, so a view that began on the edge of an enlarged
            // square now begins inside one.
            z.view->horizontalScrollBar()->setValue(z.view->horizontalScrollBar()->value() + 7);
            const QImage seen = z.Seen();
            ASSERT_GT(seen.width(), 100);
            const QPoint offset = z.Offset();
            // Mismatches are counted, so a wrong picture gives one failure and not one for each
            // pixel.
            int wrong = 0;
            for (int y = 0; y < seen.height(); ++y)
                for (int x = 0; x < seen.width(); ++x)
                    wrong += seen.pixelColor(x, y) !=
                             ColourOf(z.full, (offset.x() + x) / zoom, (offset.y() + y) / zoom);
            EXPECT_EQ(wrong, 0) << "at offset " << offset.x() << ", " << offset.y();
        }
    }
}

TEST(ZoomedWindow, BelowHalfSizeEachScreenPixelIsMadeFromItsOwnArea) {
    // Blocks of 4 x 4 pixels, each of its own colour: at 25 % every screen pixel is one block.
    const cv::Mat blocks = Varied(300, 150);
    cv::Mat image;
    // The factor is exactly 4, so nearest-neighbour scaling repeats each source pixel as a 4 x 4
    // block without mixing colours.
    cv::resize(blocks, image, cv::Size(1200, 600), 0, 0, cv::INTER_NEAREST);
    ZoomFixture z("Test Quarter", image);
    // The fit is 200 / 1200, about 0.17, so one step in lands on 25 %.
    setWindowZoom(z.name, Zoom::In);
    ASSERT_EQ(getWindowZoom(z.name), 0.25);
    for (const int shift : {0, 37}) {
        z.view->verticalScrollBar()->setValue(shift);
        const QImage seen = z.Seen();
        // Read back from the scroll bars, since setValue limits the shift to their range.
        const QPoint offset = z.Offset();
        int wrong = 0;
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x)
                wrong += seen.pixelColor(x, y) != ColourOf(blocks, offset.x() + x, offset.y() + y);
        EXPECT_EQ(wrong, 0) << "at offset " << offset.x() << ", " << offset.y();
    }
}

TEST(ZoomedWindow, PansByScrollBarsWheelAndDraggingButNotByTheLeftButtonAlone) {
    ZoomFixture z("Test Pan", Varied(1000, 500));
    setWindowZoom(z.name, Zoom::ActualPixels);
    QWidget* viewport = z.view->viewport();
    QScrollBar* h = z.view->horizontalScrollBar();
    QScrollBar* v = z.view->verticalScrollBar();
    ASSERT_TRUE(h->isVisible() && v->isVisible());
    // At the maximum the last image column lies on the viewport's last column.
    EXPECT_EQ(h->maximum(), 1000 - viewport->width());
    EXPECT_EQ(v->maximum(), 500 - viewport->height());
    // Centred on the image.
    EXPECT_NEAR(h->value() + viewport->width() / 2, 500, 1);
    // Halving whole numbers can lose a pixel, hence the tolerance of 1.
    EXPECT_NEAR(v->value() + viewport->height() / 2, 250, 1);

    h->setValue(0);
    v->setValue(0);
    EXPECT_EQ(z.Seen().pixelColor(0, 0), ColourOf(z.full, 0, 0));
    h->setValue(h->maximum());
    v->setValue(v->maximum());
    EXPECT_EQ(z.Seen().pixelColor(viewport->width() - 1, viewport->height() - 1),
              ColourOf(z.full, 999, 499))
        << "the bottom-right corner";

    // Starts away from the edges, so that no scroll below is cut short by the range.
    h->setValue(300);
    v->setValue(200);
    Wheel(viewport, {20, 20}, {0, -120});
    // One notch is worth three single steps, and turning towards the user raises the value.
    EXPECT_EQ(v->value(), 200 + 3 * v->singleStep()) << "the wheel scrolls down";
    EXPECT_EQ(h->value(), 300);
    Wheel(viewport, {20, 20}, {0, -120}, Qt::ShiftModifier);
    EXPECT_EQ(h->value(), 300 + 3 * h->singleStep()) << "Shift+wheel scrolls sideways";

    const QPoint before = z.Offset();
    // The offset moves against the mouse: dragging by (-20, -15) adds (20, 15).
    Drag(viewport, Qt::MiddleButton, {50, 40}, {-20, -15});
    EXPECT_EQ(z.Offset(), before + QPoint(20, 15)) << "the picture follows the middle button";
    Drag(viewport, Qt::LeftButton, {50, 40}, {-20, -15});
    EXPECT_EQ(z.Offset(), before + QPoint(20, 15)) << "the left button alone does not pan";
    // Keys go to the view itself, while mouse events go to its viewport.
    Send(z.view, QKeyEvent(QEvent::KeyPress, Qt::Key_Space, {}));
    Drag(viewport, Qt::LeftButton, {50, 40}, {10, 5});
    Send(z.view, QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, {}));
    // Dragging by (10, 5) takes the offset from (20, 15) past `before` back to (10, 10).
    EXPECT_EQ(z.Offset(), before + QPoint(10, 10)) << "with Space held it does";
    Drag(viewport, Qt::LeftButton, {50, 40}, {10, 5});
    EXPECT_EQ(z.Offset(), before + QPoint(10, 10)) << "Space released";

    // Ctrl+wheel zooms about the point under the cursor.
    const QPoint cursor(30, 25);
    // At 100 % the offset plus the cursor is the image pixel itself; at 200 % the same pixel lies
    // at twice that position.
    const QPoint image_point = z.Offset() + cursor;
    Wheel(viewport, cursor, {0, 120}, Qt::ControlModifier);
    EXPECT_EQ(getWindowZoom(z.name), 2);
    EXPECT_EQ(z.Offset() + cursor, image_point * 2) << "the same pixel under the cursor";
    // Two notches in one event make two steps, from 2 to 1 and on to 2/3.
    Wheel(viewport, cursor, {0, -240}, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(getWindowZoom(z.name), 2.0 / 3);
}

TEST(ZoomedWindow, KeepsZoomAndCentreForAnImageOfTheSameSizeOnly) {
    ZoomFixture z("Test Keep", Varied(1000, 500));
    setWindowZoom(z.name, Zoom::ActualPixels);
    setWindowZoom(z.name, Zoom::In);
    z.view->horizontalScrollBar()->setValue(123);
    const QPoint offset = z.Offset();
    const double zoom = getWindowZoom(z.name);
    // The same size but other pixels, so a view still showing the old image would fail the colour
    // check below.
    const cv::Mat gray = Varied(1000, 500, CV_8UC1);
    z.Show(gray, {400, 200});
    EXPECT_EQ(getWindowZoom(z.name), zoom);
    EXPECT_EQ(z.Offset(), offset);
    // The zoom is 2 here, so a horizontal offset of 123 falls in image column 61.
    EXPECT_EQ(z.Seen().pixelColor(0, 0),
              ColourOf(gray, int(offset.x() / zoom), int(offset.y() / zoom)));
    z.Show(Varied(500, 1000), {200, 400});
    EXPECT_TRUE(isWindowFitted(z.name)) << "another size starts at the fit";
    setWindowZoom(z.name, Zoom::ActualPixels);
    imshow(z.name, cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 2, 3)));
    EXPECT_TRUE(isWindowFitted(z.name)) << "a picture alone does not zoom";
    // Without a full image the zoom is reported as 0, which a caller must rule out before dividing
    // by it.
    EXPECT_EQ(getWindowZoom(z.name), 0);
    setWindowZoom(z.name, Zoom::In);
    EXPECT_TRUE(isWindowFitted(z.name));
    EXPECT_EQ(z.view->size(), QSize(10, 10));
}

// Each picture the fit shows is that picture, also after one of the same size, whose scaled
// pixels the view writes over, and after one shown while zoomed in.
TEST(ZoomedWindow, TheFitShowsEachNewPictureAndNoneBefore) {
    const cv::Mat first = Varied(1000, 500);
    // Both have the size of the first picture, but one is inverted and the other turned upside
    // down, so a mix-up shows.
    cv::Mat second, third;
    cv::bitwise_not(first, second);
    cv::flip(first, third, 0);
    // The temporary fixture closes all windows when it ends, so both reference pictures are taken
    // before the long-lived fixture is made.
    const auto alone = [](const cv::Mat& image) { return ZoomFixture("Test Alone", image).Seen(); };
    const QImage second_alone = alone(second);
    const QImage third_alone = alone(third);
    ZoomFixture z("Test Again", first);
    z.Show(second, {400, 200});
    EXPECT_EQ(z.Seen(), second_alone);
    setWindowZoom(z.name, Zoom::ActualPixels);
    // Arrives while zoomed in, so the fit on the next line has to be made from this picture and
    // not from the second.
    z.Show(third, {400, 200});
    setWindowZoom(z.name, Zoom::Fit);
    EXPECT_EQ(z.Seen(), third_alone);
}

// Run with QT_SCALE_FACTOR=2 (its own test entry): 100 % is one device pixel per image pixel.
TEST(ZoomedWindowScaled, OneImagePixelIsOneDevicePixel) {
    ZoomFixture z("Test Scaled", Varied(1000, 500));
    if (z.view->devicePixelRatioF() != 2)
        GTEST_SKIP() << "runs with QT_SCALE_FACTOR=2";
    setWindowZoom(z.name, Zoom::ActualPixels);
    const QImage seen = z.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Qt grabs at device resolution, so at a ratio of 2 the image is twice the viewport's logical
    // size.
    ASSERT_EQ(seen.size(), z.view->viewport()->size() * 2) << "grabbed in device pixels";
    const QPoint offset = z.Offset();
    EXPECT_EQ(z.view->horizontalScrollBar()->maximum(), 1000 - seen.width())
        << "scrolled in device pixels";
    // One image pixel per device pixel, so the offset is added without any division.
    int wrong = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            wrong += seen.pixelColor(x, y) != ColourOf(z.full, offset.x() + x, offset.y() + y);
    EXPECT_EQ(wrong, 0) << "no blur, no shift";
    setWindowZoom(z.name, Zoom::In);
    EXPECT_EQ(getWindowZoom(z.name), 2);
}

// The selection is kept in full-image pixels, clamped, told of on every change, drawn as an
// outline over the picture, and dropped with the image's size.
TEST(ZoomedWindow, SelectionIsClampedOutlinedAndDroppedWithTheSize) {
    ZoomFixture z("Test Select", Varied(1000, 500));
    int told = 0;
    // The callback holds a reference to `told`, which dies before the fixture does, so the test
    // removes the callback at its end.
    setSelectionCallback(z.name, [&] { ++told; });
    setWindowZoom(z.name, Zoom::ActualPixels);
    z.view->horizontalScrollBar()->setValue(0);
    z.view->verticalScrollBar()->setValue(0);
    setWindowSelection(z.name, cv::Rect(-5, 10, 40, 1000));
    // From x -5 with width 40 the right edge is 35, so 35 columns remain after the cut at 0. From
    // y 10 the 500-row image leaves 490 rows.
    EXPECT_EQ(getWindowSelection(z.name), cv::Rect(0, 10, 35, 490));
    EXPECT_EQ(told, 1);
    setWindowSelection(z.name, cv::Rect(0, 10, 35, 490));
    EXPECT_EQ(told, 1) << "no change, nothing told";

    setWindowSelection(z.name, cv::Rect(20, 30, 50, 40));
    // Scrolled to 0 at 100 %, viewport and image coordinates are the same, so the rectangle's
    // numbers can be used directly.
    const QImage seen = z.Seen();
    // Row 30 is the top edge and row 31 already picture: the outline is one pixel thick and can be
    // black or white.
    const QColor top = seen.pixelColor(40, 30), inside = seen.pixelColor(40, 31);
    EXPECT_TRUE(top == Qt::black || top == Qt::white) << "the outline on its top edge";
    EXPECT_EQ(inside, ColourOf(z.full, 40, 31)) << "the picture inside it";

    // (60, 50) lies inside the selection, so the drag moves it and does not draw a new one.
    Drag(z.view->viewport(), Qt::LeftButton, {60, 50}, {10, 5});
    EXPECT_EQ(getWindowSelection(z.name), cv::Rect(30, 35, 50, 40)) << "moved from inside";
    // (160, 50) lies outside, so a new selection is drawn to (60, 70). Both end pixels count: 160
    // - 60 + 1 is 101 and 70 - 50 + 1 is 21.
    Drag(z.view->viewport(), Qt::LeftButton, {160, 50}, {-100, 20});
    EXPECT_EQ(getWindowSelection(z.name), cv::Rect(60, 50, 101, 21)) << "dragged backwards";

    z.Show(Varied(1000, 500, CV_8UC1), {400, 200});
    EXPECT_EQ(getWindowSelection(z.name), cv::Rect(60, 50, 101, 21)) << "the same size keeps it";
    const int before = told;
    z.Show(Varied(500, 1000), {200, 400});
    EXPECT_TRUE(getWindowSelection(z.name).empty()) << "another size drops it";
    EXPECT_EQ(told, before + 1);
    setWindowSelection(z.name, cv::Rect(1, 1, 5, 5));
    imshow(z.name, cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 2, 3)));
    EXPECT_TRUE(getWindowSelection(z.name).empty()) << "a picture alone has none";
    setWindowSelection(z.name, cv::Rect(1, 1, 5, 5));
    EXPECT_TRUE(getWindowSelection(z.name).empty());
    setSelectionCallback(z.name, {});
}

// With a line callback a drag over a picture alone draws a line and hands over its ends in the
// picture's pixels; a click draws none, and without the callback the drag does nothing.
TEST(DisplayWindow, LineDrawnOverAPictureAlone) {
    const cv::Mat picture(39, 60, CV_8UC3, cv::Scalar(30, 120, 200));
    TestDialog dlg;
    dlg.m_on_init = [&](TestDialog& d) {
        Embed(d, "Test Line");
        imshow("Test Line", picture);
    };
    dlg.Drive([&](TestDialog& d) {
        QWidget* viewport =
            qobject_cast<QAbstractScrollArea*>(GetWindowHandle("Test Line"))->viewport();
        std::vector<std::pair<cv::Point2d, cv::Point2d>> lines;
        setWindowLineCallback("Test Line",
                              [&](cv::Point2d a, cv::Point2d b) { lines.emplace_back(a, b); });
        // The picture is shown at its own size, so mouse positions are picture pixels: (5, 30)
        // plus (50, -20) ends at (55, 10). The ends come in the order they were drawn.
        Drag(viewport, Qt::LeftButton, {5, 30}, {50, -20});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, cv::Point2d(5, 30));
        EXPECT_EQ(lines[0].second, cv::Point2d(55, 10));
        // One pixel of travel still counts as a click.
        Drag(viewport, Qt::LeftButton, {5, 30}, {1, 0});
        EXPECT_EQ(lines.size(), 1u) << "a click draws no line";
        // An empty function removes the callback.
        setWindowLineCallback("Test Line", {});
        Drag(viewport, Qt::LeftButton, {5, 30}, {50, -20});
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(Grab(d.GetDlgItem(kFrame)).pixelColor(20, 20), QColor(200, 120, 30));
    });
}
