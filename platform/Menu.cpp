/*
 * Builds a tree of Qt menus from a flat list of entries, or starts with an empty pop-up, and lets
 * callers reach an item at any depth by its command number. Items, and pop-ups with a nonzero
 * command, are entered in m_actions as they are created; the setters and queries find them there
 * through FindAction. Control comes back the other way: a click or shortcut triggers the QAction,
 * whose lambda passes the command to m_activated.
 */
#include "platform/Menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <vector>

namespace platform {

Menu::Menu(const MenuTemplate& menu, QWidget* parent, Activated activated)
    : QObject(parent), m_bar(new QMenuBar(parent)), m_activated(std::move(activated)) {
    // The open menus, innermost last, with the bar at the bottom. For Popup, Item, End, Item, the
    // first item lands in the pop-up and the second on the bar.
    std::vector<QWidget*> levels{m_bar};
    for (const MenuEntry& entry : menu.entries) {
        QWidget* where = levels.back();
        const QString caption = QString::fromUtf8(entry.caption);
        switch (entry.kind) {
        case MenuEntryKind::Popup: {
            QMenu* sub = nullptr;
            if (auto* bar = qobject_cast<QMenuBar*>(where))
                sub = bar->addMenu(caption);
            else
                sub = static_cast<QMenu*>(where)->addMenu(caption);
            // The menu action is the entry that opens the pop-up, so disabling it closes off
            // everything below. Command 0 means no identifier and stays out of the map.
            if (entry.command)
                m_actions[entry.command] = sub->menuAction();
            levels.push_back(sub);
            break;
        }
        case MenuEntryKind::End:
            // The bar is never popped: a surplus End is ignored, and back() stays valid.
            if (levels.size() > 1)
                levels.pop_back();
            break;
        case MenuEntryKind::Separator:
            if (auto* sub = qobject_cast<QMenu*>(where))
                sub->addSeparator();
            break;
        case MenuEntryKind::Item:
            AddItem(where, caption, entry.command);
            break;
        }
    }
}

Menu::Menu(QWidget* parent, Activated activated)
    : QObject(parent), m_popup(new QMenu(parent)), m_activated(std::move(activated)) {}

QAction* Menu::AddItem(QWidget* where, const QString& caption, int command) {
    auto* action = new QAction(caption, where);
    where->addAction(action);
    // For a repeated command, lookups reach the item added last.
    m_actions[command] = action;
    connect(action, &QAction::triggered, this, [this, action, command] {
        // Check marks belong to the program: undo the toggle Qt makes on activation.
        if (action->isCheckable()) {
            // setChecked would emit toggled() for a state that the program never changed; the
            // blocker holds it back.
            const QSignalBlocker blocker(action);
            action->setChecked(!action->isChecked());
        }
        // A greyed item is never run, whoever asks.
        if (action->isEnabled() && m_activated)
            m_activated(command);
    });
    return action;
}

QAction* Menu::FindAction(int command) const {
    // find() rather than [], which would insert a null entry that HasItem then counts.
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

int Menu::EnableMenuItem(int command, unsigned flags) {
    QAction* action = FindAction(command);
    if (!action)
        return -1;
    const int previous = action->isEnabled() ? int(MF_ENABLED) : int(MF_GRAYED | MF_DISABLED);
    // Either bit greys the item: MF_GRAYED gives 1 & 3 = 1, so it is disabled, while MF_ENABLED
    // gives 0.
    action->setEnabled((flags & (MF_GRAYED | MF_DISABLED)) == 0);
    return previous;
}

bool Menu::SetShortcut(int command, const std::string& keys) {
    QAction* action = FindAction(command);
    if (!action)
        return false;
    action->setShortcuts(
        QKeySequence::listFromString(QString::fromStdString(keys), QKeySequence::PortableText));
    return true;
}

bool Menu::SetShortcuts(int command, const std::vector<std::string>& keys) {
    QAction* action = FindAction(command);
    if (!action)
        return false;
    QList<QKeySequence> sequences;
    for (const std::string& key : keys)
        sequences.append(QKeySequence(QString::fromStdString(key), QKeySequence::PortableText));
    // Replaces the earlier shortcuts; an empty list removes them.
    action->setShortcuts(sequences);
    return true;
}

bool Menu::SetItemText(int command, const std::string& caption) {
    QAction* action = FindAction(command);
    if (!action)
        return false;
    action->setText(QString::fromStdString(caption));
    return true;
}

int Menu::CheckMenuItem(int command, unsigned flags) {
    QAction* action = FindAction(command);
    if (!action)
        return -1;
    const int previous = action->isChecked() ? int(MF_CHECKED) : int(MF_UNCHECKED);
    const bool check = (flags & MF_CHECKED) != 0;
    // A mark needs a checkable action. Clearing does not make one, so an item never checked stays
    // plain.
    if (check)
        action->setCheckable(true);
    action->setChecked(check);
    return previous;
}

bool Menu::AppendMenu(unsigned flags, int command, const std::string& caption) {
    // Just one of m_bar and m_popup is set, depending on the constructor.
    QWidget* where = m_bar ? static_cast<QWidget*>(m_bar) : static_cast<QWidget*>(m_popup);
    if (flags & MF_SEPARATOR) {
        if (m_popup)
            m_popup->addSeparator();
        else
            m_bar->addSeparator();
        return true;
    }
    AddItem(where, QString::fromStdString(caption), command);
    return true;
}

bool Menu::ShowItem(int command, bool show) {
    QAction* action = FindAction(command);
    if (!action)
        return false;
    // A hidden item keeps its place in m_actions, so it can be shown again.
    action->setVisible(show);
    return true;
}

bool Menu::IsItemEnabled(int command) const {
    QAction* action = FindAction(command);
    return action && action->isEnabled();
}

bool Menu::IsItemChecked(int command) const {
    QAction* action = FindAction(command);
    return action && action->isChecked();
}

} // namespace platform
