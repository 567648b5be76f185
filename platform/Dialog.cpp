#include "platform/Dialog.h"

#include "platform/ControlWidgets.h"
#include "platform/Controls.h"
#include "platform/DisplayWindows.h"
#include "platform/ErrorText.h"
#include "platform/FileDialog.h"
#include "platform/Menu.h"
#include "platform/MenuKeyboard.h"
#include "platform/MessageBox.h"
#include "platform/ModalHook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <stdexcept>
#include <string>

namespace platform {

// The Qt window of a running dialog. It only forwards to its Dialog.
class DialogWindow : public QDialog {
public:
    DialogWindow(Dialog& owner, QWidget* parent) : QDialog(parent), m_owner(owner) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // OnEscapeKey may use the key up by returning true; only otherwise does Escape cancel the
        // dialog.
        if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            if (!m_owner.OnEscapeKey())
                m_owner.Dispatch(IDCANCEL);
            return;
        }
        // Enter on the number pad carries the keypad modifier, which is masked out so that both
        // keys count as plain Enter. With Ctrl, Alt or Shift the key goes on to Qt.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // The focused push button takes Enter; then the default button; then IDOK.
            auto* focused = qobject_cast<QPushButton*>(focusWidget());
            QWidget* target = focused ? focused : m_owner.DefaultButton();
            if (auto* button = qobject_cast<QAbstractButton*>(target)) {
                // A disabled target still uses the key up. Falling through to IDOK would confirm a
                // dialog whose default button is greyed out.
                if (button->isEnabled())
                    button->click();
                return;
            }
            m_owner.Dispatch(IDOK);
            return;
        }
        QDialog::keyPressEvent(event);
    }
    // Closing is a request: the cancel handler decides, and if it does not call EndDialog the
    // event is ignored and the window stays open. Once the dialog has ended, the close passes
    // without a second cancel.
    void closeEvent(QCloseEvent* event) override {
        if (!m_owner.m_ended)
            m_owner.Dispatch(IDCANCEL);
        if (m_owner.m_ended)
            event->accept();
        else
            event->ignore();
    }
    // Qt's own reject and accept would end the dialog directly. Here they become commands, so
    // handlers can refuse; EndDialog finishes through done(), which does not come back through
    // these.
    void reject() override {
        if (!m_owner.m_ended)
            m_owner.Dispatch(IDCANCEL);
    }
    void accept() override {
        if (!m_owner.m_ended)
            m_owner.Dispatch(IDOK);
    }
    void changeEvent(QEvent* event) override {
        QDialog::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange)
            m_owner.UpdateSystemMenu();
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        m_owner.ShowSystemMenu(event->globalPos());
    }
    void paintEvent(QPaintEvent* event) override {
        QDialog::paintEvent(event);
        m_owner.Guarded([this] { m_owner.OnPaint(); });
    }
    // Files and text are taken, to be opened or refused with a reason; anything else is not.
    void dragEnterEvent(QDragEnterEvent* event) override {
        const QMimeData* data = event->mimeData();
        if (m_owner.m_accept_drops && (data->hasUrls() || data->hasText()) &&
            (event->possibleActions() & (Qt::CopyAction | Qt::LinkAction))) {
            // Copy is preferred and link is the fallback. A source that offers only a move is
            // refused, so it is never told that it may delete its original.
            event->setDropAction((event->possibleActions() & Qt::CopyAction) ? Qt::CopyAction
                                                                             : Qt::LinkAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    // Asked again here, because acceptance may have been switched off since the drag entered.
    void dropEvent(QDropEvent* event) override {
        if (!m_owner.m_accept_drops) {
            event->ignore();
            return;
        }
        DropData drop;
        const QMimeData* data = event->mimeData();
        for (const QUrl& url : data->urls()) {
            // Local files become paths in the encoding of the file system, ready for file
            // functions; other addresses stay as URLs.
            if (url.isLocalFile())
                drop.local_files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
            else
                drop.remote_urls.push_back(url.toString().toStdString());
        }
        // Set only for text alone, since a dragged link often offers its address as text too and
        // would otherwise count twice.
        drop.text = data->urls().isEmpty() && data->hasText();
        event->acceptProposedAction();
        m_owner.Guarded([&] { m_owner.OnDropFiles(drop); });
    }

private:
    Dialog& m_owner;
};

Icon LoadIcon(const char* resource_path) {
    return Icon(QString::fromUtf8(resource_path));
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}

// The control must have an id other than -1 in the template. During OnInitDialog the exception
// ends in DoModal's Guarded: the error is shown, the dialog still opens, and controls not yet
// bound stay unbound.
void DataExchange::Bind(int id, Control& control) {
    QWidget* widget = m_dialog.GetDlgItem(id);
    if (!widget)
        throw std::logic_error("dialog template has no control " + std::to_string(id));
    control.Attach(widget);
}

Dialog::Dialog(const DialogTemplate& dialog_template, QWidget* parent)
    : m_template(dialog_template), m_parent(parent) {}

Dialog::~Dialog() {
    TearDownWindow();
}

// With this empty table every lookup fails, which leaves IDOK and IDCANCEL to their built-in
// handling.
const CommandTable& Dialog::GetCommandTable() const {
    static const CommandTable empty;
    return empty;
}

// A failing f is reported and dropped; the caller carries on, and the dialog stays open unless f
// had already ended it.
template <class F> void Dialog::Guarded(F&& f) {
    // Nothing may unwind through Qt's event loop; a handler's own guard should have
    // reported the error already, so this is the last line of defence.
    try {
        f();
    } catch (...) {
        ErrorBox(GetSafeHwnd(), FailureText("The command"));
    }
}

namespace {

// A function to run when its event comes up, and what runs it: a child of the window, so that
// what is still posted goes with the window.
class LaterEvent : public QEvent {
public:
    static QEvent::Type Kind() {
        // Registered once and then reused, because RunPendingLater picks out its events by this
        // type.
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    explicit LaterEvent(std::function<void()> f) : QEvent(Kind()), run(std::move(f)) {}
    std::function<void()> run;
};

class LaterRunner : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent* e) override {
        if (e->type() != LaterEvent::Kind())
            return QObject::event(e);
        static_cast<LaterEvent*>(e)->run();
        return true;
    }
};

} // namespace

// With no window there is no event loop of this dialog to wait for, so f runs at once. Otherwise
// Qt owns the posted event, and destroying the window discards it together with the runner.
void Dialog::RunLater(std::function<void()> f) {
    if (!m_window) {
        Guarded(f);
        return;
    }
    if (!m_later)
        m_later = new LaterRunner(m_window);
    // Qt posts a window's repaint at low priority; below it, this comes after what is pending.
    QCoreApplication::postEvent(m_later, new LaterEvent([this, f = std::move(f)] { Guarded(f); }),
                                Qt::LowEventPriority - 1);
}

// Runs what RunLater has queued now, in the order it was posted, and leaves other events waiting.
void Dialog::RunPendingLater() {
    if (m_later)
        QCoreApplication::sendPostedEvents(m_later, LaterEvent::Kind());
}

void Dialog::BuildWindow() {
    ReleaseFileDialogs(); // none stays hidden behind a window that takes the keyboard
    m_window = new DialogWindow(*this, m_parent);
    m_window->setWindowTitle(QString::fromUtf8(m_template.caption));
    if (!m_big_icon.isNull())
        m_window->setWindowIcon(m_big_icon);
    QFont font;
    font.setFamilies({QString::fromUtf8(m_template.font), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSize(m_template.point_size);
    m_window->setFont(font);

    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_template.style & ws::SysMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (m_template.style & ws::MinimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    if (m_template.style & ws::AppWindow)
        flags = (flags & ~Qt::Dialog) | Qt::Window;
    m_window->setWindowFlags(flags);
    m_window->setAcceptDrops(m_accept_drops);

    int menu_height = 0;
    if (m_template.menu) {
        m_menu = new Menu(*m_template.menu, m_window, [this](int id) { RouteMenu(id); });
        menu_height = m_menu->menuBar()->sizeHint().height();
        new MenuKeyboard(m_window, m_menu->menuBar());
    }
    const int width = DialogUnitsToPixelsX(m_template.cx);
    const int height = DialogUnitsToPixelsY(m_template.cy);
    m_client = new QWidget(m_window);
    m_client->setGeometry(0, menu_height, width, height);
    if (m_menu)
        m_menu->menuBar()->setGeometry(0, 0, width, menu_height);
    if (m_template.style & ws::SizingBorder) {
        m_window->resize(width, height + menu_height);
    } else {
        m_window->setFixedSize(width, height + menu_height);
    }

    for (const ControlTemplate& c : m_template.controls) {
        QWidget* widget = CreateControlWidget(c, m_client);
        if (c.id == -1)
            continue;
        m_items[c.id] = widget;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const int id = c.id;
            QObject::connect(button, &QAbstractButton::clicked, m_window,
                             [this, id] { Dispatch(id); });
        }
        if (auto* box = qobject_cast<QSpinBox*>(widget)) {
            const int id = c.id;
            QObject::connect(box, &QSpinBox::valueChanged, m_window, [this, id] {
                Guarded([this, id] {
                    if (const auto* entry = GetCommandTable().Find(CommandTable::Kind::Change, id))
                        entry->call(*this, nullptr, nullptr, nullptr);
                });
            });
        }
    }

    if (m_template.style & ws::SysMenu) {
        m_system_menu = new Menu(m_window, [this](int id) {
            Guarded([this, id] { OnSysCommand(static_cast<unsigned>(id), 0); });
        });
        m_system_menu->AppendMenu(MF_STRING, SC_RESTORE, "&Restore");
        m_system_menu->AppendMenu(MF_STRING, SC_MINIMIZE, "Mi&nimize");
        m_system_menu->AppendMenu(MF_SEPARATOR);
        m_system_menu->AppendMenu(MF_STRING, SC_CLOSE, "&Close");
        UpdateSystemMenu();
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), m_window);
        QObject::connect(shortcut, &QShortcut::activated, m_window,
                         [this] { ShowSystemMenu(m_window->mapToGlobal(QPoint(0, 0))); });
    }
}

// Can be called at any time, also twice. Deleting the window deletes its child widgets too, which
// empties the bound control handles; the plain pointers have to be cleared by hand.
void Dialog::TearDownWindow() {
    if (!m_window)
        return;
    // Display windows outlive the dialog that hosts them.
    ReleaseDisplayWindows(m_window);
    delete m_window;
    m_window = nullptr;
    m_client = nullptr;
    m_menu = nullptr;
    m_system_menu = nullptr;
    m_items.clear();
}

int Dialog::DoModal() {
    TearDownWindow();
    // Cancel is the starting value, so a loop that ends without EndDialog reads as cancelled.
    m_result = IDCANCEL;
    m_ended = false;
    BuildWindow();

    bool default_focus = true;
    // Runs before the window is shown, so controls are filled without flicker. If it calls
    // EndDialog, the window never appears and the result is returned straight away. If it throws,
    // default_focus stays true.
    Guarded([&] { default_focus = OnInitDialog(); });

    if (!m_ended) {
        m_window->setWindowModality(Qt::ApplicationModal);
        m_window->show();
        // False from OnInitDialog means it has placed the focus itself; otherwise the first
        // enabled tab stop in template order gets it.
        if (default_focus) {
            for (const ControlTemplate& c : m_template.controls) {
                QWidget* widget = GetDlgItem(c.id);
                if (widget && (c.style & cs::TabStop) && widget->isEnabled()) {
                    widget->setFocus(Qt::OtherFocusReason);
                    break;
                }
            }
        }
        // Sliders notify once each when first drawn, then on every change of position.
        for (const ControlTemplate& c : m_template.controls) {
            // Connected only now, so positions set during OnInitDialog cause no calls of their
            // own. A handler may end the dialog, hence the check before each first notification.
            if (c.kind != ControlKind::Slider || c.id == -1)
                continue;
            const int id = c.id;
            auto* slider = static_cast<QSlider*>(GetDlgItem(id));
            QObject::connect(slider, &QSlider::valueChanged, m_window,
                             [this, id] { NotifySlider(id); });
            if (!m_ended)
                NotifySlider(id);
        }
    }
    if (!m_ended) {
        // Queued before the test hook's actions, so those see what these did.
        std::vector<std::function<void()>> after_show;
        // Taken out of the member first, so each function runs once; one that calls RunAfterShow
        // again adds to the list for the next DoModal.
        after_show.swap(m_after_show);
        for (auto& f : after_show)
            QTimer::singleShot(0, m_window, [this, f = std::move(f)] { Guarded(f); });
        testkit::detail::ModalStarting(m_window);
        m_window->exec();
    }
    const int result = m_result;
    TearDownWindow();
    return result;
}

// The flag is set before done(), so a close event caused by it is accepted and not turned into
// another cancel. Before the window is visible only the result is recorded, and DoModal then skips
// the event loop.
void Dialog::EndDialog(int result) {
    m_result = result;
    m_ended = true;
    if (m_window && m_window->isVisible())
        m_window->done(result);
}

// This is where the controls get bound, so an override that does not call it has to bind them
// itself.
bool Dialog::OnInitDialog() {
    DataExchange dx(*this);
    DoDataExchange(&dx);
    return true;
}

void Dialog::DoDataExchange(DataExchange*) {}
void Dialog::OnDropFiles(const DropData&) {}

void Dialog::RunAfterShow(std::function<void()> f) {
    m_after_show.push_back(std::move(f));
}

// Remembered as well as applied, so it may be called before the window exists; BuildWindow passes
// it on.
void Dialog::DragAcceptFiles(bool accept) {
    m_accept_drops = accept;
    if (m_window)
        m_window->setAcceptDrops(accept);
}
void Dialog::OnOK() {
    EndDialog(IDOK);
}
void Dialog::OnCancel() {
    EndDialog(IDCANCEL);
}
void Dialog::OnPaint() {}

void Dialog::OnSysCommand(unsigned id, long) {
    if (!m_window)
        return;
    // The low four bits are ignored: 0x1234 is matched as 0x1230.
    switch (id & 0xFFF0) {
    case SC_MINIMIZE:
        if (m_template.style & ws::MinimizeBox)
            m_window->showMinimized();
        break;
    case SC_RESTORE:
        m_window->showNormal();
        break;
    case SC_CLOSE:
        // Goes through closeEvent, so it is an ordinary cancel that the dialog may refuse.
        m_window->close();
        break;
    default:
        break;
    }
}

QWidget* Dialog::GetDlgItem(int id) const {
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

QWidget* Dialog::GetSafeHwnd() const {
    return m_window;
}

// Null before the window is built, and for a template without the system menu style.
Menu* Dialog::GetSystemMenu(bool) const {
    return m_system_menu;
}

void Dialog::SetIcon(const Icon& icon, bool big_icon) {
    (big_icon ? m_big_icon : m_small_icon) = icon;
    if (m_window)
        m_window->setWindowIcon(icon);
}

void Dialog::Invalidate(bool) {
    if (m_window)
        m_window->update();
}

// Has no effect without a window, and each new window starts again with the template's caption.
void Dialog::SetWindowText(const std::string& caption) {
    if (m_window)
        m_window->setWindowTitle(QString::fromStdString(caption));
}

std::string Dialog::GetWindowText() const {
    return m_window ? m_window->windowTitle().toStdString() : std::string();
}

void Dialog::SetModified(bool modified) {
    if (m_window)
        m_window->setWindowModified(modified);
}

bool Dialog::IsIconic() const {
    return m_window && m_window->isMinimized();
}

QRect Dialog::GetClientRect() const {
    return m_client ? QRect(QPoint(0, 0), m_client->size()) : QRect();
}

// The table comes first, so an entry for IDOK or IDCANCEL replaces the built-in handling. Other
// ids without an entry do nothing. Exceptions reach the caller here; Dispatch is the guarded way
// in.
void Dialog::SendCommand(int id) {
    if (const auto* entry = GetCommandTable().Find(CommandTable::Kind::Click, id)) {
        entry->call(*this, nullptr, nullptr, nullptr);
        return;
    }
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

void Dialog::Dispatch(int id) {
    Guarded([this, id] { SendCommand(id); });
}

void Dialog::RouteMenu(int command) {
    Guarded([&] {
        if (const auto* entry = GetCommandTable().Find(CommandTable::Kind::Menu, command)) {
            // Lives only for this call, so a handler must not keep the pointer.
            CommandState state(command);
            entry->call(*this, &state, nullptr, nullptr);
        }
    });
}

void Dialog::NotifySlider(int id) {
    Guarded([&] {
        if (const auto* entry = GetCommandTable().Find(CommandTable::Kind::SliderDraw, id)) {
            NotifyHeader header{id, NM_CUSTOMDRAW};
            long result = 0;
            entry->call(*this, nullptr, &header, &result);
        }
    });
}

// Called when the menu is built and again on each change of window state, since minimising and
// restoring swap which entries apply.
void Dialog::UpdateSystemMenu() {
    if (!m_system_menu)
        return;
    // Only what makes sense in the window's present state can be chosen.
    const bool minimised = IsIconic();
    const bool can_minimise = (m_template.style & ws::MinimizeBox) && !minimised;
    m_system_menu->EnableMenuItem(SC_RESTORE, minimised ? MF_ENABLED : MF_GRAYED);
    m_system_menu->EnableMenuItem(SC_MINIMIZE, can_minimise ? MF_ENABLED : MF_GRAYED);
}

void Dialog::ShowSystemMenu(const QPoint& global_pos) {
    if (m_system_menu)
        m_system_menu->popup()->popup(global_pos);
}

// Null when the template has no default button with an id; Enter then falls back to IDOK.
QWidget* Dialog::DefaultButton() const {
    for (const ControlTemplate& c : m_template.controls)
        if (c.kind == ControlKind::DefPushButton && c.id != -1)
            return GetDlgItem(c.id);
    return nullptr;
}

struct PaintDC::Impl {
    QPainter painter;
    QPoint origin;
};

// Qt allows painting on a widget only during its paint event, so this belongs in OnPaint. The
// painter works on the whole window; origin shifts drawing to the client area, so with a menu bar
// 22 pixels high DrawIcon(10, 10) draws at (10, 32). For a hidden window the painter stays
// inactive and DrawIcon does nothing.
PaintDC::PaintDC(Dialog& dialog) : m_impl(std::make_unique<Impl>()) {
    if (dialog.m_window && dialog.m_window->isVisible()) {
        m_impl->painter.begin(dialog.m_window);
        if (dialog.m_client)
            m_impl->origin = dialog.m_client->pos();
    }
}

// Defined here, where Impl is complete; destroying the painter also ends the painting.
PaintDC::~PaintDC() = default;

void PaintDC::DrawIcon(int x, int y, const Icon& icon) {
    if (!m_impl->painter.isActive())
        return;
    const int size = GetSystemMetrics(SM_CXICON);
    icon.paint(&m_impl->painter, QRect(m_impl->origin + QPoint(x, y), QSize(size, size)));
}

} // namespace platform
