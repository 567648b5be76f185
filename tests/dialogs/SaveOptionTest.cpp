#include "DialogFixture.h"

#include "dialogs/SaveOption.h"
#include "platform/ControlWidgets.h"
#include "res/resource.h"

#include <string>
#include <vector>

using namespace dialog_test;

namespace {

// The static texts without an identifier, in template order.
std::vector<std::string> FixedTexts(const SaveOption& d) {
    std::vector<std::string> texts;
    for (auto* label : d.GetSafeHwnd()->findChildren<platform::StaticLabel*>())
        if (!label->property("dialogItemId").isValid())
            texts.push_back(label->text().toStdString());
    return texts;
}

const std::vector<std::string> kFixed{"Estimate size", "00000", "Byte"};

TEST(SaveOption, OpensAt50AndOkHandsItBack) {
    SaveOption dlg;
    EXPECT_EQ(dlg.m_quality, 0);
    EXPECT_FALSE(dlg.m_accepted);
    const int result = Drive(dlg, [&] {
        EXPECT_EQ(dlg.GetSafeHwnd()->windowTitle(), "Save Option");
        EXPECT_EQ(dlg.m_slider.GetRangeMin(), 0);
        EXPECT_EQ(dlg.m_slider.GetRangeMax(), 100);
        EXPECT_EQ(dlg.m_slider.GetPos(), 50);
        EXPECT_EQ(dlg.m_quality, 50);
        EXPECT_EQ(dlg.m_quality_label.GetWindowText(), "50");
        EXPECT_EQ(FixedTexts(dlg), kFixed);
        EXPECT_FALSE(dlg.m_accepted);
        platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
    });
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_TRUE(dlg.m_accepted);
    EXPECT_EQ(dlg.m_quality, 50);
}

TEST(SaveOption, TheSliderGivesEveryValueFrom0To100AndTheFixedTextsStay) {
    SaveOption dlg;
    Drive(dlg, [&] {
        QSlider* slider = SliderOf(dlg, IDC_SLIDER1);
        const std::pair<std::function<void()>, int> moves[] = {
            {[&] { Press(slider, Qt::Key_End); }, 100},
            {[&] { DragTo(slider, 73); }, 73},
            {[&] { Press(slider, Qt::Key_Left); }, 72},
            {[&] { Press(slider, Qt::Key_Home); }, 0},
        };
        for (const auto& [move, value] : moves) {
            SCOPED_TRACE("at " + std::to_string(value));
            move();
            EXPECT_EQ(dlg.m_quality, value);
            EXPECT_EQ(dlg.m_quality_label.GetWindowText(), std::to_string(value));
            EXPECT_EQ(FixedTexts(dlg), kFixed);
        }
        platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
    });
    EXPECT_TRUE(dlg.m_accepted);
    EXPECT_EQ(dlg.m_quality, 0);
}

TEST(SaveOption, ASecondRunStartsAgainAt50) {
    SaveOption dlg;
    Drive(dlg, [&] {
        Press(SliderOf(dlg, IDC_SLIDER1), Qt::Key_End);
        platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
    });
    ASSERT_TRUE(dlg.m_accepted);
    Drive(dlg, [&] {
        EXPECT_FALSE(dlg.m_accepted);
        EXPECT_EQ(dlg.m_quality, 50);
        EXPECT_EQ(dlg.m_quality_label.GetWindowText(), "50");
        platform::testkit::PressKey(dlg.GetSafeHwnd(), Qt::Key_Escape);
    });
    EXPECT_FALSE(dlg.m_accepted);
}

} // namespace
