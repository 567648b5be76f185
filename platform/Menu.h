#pragma once

// A menu bar or pop-up menu whose items are addressed by command identifier anywhere in
// its tree, as a dialog's menu and its system menu are.

#include "platform/Types.h"

#include <QObject>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace platform {

class Menu : public QObject {
    Q_OBJECT
public:
    using Activated = std::function<void(int command)>;

    // A menu bar built from a template, owned by `parent`. A pop-up with an identifier is
    // greyed and enabled by it as an item is.
    Menu(const MenuTemplate& menu, QWidget* parent, Activated activated);
    // An empty pop-up menu (the system menu), owned by `parent`.
    Menu(QWidget* parent, Activated activated);

    // MF_GRAYED / MF_DISABLED / MF_ENABLED by command; returns the previous state, or -1 if
    // there is no such item.
    int EnableMenuItem(int command, unsigned flags);
    // MF_CHECKED / MF_UNCHECKED by command; returns the previous state, or -1.
    int CheckMenuItem(int command, unsigned flags);
    // A keyboard shortcut such as "Ctrl+O" for the item, or several separated by "; ", the
    // first shown beside its caption. It runs the item exactly as a click does, and nothing
    // while the item is greyed.
    bool SetShortcut(int command, const std::string& keys);
    // Several shortcuts for one item; the first is the one shown.
    bool SetShortcuts(int command, const std::vector<std::string>& keys);
    // The caption of an item ('&' marks its mnemonic), and whether it is in the menu at all.
    bool SetItemText(int command, const std::string& caption);
    bool ShowItem(int command, bool show);
    // MF_SEPARATOR, or MF_STRING with a command and a caption, at the end of the top level.
    bool AppendMenu(unsigned flags, int command = 0, const std::string& caption = {});

    bool HasItem(int command) const { return m_actions.count(command) != 0; }
    bool IsItemEnabled(int command) const;
    bool IsItemChecked(int command) const;
    QAction* FindAction(int command) const;
    QMenuBar* menuBar() const { return m_bar; }
    QMenu* popup() const { return m_popup; }

private:
    QAction* AddItem(QWidget* where, const QString& caption, int command);

    QMenuBar* m_bar = nullptr;
    QMenu* m_popup = nullptr;
    Activated m_activated;
    std::map<int, QAction*> m_actions;
};

} // namespace platform
