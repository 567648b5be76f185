#pragma once

// Named display windows: a picture window inside an outer top-level window, found by name.
// The picture window can be moved into a frame of a dialog; imshow() then paints there, at
// the picture's own pixel size from the frame's top-left corner, cut off at its edges.

#include <opencv2/core/mat.hpp>
#include <string>

class QWidget;

namespace platform {

using WindowHandle = QWidget*;

// Creates the window if no window of that name exists; otherwise does nothing.
void namedWindow(const std::string& name, int flags);
// Shows a deep copy of `picture` (8-bit, 1, 3 or 4 channels). Creates the window if needed.
// Throws cv::Exception for an empty picture or an unsupported type.
void imshow(const std::string& name, const cv::Mat& picture);
// The picture window, or nullptr if there is no window of that name.
WindowHandle GetWindowHandle(const std::string& name);

WindowHandle GetParent(WindowHandle window);
// Makes `child` a child of `parent` at its top-left corner; returns the previous parent.
WindowHandle SetParent(WindowHandle child, WindowHandle parent);
bool ShowWindow(WindowHandle window, int command);

// Moves every picture window hosted inside `host` back into its own outer window, hidden,
// so that it survives `host` being destroyed.
void ReleaseDisplayWindows(QWidget* host);
// Destroys every display window; called before the application object goes away.
void DestroyAllWindows();

} // namespace platform
