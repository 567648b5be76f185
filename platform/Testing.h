#pragma once

// Helpers for tests that drive real widgets: act inside the next modal loop, click a
// button by its text, type a key as a user would (shortcuts included).

#include "platform/ModalHook.h"

#include <QString>
#include <functional>

class QWidget;

namespace platform {
class Dialog;
}

namespace platform::testkit {

// Runs `dialog` modally with `body` as the first thing inside its loop; ends it with -1 if the
// body did not. Returns what DoModal() returned.
int DriveModal(Dialog& dialog, std::function<void()> body);

// Clicks the button of `window` whose text, without mnemonic marks, is `text`.
// Returns false if there is none.
bool ClickButton(QWidget* window, const QString& text);
// Types a key into the widget that has the focus in `window` (or into `window`).
void PressKey(QWidget* window, int key, int modifiers = 0);

} // namespace platform::testkit
