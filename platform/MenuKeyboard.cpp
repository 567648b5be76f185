#include "platform/MenuKeyboard.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace platform {

namespace {

QList<QAction*> Titles(const QMenuBar* bar) {
    QList<QAction*> titles;
    for (QAction* action : bar->actions())
        if (action->isVisible() && !action->isSeparator())
            titles.append(action);
    return titles;
}

} // namespace

MenuKeyboard::MenuKeyboard(QWidget* window, QMenuBar* bar)
    : QObject(window), m_window(window), m_bar(bar) {
    qApp->installEventFilter(this);
}

bool MenuKeyboard::InWindow(QObject* target) const {
    auto* widget = qobject_cast<QWidget*>(target);
    return widget && widget->window() == m_window;
}

void MenuKeyboard::Enter() {
    const QList<QAction*> titles = Titles(m_bar);
    if (titles.isEmpty())
        return;
    m_active = true;
    m_bar->setActiveAction(titles.constFirst());
}

void MenuKeyboard::Leave() {
    m_active = false;
    if (m_bar->activeAction())
        m_bar->setActiveAction(nullptr);
}

void MenuKeyboard::MoveTo(QAction* action) {
    m_bar->setActiveAction(action);
    // A menu opened from the bar by the keyboard starts on its first item, as when Right moves
    // from one open menu to the next.
    if (QMenu* menu = action->menu()) {
        for (QAction* item : menu->actions()) {
            if (item->isVisible() && !item->isSeparator() && item->isEnabled()) {
                menu->setActiveAction(item);
                break;
            }
        }
    }
}

bool MenuKeyboard::OnBarKey(int key) {
    QAction* current = m_bar->activeAction();
    const QList<QAction*> titles = Titles(m_bar);
    const qsizetype at = titles.indexOf(current);
    if (!current || at < 0)
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (current->menu()) {
            MoveTo(current);
        } else if (key != Qt::Key_Down && key != Qt::Key_Up) {
            Leave();
            // A greyed item is left alone, as a click on it would be.
            if (current->isEnabled())
                current->trigger();
        }
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const qsizetype step = key == Qt::Key_Right ? 1 : titles.size() - 1;
        MoveTo(titles.at((at + step) % titles.size()));
        return true;
    }
    case Qt::Key_Escape:
        Leave();
        return true;
    default:
        // Any other key goes where it would have gone, and the bar lets go.
        Leave();
        return false;
    }
}

bool MenuKeyboard::eventFilter(QObject* target, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (QApplication::activePopupWidget()) {
            // An open menu has the keyboard. One opened from this bar, by the mouse or not, is
            // now worked by keys, and so is the bar once Left or Right leads onto its items.
            if (m_bar->activeAction() && qobject_cast<QMenu*>(target))
                m_active = true;
            m_alt_armed = false;
            break;
        }
        // Only the widgets of this window count: the same key reaches its QWindow first.
        if (!InWindow(target))
            break;
        if (key->isAutoRepeat() && key->key() == Qt::Key_Alt)
            break;
        const bool alone = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        m_alt_armed = key->key() == Qt::Key_Alt;
        if (m_active && !m_bar->activeAction())
            m_active = false; // the bar let go by itself, say after a click
        if (m_active && alone && OnBarKey(key->key()))
            return true;
        if (key->key() == Qt::Key_F10 && alone) {
            Enter();
            return true;
        }
        break;
    }
    case QEvent::KeyRelease: {
        if (!InWindow(target))
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt && !key->isAutoRepeat() && m_alt_armed &&
            !QApplication::activePopupWidget()) {
            m_alt_armed = false;
            // Alt again leaves the bar, as it does on other desktops.
            if (m_active && m_bar->activeAction())
                Leave();
            else
                Enter();
            return true;
        }
        if (!key->isAutoRepeat())
            m_alt_armed = false;
        break;
    }
    case QEvent::MouseButtonPress:
        m_alt_armed = false;
        m_active = false;
        break;
    case QEvent::WindowDeactivate:
        if (target == m_window) {
            m_alt_armed = false;
            m_active = false;
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace platform
