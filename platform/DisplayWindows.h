#pragma once

// Named display windows: a picture window inside an outer top-level window, found by name.
// The picture window can be moved into a frame of a dialog; imshow() then paints there, at
// the picture's own pixel size from the frame's top-left corner, cut off at its edges.

#include <QImage>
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
// Shows a prepared picture; nothing is copied.
void imshow(const std::string& name, const Picture& picture);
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
