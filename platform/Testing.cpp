#include "platform/Testing.h"

#include "platform/ControlWidgets.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>

namespace platform::testing {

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

bool ClickButton(QWidget* window, const QString& text) {
    if (!window)
        return false;
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (StripMnemonic(button->text()) == StripMnemonic(text)) {
            button->click();
            return true;
        }
    }
    return false;
}

void PressKey(QWidget* window, int key, int modifiers) {
    if (!window)
        return;
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    const auto mods = Qt::KeyboardModifiers(modifiers);
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QCoreApplication::sendEvent(target, &release);
}

namespace detail {
void ModalStarting(QWidget* modal) {
    if (Queue().empty())
        return;
    ModalAction action = std::move(Queue().front());
    Queue().pop_front();
    QPointer<QWidget> guard(modal);
    QTimer::singleShot(0, modal, [guard, action = std::move(action)] {
        if (guard)
            action(guard);
    });
}
} // namespace detail

} // namespace platform::testing
