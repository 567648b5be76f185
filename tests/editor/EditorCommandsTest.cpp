/*
 * Checks how the editor's run ends and what its menu entries do while it runs. Each test builds a
 * dialog and hands Drive a body that acts on it while it is open; Drive returns the code the
 * dialog ended with, which the exit tests compare. Commands are triggered through the real menu
 * actions and buttons, and the About box is replaced by a function where it would open. Whatever
 * answers a message box has to be set up before the command that opens it, because that command
 * returns only after the box has closed.
 */
#include "EditorFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>
#include <ostream>

using namespace editor_test;
using platform::IDCANCEL;
using platform::IDOK;

// One way to leave the editor: act is run on the open dialog, and expected is the code the run
// must then return.
struct ExitCase {
    const char* name;
    std::function<void(CTarvioDlg&)> act;
    int expected;
    // Readable test names in CTest's listing.
    friend std::ostream& operator<<(std::ostream& os, const ExitCase& c) { return os << c.name; }
};

class EditorExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(EditorExit, EndsTheModalRunAtOnce) {
    CTarvioDlg dlg;
    EXPECT_EQ(Drive(dlg, [&] { GetParam().act(dlg); }), GetParam().expected);
}

// The last argument turns each name into part of the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AllWays, EditorExit,
    ::testing::Values(
        ExitCase{"FileExit",
                 [](CTarvioDlg& d) { d.GetMenu()->FindAction(ID_FILE_EXIT)->trigger(); }, IDCANCEL},
        ExitCase{"ExitButton",
                 [](CTarvioDlg& d) { static_cast<QPushButton*>(d.GetDlgItem(IDC_EXIT))->click(); },
                 IDCANCEL},
        ExitCase{
            "Escape",
            [](CTarvioDlg& d) { platform::testkit::PressKey(d.GetSafeHwnd(), Qt::Key_Escape); },
            IDCANCEL},
        ExitCase{"CloseBox", [](CTarvioDlg& d) { d.GetSafeHwnd()->close(); }, IDCANCEL},
        ExitCase{"EnterInHistoryList",
                 [](CTarvioDlg& d) {
                     // With the focus in the list, Enter does not press a focused Exit button. It
                     // is the one way in this table that ends with IDOK.
                     d.m_history_list.GetSafeHwnd()->setFocus();
                     platform::testkit::PressKey(d.GetSafeHwnd(), Qt::Key_Return);
                 },
                 IDOK},
        ExitCase{"ExitWithFlagsOfALoadedImage",
                 [](CTarvioDlg& d) {
                     // The flags are set by hand with no picture behind them, and RefreshMenu then
                     // brings the menu in line with them. Exit must still end the run in this
                     // state.
                     d.m_loaded = d.m_mode_bgr = true;
                     d.RefreshMenu();
                     d.GetMenu()->FindAction(ID_FILE_EXIT)->trigger();
                 },
                 IDCANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditorSystemMenu, EndsWithTheAboutEntryWhichOpensTheAboutBox) {
    CTarvioDlg dlg;
    int about_runs = 0;
    // Stands in for the real box, which would block the test until someone closed it, and counts
    // the calls instead.
    dlg.m_run_about_box = [&] { ++about_runs; };
    Drive(dlg, [&] {
        const QList<QAction*> actions = dlg.GetSystemMenu(false)->popup()->actions();
        // Guards the index size - 2 used next, which needs at least two entries.
        ASSERT_GE(actions.size(), 2);
        EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
        EXPECT_EQ(actions.back()->text(), "&About Tarvio...");
        actions.back()->trigger();
        EXPECT_EQ(about_runs, 1);

        // The four low bits are the platform's; every id from 16 to 31 means About.
        for (unsigned id = 16; id <= 31; ++id)
            dlg.OnSysCommand(id, 0);
        // One run from the menu entry plus sixteen from the ids 16 to 31 makes 17.
        EXPECT_EQ(about_runs, 17);
        // The neighbours on both sides must not count: without their four low bits, 32 stays 32
        // and 15 becomes 0, and neither is 16.
        dlg.OnSysCommand(32, 0);
        dlg.OnSysCommand(15, 0);
        EXPECT_EQ(about_runs, 17);
    });
}

TEST(EditorSystemMenu, PlatformEntriesStillWork) {
    CTarvioDlg dlg;
    int about_runs = 0;
    dlg.m_run_about_box = [&] { ++about_runs; };
    const int result = Drive(dlg, [&] {
        platform::Menu* system = dlg.GetSystemMenu(false);
        // Close comes last because it ends the run; Restore needs the window to have been
        // minimised first.
        system->FindAction(platform::SC_MINIMIZE)->trigger();
        EXPECT_TRUE(dlg.IsIconic());
        dlg.GetSafeHwnd()->repaint(); // paints the icon while minimised, without failing
        system->FindAction(platform::SC_RESTORE)->trigger();
        EXPECT_FALSE(dlg.IsIconic());
        system->FindAction(platform::SC_CLOSE)->trigger();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(about_runs, 0);
}

// A command that shows a message, with the caption its box must carry.
struct MessageCase {
    const char* name;
    int command;
    const char* caption;
    // Readable test names in CTest's listing.
    friend std::ostream& operator<<(std::ostream& os, const MessageCase& c) { return os << c.name; }
};

class EditorMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(EditorMessages, ShowTheirBoxAndChangeNothing) {
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        const Snapshot before = Take(dlg);
        QString caption, text;
        // Starts as a value the test does not expect, so the check for NoIcon fails if no box ever
        // appeared.
        QMessageBox::Icon icon = QMessageBox::Warning;
        QWidget* owner = nullptr;
        // Everything is copied out of the box while it is open, since it may be gone once OK has
        // been clicked and the command has returned.
        OnNextModal([&](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            owner = box->parentWidget();
            EXPECT_EQ(box->buttons().size(), 1);
            platform::testkit::ClickButton(box, "OK");
        });
        dlg.GetMenu()->FindAction(GetParam().command)->trigger();
        EXPECT_EQ(caption, GetParam().caption);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_EQ(icon, QMessageBox::NoIcon);
        EXPECT_EQ(owner, dlg.GetSafeHwnd());
        EXPECT_EQ(Take(dlg), before);
        EXPECT_TRUE(dlg.GetSafeHwnd()->isVisible());
    });
}

INSTANTIATE_TEST_SUITE_P(MenuBar, EditorMessages,
                         ::testing::Values(MessageCase{"Help", ID_HELP_HELP, "HELP"},
                                           MessageCase{"Author", ID_HELP_AUTHOR, "Author"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditorRobustness, NoMenuItemButtonOrSystemEntryStopsExitFromWorking) {
    CTarvioDlg dlg;
    dlg.m_run_about_box = [] {};
    const int result = Drive(dlg, [&] {
        ModalCloser closer;
        // Arms the closer afresh for each action, since many of them open a box and others do not.
        // What was not used is then cleared, so that it cannot answer a box of the next action.
        // The window must still be up after each one.
        auto poke = [&](const std::function<void()>& act) {
            closer.Arm();
            act();
            platform::testkit::ClearModalActions();
            ASSERT_TRUE(dlg.GetSafeHwnd()->isVisible());
        };
        // Exit, and Close in the loop below, are left out because they would end the run before
        // the other entries had their turn.
        for (const int id : kAllCommands)
            if (id != ID_FILE_EXIT)
                poke([&] { dlg.GetMenu()->FindAction(id)->trigger(); });
        for (QAction* action : dlg.GetSystemMenu(false)->popup()->actions())
            if (!action->isSeparator() &&
                action != dlg.GetSystemMenu(false)->FindAction(platform::SC_CLOSE))
                poke([&] { action->trigger(); });
        for (const int id : {IDC_OPEN, IDC_SAVE, IDC_HIST_PREV, IDC_HIST_NEXT})
            poke([&] { static_cast<QPushButton*>(dlg.GetDlgItem(id))->click(); });
        // Keys in the history list; Space on a focused Exit button would rightly end the run.
        dlg.m_history_list.GetSafeHwnd()->setFocus();
        for (const int key :
             {Qt::Key_Space, Qt::Key_F1, Qt::Key_Delete, Qt::Key_Down, Qt::Key_Home})
            poke([&] { platform::testkit::PressKey(dlg.GetSafeHwnd(), key); });
        dlg.GetMenu()->FindAction(ID_FILE_EXIT)->trigger();
    });
    EXPECT_EQ(result, IDCANCEL);
}
