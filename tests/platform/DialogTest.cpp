/*
 * Checks how a modal dialog lives and ends, and how its menus, sliders, buttons and system menu
 * reach their handlers. Drive runs the dialog, calls the given action while it is open, and
 * returns the dialog's result. Handlers leave their traces in members of TestDialog, such as
 * m_menu_calls, m_slider_events and m_go_clicks, which the actions compare with what they
 * triggered. Work that must happen before the dialog is shown goes into m_on_init, set before
 * Drive is called.
 */
#include "TestDialog.h"

#include "platform/Menu.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <gtest/gtest.h>
#include <ostream>

using namespace tarvio_test;

// A horizontal unit is 6 / 4 = 1.5 pixels and a vertical one 13 / 8 = 1.625. For example, 377
// vertical units make 612.625, which rounds to 613.
TEST(DialogUnits, FixedBaseUnitsRoundToNearestPixel) {
    EXPECT_EQ(DialogUnitsToPixelsX(4), 6);
    EXPECT_EQ(DialogUnitsToPixelsY(8), 13);
    EXPECT_EQ(DialogUnitsToPixelsX(810), 1215);
    EXPECT_EQ(DialogUnitsToPixelsY(377), 613);
    EXPECT_EQ(DialogUnitsToPixelsX(1), 2); // 1.5 rounds up
    EXPECT_EQ(DialogUnitsToPixelsY(1), 2); // 1.625
    EXPECT_EQ(DialogUnitsToPixelsX(0), 0);
}

// The same object can be run again: the window is gone after the first run, and the second result
// is not coloured by the first.
TEST(Dialog, DoModalReturnsTheValueGivenToEndDialog) {
    TestDialog dlg;
    EXPECT_EQ(dlg.Drive([](TestDialog& d) { d.EndDialog(42); }), 42);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr) << "the window lives only while the dialog runs";
    // A second run starts afresh.
    EXPECT_EQ(dlg.Drive([](TestDialog& d) { d.EndDialog(7); }), 7);
}

// One way of ending a dialog, or of trying to, with the result that Drive must return.
struct EndCase {
    const char* name;
    std::function<void(TestDialog&)> act;
    int expected;
    // Readable test names in CTest's listing.
    friend std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }
};

class DialogEnding : public ::testing::TestWithParam<EndCase> {};

// The action runs inside the dialog, and an expected -1 stands for an action that did not end it.
TEST_P(DialogEnding, EndsWithTheExpectedResult) {
    TestDialog dlg;
    EXPECT_EQ(dlg.Drive(GetParam().act), GetParam().expected);
}

// Escape, the close box and the system menu's close entry must all arrive at the same IDCANCEL.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, DialogEnding,
    ::testing::Values(
        EndCase{"Escape", [](TestDialog& d) { testkit::PressKey(d.GetSafeHwnd(), Qt::Key_Escape); },
                IDCANCEL},
        EndCase{"CloseBox", [](TestDialog& d) { d.GetSafeHwnd()->close(); }, IDCANCEL},
        EndCase{"EnterInListBox",
                [](TestDialog& d) {
                    // With the focus in the list no push button takes the key, so Return falls to
                    // the default action, IDOK.
                    d.m_list.GetSafeHwnd()->setFocus();
                    testkit::PressKey(d.GetSafeHwnd(), Qt::Key_Return);
                },
                IDOK},
        EndCase{"EnterOnPushButtonClicksIt",
                [](TestDialog& d) {
                    // A focused push button takes Return for itself. The click count proves that
                    // it was pressed, and the result -1 that IDOK did not happen as well.
                    d.m_go.GetSafeHwnd()->setFocus();
                    testkit::PressKey(d.GetSafeHwnd(), Qt::Key_Return);
                    EXPECT_EQ(d.m_go_clicks, 1);
                },
                -1},
        EndCase{"SystemMenuClose",
                [](TestDialog& d) { d.GetSystemMenu(false)->FindAction(SC_CLOSE)->trigger(); },
                IDCANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

// Triggers the actions directly, so routing is tested without opening a menu.
TEST(Dialog, MenuItemsRunTheirHandlerOncePerActivationAndNeverWhileGreyed) {
    TestDialog dlg;
    dlg.Drive([](TestDialog& d) {
        Menu* menu = d.GetMenu();
        ASSERT_NE(menu, nullptr);
        menu->FindAction(kCmdNested)->trigger();
        menu->FindAction(kCmdTop)->trigger();
        menu->FindAction(kCmdUnrouted)->trigger(); // no handler: nothing happens
        // Compares order as well as content; the command without a handler must leave no entry.
        EXPECT_EQ(d.m_menu_calls, (std::vector<int>{kCmdNested, kCmdTop}));

        // EnableMenuItem returns the state from before the call, hence MF_ENABLED here and the two
        // grey flags when the item is enabled again.
        EXPECT_EQ(menu->EnableMenuItem(kCmdNested, MF_GRAYED | MF_DISABLED), int(MF_ENABLED));
        EXPECT_FALSE(menu->IsItemEnabled(kCmdNested));
        // A disabled QAction ignores trigger(), so the count must stay at 2.
        menu->FindAction(kCmdNested)->trigger();
        EXPECT_EQ(d.m_menu_calls.size(), 2u) << "a greyed item ran its handler";
        EXPECT_EQ(menu->EnableMenuItem(kCmdNested, MF_ENABLED), int(MF_GRAYED | MF_DISABLED));
        // An id the menu does not contain is reported as -1.
        EXPECT_EQ(menu->EnableMenuItem(9999, MF_ENABLED), -1);

        // Opening menus runs nothing.
        for (QAction* top : menu->menuBar()->actions()) {
            if (QMenu* sub = top->menu()) {
                // popup() returns at once, unlike exec(), so the loop can go on to process events
                // and hide the menu itself.
                sub->popup(QPoint(0, 0));
                QApplication::processEvents();
                sub->hide();
            }
        }
        EXPECT_EQ(d.m_menu_calls.size(), 2u);
    });
}

// CheckMenuItem returns the previous mark, as EnableMenuItem does with its state. A checkable
// QAction would normally flip when triggered; here the mark has to survive that.
TEST(Dialog, CheckMarksAreSetOnlyByTheProgram) {
    TestDialog dlg;
    dlg.Drive([](TestDialog& d) {
        Menu* menu = d.GetMenu();
        EXPECT_EQ(menu->CheckMenuItem(kCmdOne, MF_CHECKED), int(MF_UNCHECKED));
        EXPECT_TRUE(menu->IsItemChecked(kCmdOne));
        menu->FindAction(kCmdOne)->trigger(); // activating does not toggle it
        EXPECT_TRUE(menu->IsItemChecked(kCmdOne));
        EXPECT_EQ(menu->CheckMenuItem(kCmdOne, MF_UNCHECKED), int(MF_CHECKED));
        EXPECT_FALSE(menu->IsItemChecked(kCmdOne));
    });
}

TEST(Dialog, SlidersNotifyOnceEachWhenShownThenOnEveryChange) {
    TestDialog dlg;
    dlg.Drive([](TestDialog& d) {
        // Handlers must not run while the dialog is still being set up; the first notifications
        // come when it is shown, one per slider with its starting position.
        EXPECT_FALSE(d.m_notified_during_init);
        EXPECT_EQ(d.m_slider_events,
                  (std::vector<std::pair<int, int>>{{kSlider1, 20}, {kSlider2, 0}}));
        d.m_slider_events.clear();
        d.m_slider2.SetPos(7);
        d.m_slider2.SetPos(7);  // no change, no notification
        d.m_slider1.SetPos(99); // clamped to the range
        // Moves made by the program notify too. The second event carries the clamped 50, not the
        // 99 that was asked for.
        EXPECT_EQ(d.m_slider_events,
                  (std::vector<std::pair<int, int>>{{kSlider2, 7}, {kSlider1, 50}}));
    });
}

// Click() on a disabled button must have no effect, so the count stays at 1.
TEST(Dialog, ButtonsRouteTheirClicksAndDisabledButtonsIgnoreThem) {
    TestDialog dlg;
    dlg.Drive([](TestDialog& d) {
        d.m_go.Click();
        EXPECT_EQ(d.m_go_clicks, 1);
        d.m_go.EnableWindow(false);
        EXPECT_FALSE(d.m_go.IsWindowEnabled());
        d.m_go.Click();
        EXPECT_EQ(d.m_go_clicks, 1);
    });
}

TEST(Dialog, SystemMenuHoldsThePlatformEntriesFirstAndOpensByKeyAndMouse) {
    TestDialog dlg;
    // Appends during initialisation, to show that a program's entries land behind the platform's
    // own.
    dlg.m_on_init = [](TestDialog& d) {
        d.GetSystemMenu(false)->AppendMenu(MF_SEPARATOR);
        d.GetSystemMenu(false)->AppendMenu(MF_STRING, 0x10, "&Extra");
    };
    dlg.Drive([](TestDialog& d) {
        Menu* system = d.GetSystemMenu(false);
        ASSERT_NE(system, nullptr);
        const QList<QAction*> actions = system->popup()->actions();
        // Guards the fixed indexes 0 to 3 and the count from the end below, which would otherwise
        // read past a shorter list.
        ASSERT_GE(actions.size(), 5);
        EXPECT_EQ(actions[0], system->FindAction(SC_RESTORE));
        EXPECT_EQ(actions[1], system->FindAction(SC_MINIMIZE));
        EXPECT_EQ(actions[3], system->FindAction(SC_CLOSE));
        EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
        EXPECT_EQ(actions.back()->text(), "&Extra");

        QApplication::setActiveWindow(d.GetSafeHwnd()); // shortcuts need the active window
        testkit::PressKey(d.GetSafeHwnd(), Qt::Key_Space, Qt::AltModifier);
        QApplication::processEvents();
        EXPECT_TRUE(system->popup()->isVisible()) << "Alt+Space";
        system->popup()->hide();

        // The event needs the same point twice, in the window's coordinates and in the screen's.
        QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                      d.GetSafeHwnd()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(d.GetSafeHwnd(), &right_click);
        EXPECT_TRUE(system->popup()->isVisible()) << "right click on the background";
        system->popup()->hide();

        system->FindAction(SC_MINIMIZE)->trigger();
        EXPECT_TRUE(d.IsIconic());
        system->FindAction(SC_RESTORE)->trigger();
        EXPECT_FALSE(d.IsIconic());
    });
}

// An exception that leaves a menu handler must not tear down the dialog.
TEST(Dialog, AnEscapingErrorBecomesOneMessageBoxAndTheDialogGoesOn) {
    TestDialog dlg;
    dlg.m_throw_on_top = true;
    QString caption, text;
    dlg.Drive([&](TestDialog& d) {
        // Has to be registered before the trigger, because the message box blocks inside trigger()
        // until something closes it. The texts are copied out while the box still exists.
        testkit::OnNextModal([&](QWidget* box) {
            caption = box->windowTitle();
            text = static_cast<QMessageBox*>(box)->text();
            testkit::ClickButton(box, "OK");
        });
        d.GetMenu()->FindAction(kCmdTop)->trigger();
        EXPECT_TRUE(d.GetSafeHwnd()->isVisible());
    });
    EXPECT_EQ(caption, "Errors");
    EXPECT_TRUE(text.contains("disk on fire")) << text.toStdString();
    // Zero means the registered action was used up, so a box really appeared.
    EXPECT_EQ(testkit::PendingModalActions(), 0);
}
