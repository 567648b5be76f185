#pragma once

// A key held down in a window, told once as it goes down and once as it comes up, whichever of
// the window's widgets has the keyboard; the repeats of a held key are not told.

#include <functional>

class QWidget;

namespace platform {

// `held(true)` when `key` (a Qt::Key, without modifiers) goes down in `window` or any widget
// inside it, `held(false)` when it comes up or the window loses the keyboard. The key is taken:
// the focused widget does not see it. Ends with the window.
void WatchKeyHeld(QWidget* window, int key, std::function<void(bool held)> held);

} // namespace platform
