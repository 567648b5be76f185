/*
 * Runs the real main dialog and application object through their modal loops. DoModal and
 * InitInstance block until their window closes, so a test first queues an action with OnNextModal,
 * which runs once the next modal window is up and has to end it. Nested windows work the same way:
 * the main window's action queues one for the About box before it sends the command that opens it.
 * The actions write what they see into locals of the test, which are mostly checked after the loop
 * has returned.
 */
#include "app/AboutDlg.h"
#include "app/TarvioApp.h"
#include "editor/TarvioDlg.h"
#include "platform/Menu.h"
#include "platform/Testing.h"
#include "res/resource.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

using platform::testkit::OnNextModal;

namespace {

struct AboutSeen {
    QString caption;
    QStringList texts;
    bool has_icon = false;
    bool ok_is_default = false;
};

// Records what the About box shows, then closes it with `close`.
void ExpectAboutBox(AboutSeen& seen, std::function<void(QWidget*)> close) {
    // The action runs after this function has returned: it owns `close` by move but holds only a
    // reference to `seen`, which the caller must keep alive until the box has closed.
    OnNextModal([&seen, close = std::move(close)](QWidget* box) {
        seen.caption = box->windowTitle();
        for (auto* label : box->findChildren<QLabel*>()) {
            // The icon is a label too, so a label with a pixmap counts as the icon and `texts`
            // keeps only the lines of text.
            if (!label->pixmap().isNull())
                seen.has_icon = true;
            else
                seen.texts << label->text();
        }
        for (auto* button : box->findChildren<QPushButton*>())
            if (button->text() == "OK")
                seen.ok_is_default = button->isDefault();
        close(box);
    });
}

} // namespace

TEST(AboutBox, OpensFromTheSystemMenuShowsItsLinesAndClosesEveryWay) {
    const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> closers{
        {"OK", [](QWidget* box) { platform::testkit::ClickButton(box, "OK"); }},
        {"Enter", [](QWidget* box) { platform::testkit::PressKey(box, Qt::Key_Return); }},
        {"Escape", [](QWidget* box) { platform::testkit::PressKey(box, Qt::Key_Escape); }},
        {"CloseBox", [](QWidget* box) { box->close(); }},
    };
    for (const auto& [how, closer] : closers) {
        SCOPED_TRACE(how);
        // A lambda may not capture a structured binding before clang 16.
        const std::function<void(QWidget*)>& close = closer;
        CTarvioDlg dlg;
        CTarvioApp::Connect(dlg);
        AboutSeen seen;
        bool still_running = false;
        OnNextModal([&](QWidget*) {
            ExpectAboutBox(seen, close);
            // The About command is expected as the last entry of the system menu.
            dlg.GetSystemMenu(false)->popup()->actions().back()->trigger();
            still_running = dlg.GetSafeHwnd()->isVisible();
            dlg.EndDialog(platform::IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_TRUE(still_running) << "the About box changes nothing in the main window";
        EXPECT_EQ(seen.caption, "About Tarvio");
        EXPECT_TRUE(seen.has_icon);
        ASSERT_EQ(seen.texts.size(), 2);
        EXPECT_EQ(seen.texts[0], "Tarvio, Version 1.0");
        EXPECT_FALSE(seen.texts[1].isEmpty());
        EXPECT_TRUE(seen.ok_is_default);
        // Zero shows that both queued actions ran, the main window's and the box's; a leftover
        // would fire in the next case.
        EXPECT_EQ(platform::testkit::PendingModalActions(), 0);
    }
}

TEST(Application, InitInstanceRunsTheMainWindowAndReturnsFalseWhenItCloses) {
    CTarvioApp app;
    bool main_window_seen = false;
    OnNextModal([&](QWidget* window) {
        main_window_seen = window->windowTitle() == "Tarvio";
        EXPECT_NE(app.m_pMainWnd, nullptr);
        platform::testkit::PressKey(window, Qt::Key_Escape);
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(main_window_seen);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST(AboutBox, EverySystemCommandFrom16To31OpensIt) {
    CTarvioDlg dlg;
    CTarvioApp::Connect(dlg);
    std::vector<QString> captions;
    OnNextModal([&](QWidget*) {
        // 16 is IDM_ABOUTBOX (0x0010), and the ids up to 31 differ from it only in the low four
        // bits: 31 & 0xFFF0 is 16 again.
        for (unsigned id = 16; id <= 31; ++id) {
            // Queued anew for each id, since an action serves one window.
            OnNextModal([&](QWidget* box) {
                captions.push_back(box->windowTitle());
                platform::testkit::ClickButton(box, "OK");
            });
            dlg.OnSysCommand(id, 0);
        }
        dlg.EndDialog(platform::IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(captions, std::vector<QString>(16, "About Tarvio"));
}
