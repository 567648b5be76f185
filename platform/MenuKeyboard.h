#pragma once

// The keyboard of a window's menu bar, the same in every window that has one: F10, or Alt
// pressed and released alone, opens the first menu; arrows go on from there, also onto the
// bar's own items (those without a menu), which Return, Enter or Space then run and Escape
// leaves. Qt's styles here give the bar no keyboard of its own.

#include <QObject>

class QAction;
class QMenuBar;
class QWidget;

namespace platform {

class MenuKeyboard : public QObject {
public:
    MenuKeyboard(QWidget* window, QMenuBar* bar);

protected:
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    bool InWindow(QObject* target) const;
    // Highlights the first title and opens its menu.
    void Enter();
    void Leave();
    // Keys while a title of the bar is highlighted and no menu is open; true when taken.
    bool OnBarKey(int key);
    void MoveTo(QAction* action);

    QWidget* m_window;
    QMenuBar* m_bar;
    bool m_alt_armed = false;
    bool m_active = false; // the keyboard entered the bar, and has not left it since
};

} // namespace platform
