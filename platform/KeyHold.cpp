/*
 * Filters the whole application's events to follow one key in one window. Matching presses and
 * releases are swallowed, and the last state told is remembered, so the callback hears changes
 * only.
 */
#include "platform/KeyHold.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace platform {

namespace {

class KeyHold : public QObject {
public:
    KeyHold(QWidget* window, int key, std::function<void(bool)> held)
        : QObject(window), m_window(window), m_key(key), m_held(std::move(held)) {
        qApp->installEventFilter(this);
    }
    ~KeyHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Once the window is inactive the release may go elsewhere, so the key counts as up now;
        // the event itself passes on.
        if (type == QEvent::WindowDeactivate && watched == m_window && m_down) {
            Tell(false);
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !m_window || widget->window() != m_window)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so the same key on the keypad matches too.
        if (key->key() != m_key || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (!key->isAutoRepeat())
            Tell(type == QEvent::KeyPress);
        // Repeats are swallowed as well, though not told.
        return true;
    }

private:
    void Tell(bool down) {
        if (down == m_down)
            return;
        m_down = down;
        m_held(down);
    }

    QPointer<QWidget> m_window;
    int m_key;
    std::function<void(bool)> m_held;
    bool m_down = false;
};

} // namespace

void WatchKeyHeld(QWidget* window, int key, std::function<void(bool held)> held) {
    // The window owns the filter and deletes it, which also uninstalls it.
    if (window)
        new KeyHold(window, key, std::move(held));
}

} // namespace platform
