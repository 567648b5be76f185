#pragma once

// Values and plain-data templates shared by the dialog framework and the resources that
// describe Tarvio's windows. Everything here is data: no Qt, no behaviour.

#include <cstdint>
#include <span>

namespace platform {

// Dialog results and the commands that the keyboard sends.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Menu item states and kinds; combined with | as usual for bit flags.
inline constexpr unsigned MF_BYCOMMAND = 0x0;
inline constexpr unsigned MF_ENABLED = 0x0;
inline constexpr unsigned MF_GRAYED = 0x1;
inline constexpr unsigned MF_DISABLED = 0x2;
inline constexpr unsigned MF_UNCHECKED = 0x0;
inline constexpr unsigned MF_CHECKED = 0x8;
inline constexpr unsigned MF_STRING = 0x0;
inline constexpr unsigned MF_SEPARATOR = 0x800;

// Message box types.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;

// System menu commands that the framework handles itself.
inline constexpr unsigned SC_MINIMIZE = 0xF020;
inline constexpr unsigned SC_CLOSE = 0xF060;
inline constexpr unsigned SC_RESTORE = 0xF120;

// Metrics.
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;

// Display window flags.
inline constexpr int WINDOW_AUTOSIZE = 1;

// Window styles of a dialog template.
namespace ws {
inline constexpr std::uint32_t Popup = 1u << 0;
inline constexpr std::uint32_t Visible = 1u << 1;
inline constexpr std::uint32_t Caption = 1u << 2;
inline constexpr std::uint32_t SysMenu = 1u << 3;
inline constexpr std::uint32_t SizingBorder = 1u << 4;
inline constexpr std::uint32_t MinimizeBox = 1u << 5;
inline constexpr std::uint32_t ModalFrame = 1u << 6;
inline constexpr std::uint32_t AppWindow = 1u << 7; // shown in the task bar
} // namespace ws

// Control styles; each kind reads only the bits that concern it.
namespace cs {
inline constexpr std::uint32_t TabStop = 1u << 0;
inline constexpr std::uint32_t Disabled = 1u << 1;
inline constexpr std::uint32_t NoPrefix = 1u << 2; // static text: show '&' as it is
inline constexpr std::uint32_t Sort = 1u << 3;     // list box: case-insensitive sorted insertion
inline constexpr std::uint32_t Notify = 1u << 4;   // list box: reports selection
inline constexpr std::uint32_t VScroll = 1u << 5;  // list box: vertical scroll bar when needed
inline constexpr std::uint32_t Border = 1u << 6;   // list box: sunken border
inline constexpr std::uint32_t NoIntegralHeight = 1u << 7;
inline constexpr std::uint32_t NoTicks = 1u << 8; // slider
// Static text: a text too long for the control loses its middle to "...", and the whole text
// is its tooltip.
inline constexpr std::uint32_t PathEllipsis = 1u << 9;
} // namespace cs

enum class ControlKind {
    GroupBox,
    PushButton,
    DefPushButton,
    FlatPushButton,
    StaticText,
    StaticIcon,   // text holds the icon resource path
    PictureFrame, // empty frame; hosts a display window
    BlackFrame,   // frame with a black outline
    ListBox,
    Slider,
    CheckBox,
    NumberBox, // a whole number typed or stepped with the arrow keys
};

struct ControlTemplate {
    ControlKind kind;
    int id; // -1: no identifier
    const char* text;
    int x, y, cx, cy; // dialog units
    std::uint32_t style = 0;
};

// A menu in the order of a resource script: a pop-up opens a level, End closes it.
enum class MenuEntryKind { Item, Popup, Separator, End };

struct MenuEntry {
    MenuEntryKind kind;
    const char* caption = "";
    int command = 0; // for a pop-up: 0, or an identifier by which it is greyed like an item
};

struct MenuTemplate {
    int id;
    std::span<const MenuEntry> entries;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy; // dialog units
    const char* font;
    int point_size;
    std::uint32_t style;
    const MenuTemplate* menu; // nullptr: no menu bar
    std::span<const ControlTemplate> controls;
};

// Dialog units to pixels with fixed base units: 6 x 13 pixels per 4 x 8 units, rounded to
// the nearest pixel, so a layout is the same on every machine.
constexpr int DialogUnitsToPixelsX(int units) {
    return units >= 0 ? (units * 6 + 2) / 4 : -((-units * 6 + 2) / 4);
}
constexpr int DialogUnitsToPixelsY(int units) {
    return units >= 0 ? (units * 13 + 4) / 8 : -((-units * 13 + 4) / 8);
}

} // namespace platform
