#pragma once

// Lets a test act inside the nested modal loop of the next dialog, message box or file
// dialog deterministically: each queued action runs once, as the first event of the next
// modal loop, with that loop's window.

#include <QString>
#include <functional>

class QWidget;

namespace platform::testing {

using ModalAction = std::function<void(QWidget* modal)>;

void OnNextModal(ModalAction action);
int PendingModalActions();
void ClearModalActions();

// Clicks the push button of `window` whose text, without mnemonic marks, is `text`.
// Returns false if there is none.
bool ClickButton(QWidget* window, const QString& text);
// Sends a key press and release to the widget that has the focus in `window` (or to it).
void PressKey(QWidget* window, int key, int modifiers = 0);

namespace detail {
// Called by the framework just before a modal loop starts.
void ModalStarting(QWidget* modal);
} // namespace detail

} // namespace platform::testing
