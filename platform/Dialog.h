#pragma once

// A modal dialog built from a template. A derived class binds its member controls in
// DoDataExchange(), sets itself up in OnInitDialog() and lists its handlers in one
// CommandTable.

#include "platform/CommandTable.h"
#include "platform/Types.h"

#include <QIcon>
#include <QPointer>
#include <QRect>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace platform {

class Control;
class Dialog;
class DialogWindow;
class Menu;

using Icon = QIcon;

// Loads an icon from a Qt resource path (":/...").
Icon LoadIcon(const char* resource_path);
// Fixed metrics; SM_CXICON and SM_CYICON are the icon size of a minimised window.
int GetSystemMetrics(int index);

// What was dropped on a dialog, sorted by what it is.
struct DropData {
    std::vector<std::string> local_files; // paths, as the file system spells them
    std::vector<std::string> remote_urls; // addresses that are not local files; never fetched
    bool text = false;                    // plain text without any address
};

class DataExchange {
public:
    explicit DataExchange(Dialog& dialog) : m_dialog(dialog) {}
    // Binds a member control to the dialog's control with this identifier. A template
    // without that control is a programming error and throws std::logic_error.
    void Bind(int id, Control& control);

private:
    Dialog& m_dialog;
};

class Dialog {
public:
    explicit Dialog(const DialogTemplate& dialog_template, QWidget* parent = nullptr);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the window, runs OnInitDialog(), shows it and returns the value given to
    // EndDialog() once it is closed.
    int DoModal();
    void EndDialog(int result);

    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange* dx);
    virtual void OnOK();     // Enter while no push button has the focus
    virtual void OnCancel(); // Escape and the close box
    // Escape, before it cancels: true when the dialog took the key for something else.
    virtual bool OnEscapeKey() { return false; }
    virtual void OnSysCommand(unsigned id, long param);
    virtual void OnPaint();
    virtual const CommandTable& GetCommandTable() const;

    // Valid while the dialog runs; nullptr otherwise.
    QWidget* GetDlgItem(int id) const;
    QWidget* GetSafeHwnd() const;
    Menu* GetMenu() const { return m_menu; }
    Menu* GetSystemMenu(bool revert) const;

    void SetIcon(const Icon& icon, bool big_icon);
    Icon GetIcon(bool big_icon) const { return big_icon ? m_big_icon : m_small_icon; }
    void Invalidate(bool erase = true);
    bool IsIconic() const;
    // The caption of the window. "[*]" in it stands for the modified mark, shown as "*" while
    // the window is marked modified and as nothing otherwise.
    void SetWindowText(const std::string& caption);
    std::string GetWindowText() const;
    void SetModified(bool modified);
    QRect GetClientRect() const;
    const DialogTemplate& GetTemplate() const { return m_template; }

    // Runs `f` behind the error guard once the window is shown and its loop runs, on the next
    // modal run (and only that one).
    void RunAfterShow(std::function<void()> f);
    // Runs `f` behind the error guard on a later turn of the event loop, once the window has
    // painted what was asked of it before; at once while the window is not open.
    void RunLater(std::function<void()> f);
    // Runs now what RunLater() has posted and not yet run, as the next turn of the loop would.
    void RunPendingLater();
    // Lets the window take files and text dropped on it; OnDropFiles() gets them.
    void DragAcceptFiles(bool accept = true);
    virtual void OnDropFiles(const DropData& drop);

    // Routes a command from a control or the keyboard: the click handler of that button if
    // the table has one, else OnOK() for IDOK and OnCancel() for IDCANCEL.
    void SendCommand(int id);

private:
    friend class DialogWindow;
    friend class PaintDC;
    void BuildWindow();
    void TearDownWindow();
    void Dispatch(int id); // SendCommand() behind the error guard
    void RouteMenu(int command);
    void NotifySlider(int id);
    void ShowSystemMenu(const QPoint& global_pos);
    void UpdateSystemMenu();
    QWidget* DefaultButton() const;
    template <class F> void Guarded(F&& f);

    const DialogTemplate& m_template;
    QPointer<QWidget> m_parent;
    DialogWindow* m_window = nullptr;
    QWidget* m_client = nullptr;
    Menu* m_menu = nullptr;
    Menu* m_system_menu = nullptr;
    std::map<int, QWidget*> m_items;
    Icon m_big_icon, m_small_icon;
    int m_result = IDCANCEL;
    bool m_ended = false;
    bool m_accept_drops = false;
    std::vector<std::function<void()>> m_after_show;
    QPointer<QObject> m_later; // runs what RunLater() posts; a child of the window
};

// Paints on a dialog from inside OnPaint().
class PaintDC {
public:
    explicit PaintDC(Dialog& dialog);
    ~PaintDC();
    void DrawIcon(int x, int y, const Icon& icon);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
