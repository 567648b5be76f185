/*
 * Builds a modal dialog from constant templates and records what its handlers receive, so that a
 * test can act on it and read the record. DoDataExchange ties control ids to the members, and
 * OnInitDialog gives the sliders their ranges before calling the test's own hook. The command
 * table routes menu commands, clicks and slider draws to handlers that append to vectors or count.
 * Drive runs the test's body while the dialog is up.
 */
#pragma once

// A small dialog with one control of each interactive kind, for driving the framework.

#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/Testing.h"

#include <QWidget>
#include <array>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvio_test {

using namespace platform;

inline constexpr int kFrame = 100, kList = 101, kSlider1 = 102, kSlider2 = 103, kGo = 104;
// kCmdUnrouted has a menu item but no entry in the command table, so choosing it reaches no
// handler of TestDialog.
inline constexpr int kCmdOne = 2001, kCmdNested = 2002, kCmdTop = 2003, kCmdUnrouted = 2004;

// A flat list read as a tree: Popup opens a level and End closes the innermost one. The first End
// closes "Sub" and the second "A", which puts "Top" directly on the bar.
inline constexpr std::array kEntries{
    MenuEntry{MenuEntryKind::Popup, "A"},
    MenuEntry{MenuEntryKind::Item, "One", kCmdOne},
    MenuEntry{MenuEntryKind::Popup, "Sub"},
    MenuEntry{MenuEntryKind::Item, "Nested", kCmdNested},
    MenuEntry{MenuEntryKind::Item, "Unrouted", kCmdUnrouted},
    MenuEntry{MenuEntryKind::End},
    MenuEntry{MenuEntryKind::End},
    MenuEntry{MenuEntryKind::Item, "Top", kCmdTop},
};
// Has static storage, which the constexpr kTemplate needs in order to hold its address.
inline constexpr MenuTemplate kMenu{500, kEntries};

// The frame is 40 x 24 units: 60 x 39 pixels.
inline constexpr std::array kControls{
    ControlTemplate{ControlKind::PictureFrame, kFrame, "", 10, 10, 40, 24},
    ControlTemplate{ControlKind::ListBox, kList, "", 60, 10, 60, 40, cs::Sort | cs::TabStop},
    ControlTemplate{ControlKind::Slider, kSlider1, "", 10, 60, 100, 15, cs::TabStop},
    ControlTemplate{ControlKind::Slider, kSlider2, "", 10, 80, 100, 15, cs::TabStop},
    ControlTemplate{ControlKind::PushButton, kGo, "&Go", 10, 100, 50, 14, cs::TabStop},
};

inline constexpr DialogTemplate kTemplate{501,
                                          "Test",
                                          200,
                                          130,
                                          "MS Shell Dlg",
                                          8,
                                          ws::Popup | ws::Caption | ws::SysMenu | ws::MinimizeBox,
                                          &kMenu,
                                          kControls};

// The records start empty and are never cleared here, so a test that needs fresh counts needs a
// new instance.
class TestDialog : public Dialog {
public:
    TestDialog() : Dialog(kTemplate) {}

    bool OnInitDialog() override {
        // Set before the base class runs, so that slider draws during its initialisation are
        // noticed too.
        m_in_init = true;
        Dialog::OnInitDialog();
        m_slider1.SetRange(0, 50);
        // Follows SetRange, so that 20 falls within the range 0 to 50 already in force.
        m_slider1.SetPos(20);
        m_slider2.SetRange(0, 10);
        // Runs once the sliders are set up but with m_in_init still true, so a draw that the hook
        // triggers counts as one during initialisation.
        if (m_on_init)
            m_on_init(*this);
        m_in_init = false;
        return true;
    }
    void DoDataExchange(DataExchange* dx) override {
        Dialog::DoDataExchange(dx);
        dx->Bind(kList, m_list);
        dx->Bind(kSlider1, m_slider1);
        dx->Bind(kSlider2, m_slider2);
        dx->Bind(kGo, m_go);
    }
    const CommandTable& GetCommandTable() const override {
        static const CommandTable table{
            CommandTable::OnMenu(kCmdOne, &TestDialog::OnOne),
            CommandTable::OnMenu(kCmdNested, &TestDialog::OnNested),
            CommandTable::OnMenu(kCmdTop, &TestDialog::OnTop),
            CommandTable::OnClicked(kGo, &TestDialog::OnGo),
            CommandTable::OnSliderDraw(kSlider1, &TestDialog::OnSlider1),
            CommandTable::OnSliderDraw(kSlider2, &TestDialog::OnSlider2),
        };
        return table;
    }

    void OnOne(CommandState*) { m_menu_calls.push_back(kCmdOne); }
    void OnNested(CommandState*) { m_menu_calls.push_back(kCmdNested); }
    void OnTop(CommandState*) {
        // Recorded before the throw, so the call shows in the list even when the handler fails.
        m_menu_calls.push_back(kCmdTop);
        if (m_throw_on_top)
            throw std::runtime_error("disk on fire");
    }
    void OnGo() { ++m_go_clicks; }
    void OnSlider1(NotifyHeader* n, long* r) { Record(n, r, m_slider1); }
    void OnSlider2(NotifyHeader* n, long* r) { Record(n, r, m_slider2); }

    // Runs `body` inside the modal loop; ends the dialog with -1 if the body did not.
    int Drive(std::function<void(TestDialog&)> body) {
        // The closure owns the moved body and refers to this dialog, which must therefore live
        // until the modal loop ends.
        return testkit::DriveModal(*this, [this, body = std::move(body)] { body(*this); });
    }

    // Optional; has to be set before the dialog is run to have an effect.
    std::function<void(TestDialog&)> m_on_init;
    ListBox m_list;
    Slider m_slider1, m_slider2;
    Button m_go;
    std::vector<int> m_menu_calls;
    std::vector<std::pair<int, int>> m_slider_events; // id, position
    int m_go_clicks = 0;
    // Stays true once set, so it can be checked long after initialisation is over.
    bool m_notified_during_init = false;
    bool m_throw_on_top = false;

private:
    void Record(NotifyHeader* n, long* r, const Slider& slider) {
        if (m_in_init)
            m_notified_during_init = true;
        // The id comes from the notification, but the position is read from the slider at that
        // moment. The caller must therefore pass the slider that belongs to the id.
        m_slider_events.emplace_back(n->id_from, slider.GetPos());
        *r = 0;
    }
    bool m_in_init = false;
};

} // namespace tarvio_test
