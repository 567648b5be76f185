// The menu bar's keyboard and group boxes, driven through the window as the windowing system
// delivers input: keys and clicks reach the QWindow first, which hands them on.

#include "TestDialog.h"

#include "platform/Menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace tarvio_test;

namespace {

// Where the keyboard is: an open menu, else the dialog's window.
void Key(TestDialog& d, Qt::Key key) {
    // Looked up again for every key, because the key before may have opened or closed a menu.
    QWidget* popup = QApplication::activePopupWidget();
    QWindow* window = (popup ? popup : d.GetSafeHwnd())->windowHandle();
    // A failure here leaves only this helper; the calling test carries on with its next line.
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, key);
    // Lets events queued by the key run before the caller checks their effect.
    QApplication::processEvents();
}

QMenuBar* Bar(TestDialog& d) {
    return d.GetMenu()->menuBar();
}

QString Highlighted(TestDialog& d) {
    QAction* action = Bar(d)->activeAction();
    // An empty string means that no bar item is active.
    return action ? action->text() : QString();
}

// The focus on Go, whose click Return would give if the bar did not take it.
void Prepare(TestDialog& d) {
    // The window is activated first, because a widget only gets the keyboard focus while its
    // window is the active one.
    QApplication::setActiveWindow(d.GetSafeHwnd());
    d.m_go.GetSafeHwnd()->setFocus();
    QApplication::processEvents();
}

} // namespace

TEST(MenuKeyboard, AltAloneOpensTheFirstMenuAsF10Does) {
    for (const Qt::Key key : {Qt::Key_Alt, Qt::Key_F10}) {
        SCOPED_TRACE(key == Qt::Key_Alt ? "Alt" : "F10");
        // A new dialog for each key, so the F10 pass does not start from whatever state Alt left
        // behind.
        TestDialog dlg;
        dlg.Drive([&](TestDialog& d) {
            Prepare(d);
            Key(d, key);
            EXPECT_EQ(Highlighted(d), "A");
            EXPECT_EQ(QApplication::activePopupWidget(), Bar(d)->actions().first()->menu());
            Key(d, Qt::Key_Escape);
            // Key chooses its target afresh, so once the menu has closed, this second Escape goes
            // to the dialog's window.
            Key(d, Qt::Key_Escape);
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        });
    }
}

struct BarKeyCase {
    const char* name;
    Qt::Key key;
    // Whether the key is expected to run "Top"; if not, it must only make the bar let go.
    bool runs;
    friend std::ostream& operator<<(std::ostream& os, const BarKeyCase& c) { return os << c.name; }
};

class MenuKeyboardOnBarItem : public ::testing::TestWithParam<BarKeyCase> {};

// F10 opens "A", Right goes on to "Top", which has no menu.
TEST_P(MenuKeyboardOnBarItem, RunsItOnlyByItsKeysAndNeverPressesTheFocusedButton) {
    const BarKeyCase& c = GetParam();
    TestDialog dlg;
    dlg.Drive([&](TestDialog& d) {
        Prepare(d);
        Key(d, Qt::Key_F10);
        Key(d, Qt::Key_Right);
        EXPECT_EQ(Highlighted(d), "Top");
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        Key(d, c.key);
        EXPECT_EQ(d.m_menu_calls, c.runs ? std::vector<int>{kCmdTop} : std::vector<int>{});
        // Go still has the focus from Prepare, so a key that slipped past the bar could show up
        // here as a click.
        EXPECT_EQ(d.m_go_clicks, 0);
        EXPECT_EQ(Bar(d)->activeAction(), nullptr) << "the bar lets go";
        // Afterwards Return is the focused button's again.
        Key(d, Qt::Key_Return);
        EXPECT_EQ(d.m_go_clicks, 1);
        // The count has not moved since the check above, so the second Return reached the button
        // alone and did not run "Top" again.
        EXPECT_EQ(d.m_menu_calls.size(), c.runs ? 1u : 0u);
    });
}

// Return and Enter are separate key codes in Qt, the main key and the keypad one, so both are
// listed. Escape is the one case that runs nothing.
INSTANTIATE_TEST_SUITE_P(Keys, MenuKeyboardOnBarItem,
                         ::testing::Values(BarKeyCase{"Return", Qt::Key_Return, true},
                                           BarKeyCase{"Enter", Qt::Key_Enter, true},
                                           BarKeyCase{"Space", Qt::Key_Space, true},
                                           BarKeyCase{"Escape", Qt::Key_Escape, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MenuKeyboard, ArrowsGoOnFromABarItemIntoTheNextMenu) {
    TestDialog dlg;
    dlg.Drive([&](TestDialog& d) {
        Prepare(d);
        Key(d, Qt::Key_F10);
        Key(d, Qt::Key_Right); // "Top"
        Key(d, Qt::Key_Right); // round to "A", open, on its first item
        EXPECT_EQ(Highlighted(d), "A");
        QMenu* menu = Bar(d)->actions().first()->menu();
        // Asserted, not just expected: without the open menu, the Return below would go to the
        // dialog's window and test something else.
        ASSERT_EQ(QApplication::activePopupWidget(), menu);
        // The first item has to be highlighted already, since Return runs the highlighted one,
        // here kCmdOne.
        EXPECT_EQ(menu->activeAction(), d.GetMenu()->FindAction(kCmdOne));
        Key(d, Qt::Key_Return);
        EXPECT_EQ(d.m_menu_calls, std::vector<int>{kCmdOne});
        EXPECT_EQ(d.m_go_clicks, 0);
    });
}

namespace {

// Both buttons lie wholly inside a group box. Covered spans 20 to 60 across and 30 to 44 down,
// within Later's 10 to 70 both ways; Beside lies within Earlier in the same way.
constexpr int kCovered = 300, kBeside = 301;
// The group box comes after the button it frames, and the one before it after a second.
constexpr std::array kGroupControls{
    ControlTemplate{ControlKind::PushButton, kBeside, "Beside", 130, 30, 40, 14, cs::TabStop},
    ControlTemplate{ControlKind::GroupBox, -1, "Earlier", 120, 10, 60, 60},
    ControlTemplate{ControlKind::PushButton, kCovered, "Covered", 20, 30, 40, 14, cs::TabStop},
    ControlTemplate{ControlKind::GroupBox, -1, "Later", 10, 10, 60, 60},
};
constexpr DialogTemplate kGroupTemplate{502,       "Groups", 200,           90, "MS Shell Dlg", 8,
                                        ws::Popup, nullptr,  kGroupControls};

// Counts the clicks per button, so a click that is lost or reaches the wrong button shows in the
// numbers.
class GroupDialog : public Dialog {
public:
    GroupDialog() : Dialog(kGroupTemplate) {}
    const CommandTable& GetCommandTable() const override {
        // Built once and shared by all instances; it holds member function pointers, not a
        // particular dialog.
        static const CommandTable table{
            CommandTable::OnClicked(kCovered, &GroupDialog::OnCovered),
            CommandTable::OnClicked(kBeside, &GroupDialog::OnBeside),
        };
        return table;
    }
    void OnCovered() { ++covered; }
    void OnBeside() { ++beside; }
    int covered = 0, beside = 0;
};

} // namespace

TEST(GroupBox, NeverTakesAClickFromAControlOnItWhereverItComesInTheTemplate) {
    GroupDialog dlg;
    testkit::DriveModal(dlg, [&] {
        for (const int id : {kCovered, kBeside}) {
            QWidget* button = dlg.GetDlgItem(id);
            // Both childAt and the click below take dialog coordinates, so the button's own centre
            // is mapped to them.
            const QPoint centre = button->mapTo(dlg.GetSafeHwnd(), button->rect().center());
            // childAt gives the topmost child at the point, so a group box stacked above the
            // button would be returned instead.
            EXPECT_EQ(dlg.GetSafeHwnd()->childAt(centre), button) << id;
            // Sent to the dialog's window, not to the button, so that Qt's own hit test picks the
            // receiver. Clicking the button directly would bypass the stacking under test.
            QTest::mouseClick(dlg.GetSafeHwnd()->windowHandle(), Qt::LeftButton, {}, centre);
        }
        EXPECT_EQ(dlg.covered, 1);
        EXPECT_EQ(dlg.beside, 1);
    });
}
