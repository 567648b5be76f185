#pragma once

// A queue of actions, each run once as the first event of the next modal loop that the
// framework starts (dialog, message box or file dialog), with that loop's window. Tests use
// it to act inside nested modal loops deterministically; the program itself never queues.

#include <functional>

class QWidget;

namespace platform::testkit {

using ModalAction = std::function<void(QWidget* modal)>;

void OnNextModal(ModalAction action);
int PendingModalActions();
void ClearModalActions();

namespace detail {
// Called by the framework just before a modal loop starts.
void ModalStarting(QWidget* modal);
} // namespace detail

} // namespace platform::testkit
