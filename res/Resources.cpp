/*
 * Holds the program's dialogs, main menu, About string and icon path as compile-time tables and
 * answers lookups by identifier. Control rows and menu entries are gathered in arrays, a template
 * names its array, and kDialogs lists the dialog templates for FindDialog to search. The order of
 * definitions matters, since a template can only name an array or a menu defined above it. The
 * tables are constant and live as long as the program, so a reference or pointer handed out stays
 * valid. A lookup that misses throws for a dialog but yields empty text for a string or an icon.
 */
#include "res/Resources.h"

#include "res/resource.h"

#include <array>
#include <stdexcept>

namespace res {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::MenuEntry;
using platform::MenuEntryKind;
using platform::MenuTemplate;
namespace cs = platform::cs;
namespace ws = platform::ws;

namespace {

// Named by all four dialog templates. The control widths below are fitted to their text, so a font
// with wider letters may no longer leave room for the labels.
constexpr const char* kDialogFont = "MS Shell Dlg";
// Used twice, as the text of the icon control in the About box and as the answer of IconPath, so
// both name the same picture.
constexpr const char* kIconPath = ":/tarvio/icons/tarvio.svg";

// Opens a submenu: the entries that follow belong to it until the matching End(). The command
// stays 0, so this form suits a pop-up that nothing has to find by identifier.
constexpr MenuEntry Popup(const char* caption) {
    return {MenuEntryKind::Popup, caption, 0};
}
// The same with an identifier for the pop-up itself, which lets code address the submenu apart
// from its items: ID_FILE_RECENT is 32840, while the items inside run from 32841 to 32850.
constexpr MenuEntry Popup(const char* caption, int command) {
    return {MenuEntryKind::Popup, caption, command};
}
// The caption may be empty, as for the recent files, whose commands are fixed here while their
// text is not.
constexpr MenuEntry Item(const char* caption, int command) {
    return {MenuEntryKind::Item, caption, command};
}
// Has neither caption nor command, so the kind alone tells it from an empty item.
constexpr MenuEntry Separator() {
    return {MenuEntryKind::Separator, "", 0};
}
// Closes the innermost open Popup(). With one too few, the entries after it would slip into the
// submenu; with one too many, the level above would end early.
constexpr MenuEntry End() {
    return {MenuEntryKind::End, "", 0};
}

// The menu tree written flat, in display order, with Popup() and End() as brackets. Inside File,
// Recent Files opens a second level; its End() returns to File, so Next Picture is a File item
// again, and the later End() closes File. Help and Author follow the last End() and so stand on
// the top level as plain items. The ten recent slots must cover their range without a gap: 32841 +
// 8 is 32849, and ID_FILE_RECENT_LAST is 32850.
constexpr std::array kMainMenuEntries{
    Popup("File"),
    Item("&Open", ID_FILE_OPEN),
    // Filled in with the pictures opened last; the editor shows only the items in use.
    Popup("Recent Files", ID_FILE_RECENT),
    Item("", ID_FILE_RECENT_FIRST),
    Item("", ID_FILE_RECENT_FIRST + 1),
    Item("", ID_FILE_RECENT_FIRST + 2),
    Item("", ID_FILE_RECENT_FIRST + 3),
    Item("", ID_FILE_RECENT_FIRST + 4),
    Item("", ID_FILE_RECENT_FIRST + 5),
    Item("", ID_FILE_RECENT_FIRST + 6),
    Item("", ID_FILE_RECENT_FIRST + 7),
    Item("", ID_FILE_RECENT_FIRST + 8),
    Item("", ID_FILE_RECENT_LAST),
    End(),
    Item("Next Picture", ID_FILE_NEXT_PICTURE),
    Item("Previous Picture", ID_FILE_PREVIOUS_PICTURE),
    Item("&New", ID_FILE_NEW),
    Item("&Save", ID_FILE_SAVE),
    Item("Save Edits as Recipe\u2026", ID_FILE_SAVE_RECIPE),
    Item("Apply to Other Pictures\u2026", ID_FILE_APPLY_OTHERS),
    Item("Print\u2026", ID_FILE_PRINT),
    Item("&Exit", ID_FILE_EXIT),
    End(),
    Popup("Edit"),
    Item("Undo", ID_EDIT_UNDO),
    Item("Redo", ID_EDIT_REDO),
    Separator(),
    Item("Copy", ID_EDIT_COPY),
    Item("Paste", ID_EDIT_PASTE),
    Separator(),
    Item("Select All", ID_EDIT_SELECT_ALL),
    Item("Deselect", ID_EDIT_DESELECT),
    Item("Select Size\u2026", ID_EDIT_SELECT_SIZE),
    Popup("Selection Ratio", ID_EDIT_RATIO),
    Item("Free", ID_EDIT_RATIO_FREE),
    Item("Original", ID_EDIT_RATIO_ORIGINAL),
    Item("1:1", ID_EDIT_RATIO_1_1),
    Item("4:3", ID_EDIT_RATIO_4_3),
    Item("3:2", ID_EDIT_RATIO_3_2),
    Item("16:9", ID_EDIT_RATIO_16_9),
    Item("5:4", ID_EDIT_RATIO_5_4),
    Separator(),
    Item("Portrait", ID_EDIT_RATIO_PORTRAIT),
    End(),
    Separator(),
    Item("Redact Selection", ID_EDIT_REDACT),
    End(),
    Popup("Image"),
    Popup("Mode"),
    Item("Grayscale", ID_MODE_GRAYSCALE),
    Item("HSV Color", ID_MODE_HSV),
    Item("YCrCb Color", ID_MODE_YCRCB),
    Item("RGB Color", ID_MODE_RGB),
    End(),
    Popup("Adjustments"),
    Item("Brightness", ID_ADJUST_BRIGHTNESS),
    Item("Contrast", ID_ADJUST_CONTRAST),
    Item("Invert", ID_ADJUST_INVERT),
    Item("Threshold", ID_ADJUST_THRESHOLD),
    Item("Equalize", ID_ADJUST_EQUALIZE),
    Item("Auto Levels", ID_ADJUST_AUTO_LEVELS),
    Item("Levels\u2026", ID_ADJUST_LEVELS),
    Item("Curves\u2026", ID_ADJUST_CURVES),
    Item("Hue / Saturation\u2026", ID_ADJUST_HUE_SATURATION),
    Item("White Balance\u2026", ID_ADJUST_WHITE_BALANCE),
    Item("Auto White Balance", ID_ADJUST_AUTO_WHITE_BALANCE),
    End(),
    Popup("Image Rotation"),
    Item("180", ID_ROTATE_180),
    Item("90 CW", ID_ROTATE_90CW),
    Item("90 CCW", ID_ROTATE_90CCW),
    Item("Flip Horizontal", ID_IMAGE_FLIP_HORIZONTAL),
    Item("Flip Vertical", ID_IMAGE_FLIP_VERTICAL),
    Item("Arbitrary", ID_ROTATE_ARBITRARY),
    End(),
    Item("Image Size", ID_IMAGE_SIZE),
    Item("Scale Image\u2026", ID_IMAGE_SCALE),
    Item("Straighten\u2026", ID_IMAGE_STRAIGHTEN),
    Item("Crop to Selection", ID_IMAGE_CROP),
    End(),
    Popup("Filter"),
    Item("Blur", ID_FILTER_BLUR),
    Item("Sharpen\u2026", ID_FILTER_SHARPEN),
    Item("Noise", ID_FILTER_NOISE),
    Item("Distort", ID_FILTER_DISTORT),
    Item("Edge Detection", ID_FILTER_EDGE),
    End(),
    Popup("View"),
    Item("Image Information", ID_VIEW_INFO),
    Item("Histogram ", ID_VIEW_HISTOGRAM),
    Item("History", ID_VIEW_HISTORY),
    Separator(),
    Item("Zoom In", ID_VIEW_ZOOM_IN),
    Item("Zoom Out", ID_VIEW_ZOOM_OUT),
    Item("Actual Pixels", ID_VIEW_ACTUAL_PIXELS),
    Item("Fit in Window", ID_VIEW_FIT_WINDOW),
    Separator(),
    Item("Full Screen", ID_VIEW_FULL_SCREEN),
    End(),
    Item("Help", ID_HELP_HELP),
    Item("Author", ID_HELP_AUTHOR),
};

// Only kMainDialog points to this menu; the other templates pass nullptr.
constexpr MenuTemplate kMainMenu{IDR_MAIN_MENU, kMainMenuEntries};

// A row gives kind, identifier, text, left, top, width and height, then an optional style. For the
// icon the text is a resource path. Rows with identifier -1 cannot be told apart by it, so a
// control that code must reach needs its own. The OK button ends at 113 + 50 = 163 across and 41 +
// 14 = 55 down, which leaves a margin of 7 in the 170 by 62 box.
constexpr std::array kAboutControls{
    ControlTemplate{ControlKind::StaticIcon, -1, kIconPath, 14, 14, 21, 20},
    ControlTemplate{ControlKind::StaticText, -1, "Tarvio, Version 1.0", 42, 14, 114, 8,
                    cs::NoPrefix},
    ControlTemplate{ControlKind::StaticText, -1, "A small image editor, 2026.", 42, 26, 114, 8},
    ControlTemplate{ControlKind::DefPushButton, platform::IDOK, "OK", 113, 41, 50, 14, cs::TabStop},
};

// Flags joined into one value, because a control row takes a single style. Only the history list
// uses this set.
constexpr std::uint32_t kListStyle =
    cs::Sort | cs::Notify | cs::VScroll | cs::Border | cs::NoIntegralHeight | cs::TabStop;

// Positions count from the dialog, not from the group box drawn around a control, so moving a
// group means moving each row that lies in it. The Image box spans 7 to 635 across and the picture
// frame inside it 16 to 618. A value in the information box is a row apart from its label: the
// label has -1, the value has an identifier and starts as "Not Available".
constexpr std::array kMainControls{
    ControlTemplate{ControlKind::GroupBox, -1, "Image Infomation", 640, 7, 163, 98},
    ControlTemplate{ControlKind::GroupBox, -1, "History", 639, 260, 164, 102},
    ControlTemplate{ControlKind::GroupBox, -1, "Image", 7, 7, 628, 324},
    ControlTemplate{ControlKind::PushButton, IDC_OPEN, "&Open", 33, 343, 50, 14, cs::TabStop},
    ControlTemplate{ControlKind::PushButton, IDC_SAVE, "&Save", 241, 343, 50, 14, cs::TabStop},
    ControlTemplate{ControlKind::PushButton, IDC_EXIT, "&Exit", 461, 343, 50, 14, cs::TabStop},
    ControlTemplate{ControlKind::PictureFrame, IDC_IMAGE_VIEW, "", 16, 19, 602, 297},
    ControlTemplate{ControlKind::FlatPushButton, IDC_HIST_PREV, "<<", 728, 238, 33, 14,
                    cs::TabStop},
    ControlTemplate{ControlKind::FlatPushButton, IDC_HIST_NEXT, ">>", 763, 238, 33, 14,
                    cs::TabStop},
    ControlTemplate{ControlKind::GroupBox, -1, "Histogram", 639, 110, 164, 144},
    ControlTemplate{ControlKind::BlackFrame, IDC_HIST_VIEW, "", 646, 120, 150, 114},
    ControlTemplate{ControlKind::ListBox, IDC_HISTORY_LIST, "", 646, 271, 152, 85, kListStyle},
    ControlTemplate{ControlKind::StaticText, -1, "Image Width", 651, 24, 42, 8},
    ControlTemplate{ControlKind::StaticText, -1, "Image Height", 651, 39, 44, 8},
    ControlTemplate{ControlKind::StaticText, -1, "Total Pixel", 651, 55, 34, 8},
    ControlTemplate{ControlKind::StaticText, -1, "Image Type", 652, 70, 39, 8},
    ControlTemplate{ControlKind::StaticText, -1, "Image Path", 652, 86, 38, 8},
    ControlTemplate{ControlKind::StaticText, IDC_INFO_WIDTH, "Not Available", 750, 24, 43, 8},
    ControlTemplate{ControlKind::StaticText, IDC_INFO_HEIGHT, "Not Available", 750, 40, 43, 8},
    ControlTemplate{ControlKind::StaticText, IDC_INFO_PIXELS, "Not Available", 750, 57, 43, 8},
    ControlTemplate{ControlKind::StaticText, IDC_INFO_TYPE, "Not Available", 750, 72, 43, 8},
    ControlTemplate{ControlKind::StaticText, IDC_INFO_PATH, "Not Available", 701, 86, 102, 8,
                    cs::PathEllipsis},
};

// Shared by the sliders of the preview and of the save options, so a change here reaches both
// dialogs.
constexpr std::uint32_t kSliderStyle = cs::NoTicks | cs::TabStop;

// The names and values at their longest ("Height (Pixel)", "-360.000000") are wider than 32
// units at the fonts we have: the labels and values are widened and the sliders made shorter to
// leave them room.
constexpr std::array kPreviewControls{
    ControlTemplate{ControlKind::Slider, IDC_SLIDER1, "", 54, 101, 166, 15, kSliderStyle},
    ControlTemplate{ControlKind::Slider, IDC_SLIDER2, "", 54, 119, 166, 15, kSliderStyle},
    ControlTemplate{ControlKind::Slider, IDC_SLIDER3, "", 54, 138, 166, 15, kSliderStyle},
    ControlTemplate{ControlKind::PictureFrame, IDC_PREVIEW_VIEW, "", 73, 15, 144, 76},
    ControlTemplate{ControlKind::StaticText, IDC_PARAM1, "Param1", 7, 105, 46, 9},
    ControlTemplate{ControlKind::StaticText, IDC_PARAM2, "Param2", 7, 123, 46, 9},
    ControlTemplate{ControlKind::StaticText, IDC_PARAM3, "Param3", 7, 141, 46, 9},
    ControlTemplate{ControlKind::StaticText, IDC_VALUE1, "0", 224, 105, 46, 9},
    ControlTemplate{ControlKind::StaticText, IDC_VALUE2, "0", 224, 123, 46, 9},
    ControlTemplate{ControlKind::StaticText, IDC_VALUE3, "0", 224, 141, 46, 9},
    ControlTemplate{ControlKind::PushButton, IDC_BTN_OK, "OK", 43, 163, 50, 14, cs::TabStop},
    ControlTemplate{ControlKind::PushButton, IDC_BTN_CANCEL, "Cancel", 161, 163, 50, 14,
                    cs::TabStop},
};

// Identifiers are unique only within one dialog: IDC_BTN_OK and IDC_BTN_CANCEL serve here and in
// the preview, and their values 1010 and 1011 are also Open and Save in the main dialog, so a
// handler must know which dialog it serves. The size limit row is tightly packed: its check box
// ends at 47, the number box runs from 48 to 98, "KB" from 101 to 115 and the last box from 128 to
// 226, 7 short of the dialog's width of 233.
constexpr std::array kSaveOptionControls{
    ControlTemplate{ControlKind::Slider, IDC_SLIDER1, "", 7, 7, 174, 15, kSliderStyle},
    // Wide enough for "100" and "Estimate size" at the fonts we have.
    ControlTemplate{ControlKind::StaticText, IDC_QUALITY_VALUE, "0", 201, 10, 20, 9},
    // What the value does for the chosen format.
    ControlTemplate{ControlKind::StaticText, IDC_QUALITY_MEANING, "", 7, 24, 219, 9},
    ControlTemplate{ControlKind::StaticText, -1, "Estimate size", 15, 49, 50, 9},
    ControlTemplate{ControlKind::StaticText, IDC_ESTIMATE_SIZE, "00000", 104, 50, 60, 9},
    ControlTemplate{ControlKind::StaticText, -1, "Byte", 169, 49, 20, 9},
    ControlTemplate{ControlKind::PushButton, IDC_BTN_OK, "OK", 38, 96, 50, 14, cs::TabStop},
    ControlTemplate{ControlKind::PushButton, IDC_BTN_CANCEL, "Cancel", 131, 96, 50, 14,
                    cs::TabStop},
    // Last, so that Tab still goes from the slider to OK.
    ControlTemplate{ControlKind::CheckBox, IDC_KEEP_METADATA, "Keep metadata", 7, 36, 120, 10,
                    cs::TabStop},
    // Clear of the keep box, whose own width reaches to 127.
    ControlTemplate{ControlKind::CheckBox, IDC_LEAVE_LOCATION, "Leave out the location", 128, 36,
                    98, 10, cs::TabStop},
    // The file made to fit a size, and what became of the picture for it.
    ControlTemplate{ControlKind::CheckBox, IDC_SIZE_LIMIT, "&At most", 7, 62, 40, 10, cs::TabStop},
    ControlTemplate{ControlKind::NumberBox, IDC_SIZE_LIMIT_KB, "", 48, 60, 50, 13, cs::TabStop},
    ControlTemplate{ControlKind::StaticText, -1, "KB", 101, 62, 14, 9},
    ControlTemplate{ControlKind::StaticText, IDC_SIZE_FIT, "", 7, 76, 219, 18},
    // Beside the limit, which it excludes: a file kept as it was has no quality to lower.
    ControlTemplate{ControlKind::CheckBox, IDC_NO_REENCODE, "Without re-encoding", 128, 62, 98, 10,
                    cs::TabStop},
};

// Width and height follow the title and use the same units as the control rows, so a row added at
// the bottom needs a larger height here as well.
constexpr DialogTemplate kAboutBox{IDD_ABOUTBOX,
                                   "About Tarvio",
                                   170,
                                   62,
                                   kDialogFont,
                                   8,
                                   ws::Popup | ws::Caption | ws::SysMenu | ws::ModalFrame,
                                   nullptr,
                                   kAboutControls};

// Unlike the other three it has a sizing border, so 810 by 377 is the size for which the control
// rows are laid out, not a fixed one. The information box ends at 640 + 163 = 803, again 7 short
// of the edge.
constexpr DialogTemplate kMainDialog{IDD_MAIN_DIALOG,
                                     "Tarvio",
                                     810,
                                     377,
                                     kDialogFont,
                                     8,
                                     ws::Popup | ws::Visible | ws::Caption | ws::SysMenu |
                                         ws::SizingBorder | ws::MinimizeBox | ws::AppWindow,
                                     &kMainMenu,
                                     kMainControls};

// No system menu, so no close box: the preview ends by its buttons or the keyboard.
constexpr DialogTemplate kImgPreview{IDD_IMGPREVIEW,
                                     "Image Preview",
                                     275,
                                     187,
                                     kDialogFont,
                                     8,
                                     ws::Popup | ws::Caption | ws::ModalFrame,
                                     nullptr,
                                     kPreviewControls};

// Has a system menu, unlike the preview, so it can be closed by other means than its two buttons.
// The buttons end at 96 + 14 = 110, within the height of 116.
constexpr DialogTemplate kSaveOption{IDD_SAVEOPTION,
                                     "Save Option",
                                     233,
                                     116,
                                     kDialogFont,
                                     8,
                                     ws::Popup | ws::Caption | ws::SysMenu | ws::ModalFrame,
                                     nullptr,
                                     kSaveOptionControls};

// FindDialog sees only what is listed here, so a new template needs its pointer added and the
// count raised. A count larger than the list would leave null pointers at the end, which the
// search would dereference.
constexpr std::array<const DialogTemplate*, 4> kDialogs{&kAboutBox, &kMainDialog, &kImgPreview,
                                                        &kSaveOption};

} // namespace

// Returns the first match, so of two templates with one identifier the later would never be found.
// IDD_IMGPREVIEW, 130, is met at the third step.
const DialogTemplate& FindDialog(int id) {
    for (const DialogTemplate* dialog : kDialogs)
        if (dialog->id == id)
            return *dialog;
    // The result is a reference, so a miss has no null to return. A string's identifier such as
    // 101 ends here, with the text "no dialog template 101".
    throw std::out_of_range("no dialog template " + std::to_string(id));
}

// There is a single string, so one comparison does the work of a table; another string needs
// another branch here.
std::string LoadString(int id) {
    // Both literals become a const char* in the conditional, and the returned std::string is built
    // from the chosen one, so the caller owns its copy.
    return id == IDS_ABOUTBOX ? "&About Tarvio..." : "";
}

// The pointer leads to a string literal, so the caller must not free it.
const char* IconPath(int id) {
    // A miss gives a pointer to an empty string and not null, so the result can go where a C
    // string is expected; test its first character to detect a miss.
    return id == IDR_MAINFRAME ? kIconPath : "";
}

} // namespace res
