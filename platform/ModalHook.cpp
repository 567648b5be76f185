/*
 * Keeps test actions in first-in, first-out order and gives one to each modal window about to
 * start. A zero timer delays the action until an event loop runs.
 */
#include "platform/ModalHook.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>

namespace platform::testkit {

namespace {
std::deque<ModalAction>& Queue() {
    static std::deque<ModalAction> queue;
    return queue;
}
} // namespace

void OnNextModal(ModalAction action) {
    Queue().push_back(std::move(action));
}
int PendingModalActions() {
    return static_cast<int>(Queue().size());
}
void ClearModalActions() {
    Queue().clear();
}

namespace detail {
void ModalStarting(QWidget* modal) {
    if (Queue().empty())
        return;
    ModalAction action = std::move(Queue().front());
    // Removed before it runs, so the action can queue another for a nested modal loop.
    Queue().pop_front();
    QPointer<QWidget> guard(modal);
    QTimer::singleShot(0, modal, [guard, action = std::move(action)] {
        if (guard)
            action(guard);
    });
}
} // namespace detail

} // namespace platform::testkit
