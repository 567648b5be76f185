// Command availability, decided in one place from the loaded flag, the colour mode, the
// selection, the clipboard and the steps there are to undo and redo.

#include "editor/TarvioDlg.h"

#include "platform/Clipboard.h"
#include "platform/Menu.h"
#include "res/resource.h"

#include <array>

namespace {

using platform::MF_BYCOMMAND;
using platform::MF_DISABLED;
using platform::MF_ENABLED;
using platform::MF_GRAYED;

constexpr unsigned kGrey = MF_BYCOMMAND | MF_GRAYED | MF_DISABLED;
constexpr unsigned kEnable = MF_BYCOMMAND | MF_ENABLED;

// Every command that needs an image, in the order they are set.
constexpr std::array kImageCommands{
    ID_FILE_SAVE,        ID_MODE_GRAYSCALE,    ID_MODE_HSV,        ID_MODE_RGB,
    ID_MODE_YCRCB,       ID_ADJUST_BRIGHTNESS, ID_ADJUST_CONTRAST, ID_ADJUST_INVERT,
    ID_ADJUST_THRESHOLD, ID_ADJUST_EQUALIZE,   ID_ROTATE_180,      ID_ROTATE_90CCW,
    ID_ROTATE_90CW,      ID_ROTATE_ARBITRARY,  ID_IMAGE_SIZE,      ID_FILTER_BLUR,
    ID_FILTER_NOISE,     ID_FILTER_DISTORT,    ID_FILTER_EDGE,     ID_VIEW_HISTOGRAM,
    ID_VIEW_HISTORY,     ID_VIEW_INFO,         ID_EDIT_COPY,       ID_EDIT_SELECT_ALL,
};

// The zoom of the image frame, which needs an image too.
constexpr std::array kZoomCommands{ID_VIEW_ZOOM_IN, ID_VIEW_ZOOM_OUT, ID_VIEW_ACTUAL_PIXELS,
                                   ID_VIEW_FIT_WINDOW};

} // namespace

void CTarvioDlg::RefreshMenu() {
    platform::Menu* menu = GetMenu();
    if (!menu)
        return;

    const unsigned loaded_state = m_loaded ? kEnable : kGrey;
    for (const int command : kImageCommands)
        menu->EnableMenuItem(command, loaded_state);
    for (const int command : kZoomCommands)
        menu->EnableMenuItem(command, loaded_state);
    m_save_button.EnableWindow(m_loaded);
    const bool selected = m_loaded && !Selection().empty();
    menu->EnableMenuItem(ID_IMAGE_CROP, selected ? kEnable : kGrey);
    menu->EnableMenuItem(ID_EDIT_DESELECT, selected ? kEnable : kGrey);
    menu->EnableMenuItem(ID_EDIT_PASTE, platform::ClipboardHasPicture() ? kEnable : kGrey);

    // The mode rules run whatever m_loaded is; each overrides what came before.
    if (m_mode_gray) {
        menu->EnableMenuItem(ID_MODE_HSV, kGrey);
        menu->EnableMenuItem(ID_MODE_YCRCB, kGrey);
        menu->EnableMenuItem(ID_MODE_RGB, kGrey);
        menu->EnableMenuItem(ID_ADJUST_EQUALIZE, kEnable);
    }
    // HSV and YCrCb rule out the same commands: only the way back to RGB stays.
    if (m_mode_hsv || m_mode_ycrcb) {
        menu->EnableMenuItem(ID_MODE_HSV, kGrey);
        menu->EnableMenuItem(ID_MODE_GRAYSCALE, kGrey);
        menu->EnableMenuItem(ID_MODE_YCRCB, kGrey);
        menu->EnableMenuItem(ID_ADJUST_EQUALIZE, kGrey);
    }
    if (m_mode_bgr) {
        menu->EnableMenuItem(ID_MODE_GRAYSCALE, kEnable);
        menu->EnableMenuItem(ID_MODE_HSV, kEnable);
        menu->EnableMenuItem(ID_MODE_RGB, kEnable);
        menu->EnableMenuItem(ID_MODE_YCRCB, kEnable);
        menu->EnableMenuItem(ID_ADJUST_EQUALIZE, kGrey);
    }
    RefreshUndoRedo();
}

void CTarvioDlg::RefreshUndoRedo() {
    platform::Menu* menu = GetMenu();
    if (!menu)
        return;
    // Undo and Redo name the step they take.
    const EditHistory::Entry* undo = m_edits.NextUndo();
    const EditHistory::Entry* redo = m_edits.NextRedo();
    menu->EnableMenuItem(ID_EDIT_UNDO, undo ? kEnable : kGrey);
    menu->EnableMenuItem(ID_EDIT_REDO, redo ? kEnable : kGrey);
    menu->SetItemText(ID_EDIT_UNDO, undo ? "Undo " + undo->name : "Undo");
    menu->SetItemText(ID_EDIT_REDO, redo ? "Redo " + redo->name : "Redo");
}
