// How both dialogs close, and what the caller then reads.

#include "DialogFixture.h"

#include "dialogs/SaveOption.h"
#include "res/resource.h"

#include <QPushButton>
#include <functional>
#include <string>

using namespace dialog_test;

namespace {

// One way to close one of the two dialogs, with what DoModal should return and what m_accepted
// should hold afterwards.
struct CloseCase {
    const char* name;
    bool save_option; // else the preview dialog
    std::function<void(platform::Dialog&)> act;
    // IDCANCEL in every row, even for OK, so a caller learns the user's choice from m_accepted and
    // not from this value.
    int result;
    bool accepted;
    friend std::ostream& operator<<(std::ostream& os, const CloseCase& c) { return os << c.name; }
};

void Click(platform::Dialog& d, const char* text) {
    EXPECT_TRUE(platform::testkit::ClickButton(d.GetSafeHwnd(), text));
}

void Key(platform::Dialog& d, int key) {
    platform::testkit::PressKey(d.GetSafeHwnd(), key);
}

// Enter while the slider has the focus, as it has when the dialog opens.
void EnterOnSlider(platform::Dialog& d) {
    EXPECT_EQ(d.GetSafeHwnd()->focusWidget(), d.GetDlgItem(IDC_SLIDER1));
    Key(d, Qt::Key_Return);
}

// Moves the focus off the slider first, so the key reaches the button itself.
void EnterOnOkButton(platform::Dialog& d) {
    d.GetDlgItem(IDC_BTN_OK)->setFocus();
    Key(d, Qt::Key_Return);
}

class Closing : public ::testing::TestWithParam<CloseCase> {};

TEST_P(Closing, OkAndEnterAcceptEveryOtherWayRefuses) {
    const CloseCase& c = GetParam();
    // Both dialogs are built for each case but only the chosen one runs. The preview gets its mode
    // and picture before DoModal, as a caller would set them.
    ImgPreview preview;
    preview.SetMode(ImgPreview::MODE_BRIGHTNESS);
    preview.m_input = Varied(200, 150);
    SaveOption save;
    // The cast gives both branches the common base type, so `dlg` refers to the dialog itself and
    // not to a copy.
    platform::Dialog& dlg = c.save_option ? static_cast<platform::Dialog&>(save) : preview;
    // Drive ends a dialog that is still open with -1, so an action that fails to close it shows up
    // as a wrong result.
    EXPECT_EQ(Drive(dlg, [&] { c.act(dlg); }), c.result);
    // The flag is read after the window is gone, as it belongs to the dialog object.
    EXPECT_EQ(c.save_option ? save.m_accepted : preview.m_accepted, c.accepted);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

using platform::IDCANCEL;
using platform::IDOK;

// The preview has no close box row because it has no close box, which the next test checks.
INSTANTIATE_TEST_SUITE_P(
    Ways, Closing,
    ::testing::Values(
        CloseCase{"PreviewOk", false, [](auto& d) { Click(d, "OK"); }, IDCANCEL, true},
        CloseCase{"PreviewCancel", false, [](auto& d) { Click(d, "Cancel"); }, IDCANCEL, false},
        CloseCase{"PreviewEscape", false, [](auto& d) { Key(d, Qt::Key_Escape); }, IDCANCEL, false},
        CloseCase{"PreviewEnterOnSlider", false, EnterOnSlider, IDCANCEL, true},
        CloseCase{"PreviewEnterOnOkButton", false, EnterOnOkButton, IDCANCEL, true},
        CloseCase{"SaveOptionOk", true, [](auto& d) { Click(d, "OK"); }, IDCANCEL, true},
        CloseCase{"SaveOptionCancel", true, [](auto& d) { Click(d, "Cancel"); }, IDCANCEL, false},
        CloseCase{"SaveOptionEscape", true, [](auto& d) { Key(d, Qt::Key_Escape); }, IDCANCEL,
                  false},
        CloseCase{"SaveOptionCloseBox", true, [](auto& d) { d.GetSafeHwnd()->close(); }, IDCANCEL,
                  false},
        CloseCase{"SaveOptionEnterOnSlider", true, EnterOnSlider, IDCANCEL, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Closing, OnlyTheSaveOptionDialogHasACloseBoxAndNeitherHasADefaultButton) {
    ImgPreview preview;
    preview.SetMode(ImgPreview::MODE_BLUR);
    preview.m_input = Varied(200, 150);
    SaveOption save;
    for (platform::Dialog* dlg :
         {static_cast<platform::Dialog*>(&preview), static_cast<platform::Dialog*>(&save)}) {
        // The flags and buttons are looked at inside the modal loop, while the window exists;
        // after DoModal the handle is null.
        Drive(*dlg, [&] {
            const bool close_box =
                dlg->GetSafeHwnd()->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            EXPECT_EQ(close_box, dlg == &save) << dlg->GetSafeHwnd()->windowTitle().toStdString();
            // With no default button, the accepted Enter on the slider in the cases above cannot
            // come from Qt clicking one.
            for (const int id : {IDC_BTN_OK, IDC_BTN_CANCEL})
                EXPECT_FALSE(qobject_cast<QPushButton*>(dlg->GetDlgItem(id))->isDefault());
        });
    }
}

} // namespace
