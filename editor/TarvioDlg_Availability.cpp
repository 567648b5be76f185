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

// The commands beside the edit commands that need an image.
constexpr std::array kImageCommands{
    ID_FILE_SAVE,           ID_VIEW_HISTOGRAM,  ID_VIEW_HISTORY,        ID_VIEW_INFO,
    ID_EDIT_COPY,           ID_EDIT_SELECT_ALL, ID_FILE_PRINT,          ID_VIEW_FULL_SCREEN,
    ID_EDIT_SELECT_SIZE,    ID_EDIT_RATIO_FREE, ID_EDIT_RATIO_ORIGINAL, ID_EDIT_RATIO_1_1,
    ID_EDIT_RATIO_4_3,      ID_EDIT_RATIO_3_2,  ID_EDIT_RATIO_16_9,     ID_EDIT_RATIO_5_4,
    ID_EDIT_RATIO_PORTRAIT, ID_EDIT_RATIO,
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
    for (const EditCommand& command : EditCommands())
        menu->EnableMenuItem(command.id,
                             IsOffered(command.offered, m_loaded, CurrentMode()) ? kEnable : kGrey);
    for (const int command : kZoomCommands)
        menu->EnableMenuItem(command, loaded_state);
    m_save_button.EnableWindow(m_loaded);
    const bool selected = m_loaded && !Selection().empty();
    menu->EnableMenuItem(ID_IMAGE_CROP, selected ? kEnable : kGrey);
    menu->EnableMenuItem(ID_EDIT_DESELECT, selected ? kEnable : kGrey);
    menu->EnableMenuItem(ID_EDIT_PASTE, platform::ClipboardHasPicture() ? kEnable : kGrey);

    RefreshUndoRedo();
}

void CTarvioDlg::RefreshNeighbours() {
    platform::Menu* menu = GetMenu();
    if (!menu)
        return;
    // At either end of the folder, and for a picture with no file, there is nowhere to go.
    FindNeighbours();
    const bool file = m_loaded && !m_path.empty();
    menu->EnableMenuItem(ID_FILE_NEXT_PICTURE, file && !m_next_picture.empty() ? kEnable : kGrey);
    menu->EnableMenuItem(ID_FILE_PREVIOUS_PICTURE,
                         file && !m_previous_picture.empty() ? kEnable : kGrey);
}

void CTarvioDlg::RefreshUndoRedo() {
    platform::Menu* menu = GetMenu();
    if (!menu)
        return;
    // Undo and Redo name the step they take.
    const EditHistory::Entry* undo = m_edits.NextUndo();
    const EditHistory::Entry* redo = m_edits.NextRedo();
    // Undo and Redo may give the picture another file.
    RefreshNeighbours();
    menu->EnableMenuItem(ID_EDIT_UNDO, undo ? kEnable : kGrey);
    // Every step counts, also one that a recipe leaves out: saving then says why.
    menu->EnableMenuItem(ID_FILE_SAVE_RECIPE,
                         m_loaded && !m_edits.Steps().empty() ? kEnable : kGrey);
    menu->EnableMenuItem(ID_EDIT_REDO, redo ? kEnable : kGrey);
    menu->SetItemText(ID_EDIT_UNDO, undo ? "Undo " + undo->name : "Undo");
    menu->SetItemText(ID_EDIT_REDO, redo ? "Redo " + redo->name : "Redo");
}
