#pragma once

// Named display windows: a picture window inside an outer top-level window, found by name.
// The picture window can be moved into a frame of a dialog; imshow() then paints there, at
// the picture's own pixel size from the frame's top-left corner, cut off at its edges. A window
// given the full-size image of its picture fits the picture into the frame instead, and zooms
// and pans over the full image.

#include "platform/SelectionGeometry.h"

#include <QImage>
#include <functional>
#include <optional>
#include <opencv2/core/mat.hpp>
#include <string>

class QWidget;

namespace platform {

using WindowHandle = QWidget*;

// Creates the window if no window of that name exists; otherwise does nothing.
void namedWindow(const std::string& name, int flags);
// Shows a deep copy of `picture` (8-bit, 1, 3 or 4 channels). Creates the window if needed.
// Throws cv::Exception for an empty picture or an unsupported type, and with StsNoMem when
// there is no memory for the copy; the window then keeps what it showed.
void imshow(const std::string& name, const cv::Mat& picture);

// A picture copied for showing ahead of time, so that a caller can do the one step of imshow
// that needs memory before it changes anything, and show the picture afterwards.
struct Picture {
    QImage image;
};
// Throws as imshow does.
Picture PreparePicture(const cv::Mat& picture);
// The same without the copy: the picture keeps `picture`'s own pixels, which must not be
// written into afterwards.
Picture SharePicture(cv::Mat picture);
// Shows a prepared picture; nothing is copied.
void imshow(const std::string& name, const Picture& picture);
// Shows `fitted` from the frame's top-left corner, scaled down to fit the frame when it is
// larger (proportions kept, smoothly), and lets the window zoom and pan over `full`, the image
// `fitted` was made from. `full` is shared, never copied, and read on each paint away from the
// fit, so its pixels must not change while it is shown. The zoom and the view's centre stay
// when `full` has the size of the image shown before; otherwise, as after any other picture,
// the window shows the fit. Throws cv::Exception, changing nothing, for a `full` of a type
// that imshow does not take. `colours`, when given, converts each part of `full` that is shown
// away from the fit (8-bit blue-green-red, in place) for the screen.
void imshow(const std::string& name, const Picture& fitted, const cv::Mat& full,
            std::function<void(cv::Mat&)> colours = {});

// How a window that was given a full image zooms. The steps run on one series from the fit
// up to 1600 %, 100 % among them; In and Out do nothing past its ends. Ctrl+wheel over the
// window zooms the same way about the point under the cursor; the wheel, the scroll bars and
// dragging with the middle button, or the left one while Space is held, pan.
enum class Zoom { In, Out, ActualPixels, Fit };
void setWindowZoom(const std::string& name, Zoom zoom);
// Device pixels per pixel of the full image, also at the fit; 0 for a window without one.
double getWindowZoom(const std::string& name);
// True while the window shows its fitted picture (always, for a window without a full image).
bool isWindowFitted(const std::string& name);

// The selection of a window given a full image: a rectangle in full-image pixels, empty for
// none. Dragging with the left button selects from the pixel under the press to the pixel
// under the cursor, clamped to the image, whatever the zoom; a click without a drag clears it.
// It is dropped when the full image changes size and when the window shows a picture alone.
cv::Rect getWindowSelection(const std::string& name);
// Clamped to the full image; an empty rectangle clears it.
void setWindowSelection(const std::string& name, const cv::Rect& selection);
// `changed` runs after every change of the selection, whoever made it; for an existing window.
void setSelectionCallback(const std::string& name, std::function<void()> changed);
// A grid of even lines over the window's picture, as a guide to what is level.
void setWindowGrid(const std::string& name, bool on);
// While `drawn` is set, a left-button drag over the window's picture (one shown alone) draws a
// line, and `drawn` gets its ends, in the picture's pixels, when the button is let go; a click
// draws none. An empty function ends it.
void setWindowLineCallback(const std::string& name,
                           std::function<void(cv::Point2d from, cv::Point2d to)> drawn);
// What drawing and resizing the selection with the mouse keep (SelectionGeometry.h). Its eight
// handles resize it, and a drag inside it moves it.
void setWindowSelectionRatio(const std::string& name, const SelectionRatio& ratio);
// While the mouse draws, moves or resizes the selection: its size and place in image pixels, as
// the window shows them beside it; empty at other times.
std::string getWindowSelectionLabel(const std::string& name);

// `changed` runs after every change of the zoom, the fit included; for an existing window.
void setZoomCallback(const std::string& name, std::function<void()> changed);

// The next left click on the window's full image gives its pixel to `picked` instead of
// selecting; an empty one when a later pick or a null `picked` cancels it. False without a
// window of that name showing a full image.
bool pickWindowPoint(const std::string& name,
                     std::function<void(std::optional<cv::Point>)> picked);

// The picture window, or nullptr if there is no window of that name.
WindowHandle GetWindowHandle(const std::string& name);

WindowHandle GetParent(WindowHandle window);
// Makes `child` a child of `parent` at its top-left corner; returns the previous parent.
WindowHandle SetParent(WindowHandle child, WindowHandle parent);
bool ShowWindow(WindowHandle window, int command);

// Makes the named window paint inside `frame`: creates it at the picture's own size, moves its
// picture window into the frame and hides the outer window it leaves empty.
void EmbedNamedWindow(const std::string& name, WindowHandle frame);

// Moves every picture window hosted inside `host` back into its own outer window, hidden,
// so that it survives `host` being destroyed.
void ReleaseDisplayWindows(QWidget* host);
// Destroys every display window; called before the application object goes away.
void DestroyAllWindows();

} // namespace platform
