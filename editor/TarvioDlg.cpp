/*
 * Sets up the editor's main window, routes its commands and guards unsaved changes when it closes.
 * GetCommandTable pairs each listed command id with a handler and leaves the remaining edit
 * commands to RunEdit. OnInitDialog builds the empty state first, then embeds the two display
 * windows and connects their callbacks, and brings menu and title up to date last. The title and
 * the question before closing both rest on IsModified, which compares the edit history with its
 * last clean position, so MarkSaved has to move that position before it redraws the title.
 */
#include "editor/TarvioDlg.h"

#include "dialogs/CommandError.h"
#include "dialogs/ScaleDialog.h"
#include "editor/IconPlacement.h"
#include "imaging/ImageMemory.h"
#include "loader/LoadedImage.h"
#include "platform/Clipboard.h"
#include "platform/DisplayWindows.h"
#include "platform/ErrorText.h"
#include "platform/KeyHold.h"
#include "platform/Menu.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"
#include "res/Resources.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <new>
#include <opencv2/core.hpp>
#include <optional>

using platform::CommandTable;

namespace {

// The edit commands without a handler of their own run their row.
CommandTable WithEditCommands(CommandTable table) {
    // Handlers already in the table win, because a row is added only where Find has no menu entry
    // for its id. The lambda copies the id, as the table outlives this loop, and the cast to
    // CTarvioDlg holds because only this class's GetCommandTable builds such a table.
    for (const EditCommand& command : EditCommands())
        if (!table.Find(CommandTable::Kind::Menu, command.id))
            table.Add({CommandTable::Kind::Menu, command.id,
                       [id = command.id](platform::Dialog& d, platform::CommandState*,
                                         platform::NotifyHeader*,
                                         long*) { static_cast<CTarvioDlg&>(d).RunEdit(id); }});
    return table;
}

} // namespace

CTarvioDlg::CTarvioDlg(QWidget* parent)
    : platform::Dialog(res::FindDialog(IDD_MAIN_DIALOG), parent),
      m_icon(platform::LoadIcon(res::IconPath(IDR_MAINFRAME))) {
    UseImageAllocator();
}

// Both callbacks set in OnInitDialog capture `this`, so they are replaced by empty ones here;
// otherwise a later selection or zoom change would call into a destroyed editor.
CTarvioDlg::~CTarvioDlg() {
    // The image window outlives the editor.
    platform::setSelectionCallback(kImageWindow, {});
    platform::setZoomCallback(kImageWindow, {});
    m_full_screen.Leave();
}

const CommandTable& CTarvioDlg::GetCommandTable() const {
    // Built on the first call and shared by every instance, which works because the entries name
    // member functions and ids, not an object. Commands that share a handler, such as the
    // selection ratios and the recent files, still need one entry per id; the handler tells them
    // apart by the command state it is given.
    static const CommandTable table = WithEditCommands({
        CommandTable::OnMenu(ID_FILE_OPEN, &CTarvioDlg::OnFileOpen),
        CommandTable::OnMenu(ID_FILE_NEW, &CTarvioDlg::OnFileNew),
        CommandTable::OnMenu(ID_FILE_SAVE, &CTarvioDlg::OnFileSave),
        CommandTable::OnMenu(ID_FILE_SAVE_RECIPE, &CTarvioDlg::OnFileSaveRecipe),
        CommandTable::OnMenu(ID_FILE_EXIT, &CTarvioDlg::OnFileExit),
        CommandTable::OnMenu(ID_FILE_NEXT_PICTURE, &CTarvioDlg::OnFileNextPicture),
        CommandTable::OnMenu(ID_FILE_PREVIOUS_PICTURE, &CTarvioDlg::OnFilePreviousPicture),
        CommandTable::OnMenu(ID_FILE_PRINT, &CTarvioDlg::OnFilePrint),
        CommandTable::OnMenu(ID_FILE_APPLY_OTHERS, &CTarvioDlg::OnFileApplyOthers),
        CommandTable::OnMenu(ID_EDIT_UNDO, &CTarvioDlg::OnEditUndo),
        CommandTable::OnMenu(ID_EDIT_REDO, &CTarvioDlg::OnEditRedo),
        CommandTable::OnMenu(ID_EDIT_COPY, &CTarvioDlg::OnEditCopy),
        CommandTable::OnMenu(ID_EDIT_PASTE, &CTarvioDlg::OnEditPaste),
        CommandTable::OnMenu(ID_EDIT_SELECT_ALL, &CTarvioDlg::OnEditSelectAll),
        CommandTable::OnMenu(ID_EDIT_DESELECT, &CTarvioDlg::OnEditDeselect),
        CommandTable::OnMenu(ID_EDIT_SELECT_SIZE, &CTarvioDlg::OnEditSelectSize),
        CommandTable::OnMenu(ID_EDIT_REDACT, &CTarvioDlg::OnEditRedact),
        CommandTable::OnMenu(ID_EDIT_RATIO_FREE, &CTarvioDlg::OnEditSelectionRatio),
        CommandTable::OnMenu(ID_EDIT_RATIO_ORIGINAL, &CTarvioDlg::OnEditSelectionRatio),
        CommandTable::OnMenu(ID_EDIT_RATIO_1_1, &CTarvioDlg::OnEditSelectionRatio),
        CommandTable::OnMenu(ID_EDIT_RATIO_4_3, &CTarvioDlg::OnEditSelectionRatio),
        CommandTable::OnMenu(ID_EDIT_RATIO_3_2, &CTarvioDlg::OnEditSelectionRatio),
        CommandTable::OnMenu(ID_EDIT_RATIO_16_9, &CTarvioDlg::OnEditSelectionRatio),
        CommandTable::OnMenu(ID_EDIT_RATIO_5_4, &CTarvioDlg::OnEditSelectionRatio),
        CommandTable::OnMenu(ID_EDIT_RATIO_PORTRAIT, &CTarvioDlg::OnEditRatioPortrait),
        CommandTable::OnMenu(ID_MODE_GRAYSCALE, &CTarvioDlg::OnModeGrayscale),
        CommandTable::OnMenu(ID_MODE_HSV, &CTarvioDlg::OnModeHsv),
        CommandTable::OnMenu(ID_MODE_YCRCB, &CTarvioDlg::OnModeYcrcb),
        CommandTable::OnMenu(ID_MODE_RGB, &CTarvioDlg::OnModeRgb),
        CommandTable::OnMenu(ID_ADJUST_BRIGHTNESS, &CTarvioDlg::OnAdjustBrightness),
        CommandTable::OnMenu(ID_ADJUST_CONTRAST, &CTarvioDlg::OnAdjustContrast),
        CommandTable::OnMenu(ID_ADJUST_INVERT, &CTarvioDlg::OnAdjustInvert),
        CommandTable::OnMenu(ID_ADJUST_THRESHOLD, &CTarvioDlg::OnAdjustThreshold),
        CommandTable::OnMenu(ID_ADJUST_EQUALIZE, &CTarvioDlg::OnAdjustEqualize),
        CommandTable::OnMenu(ID_ROTATE_180, &CTarvioDlg::OnRotate180),
        CommandTable::OnMenu(ID_ROTATE_90CW, &CTarvioDlg::OnRotate90Cw),
        CommandTable::OnMenu(ID_ROTATE_90CCW, &CTarvioDlg::OnRotate90Ccw),
        CommandTable::OnMenu(ID_ROTATE_ARBITRARY, &CTarvioDlg::OnRotateArbitrary),
        CommandTable::OnMenu(ID_IMAGE_SIZE, &CTarvioDlg::OnImageSize),
        CommandTable::OnMenu(ID_IMAGE_CROP, &CTarvioDlg::OnImageCrop),
        CommandTable::OnMenu(ID_FILTER_BLUR, &CTarvioDlg::OnFilterBlur),
        CommandTable::OnMenu(ID_FILTER_NOISE, &CTarvioDlg::OnFilterNoise),
        CommandTable::OnMenu(ID_FILTER_DISTORT, &CTarvioDlg::OnFilterDistort),
        CommandTable::OnMenu(ID_FILTER_EDGE, &CTarvioDlg::OnFilterEdge),
        CommandTable::OnMenu(ID_VIEW_INFO, &CTarvioDlg::OnViewImageInfo),
        CommandTable::OnMenu(ID_VIEW_HISTOGRAM, &CTarvioDlg::OnViewHistogram),
        CommandTable::OnMenu(ID_VIEW_HISTORY, &CTarvioDlg::OnViewHistory),
        CommandTable::OnMenu(ID_VIEW_ZOOM_IN, &CTarvioDlg::OnViewZoomIn),
        CommandTable::OnMenu(ID_VIEW_ZOOM_OUT, &CTarvioDlg::OnViewZoomOut),
        CommandTable::OnMenu(ID_VIEW_ACTUAL_PIXELS, &CTarvioDlg::OnViewActualPixels),
        CommandTable::OnMenu(ID_VIEW_FIT_WINDOW, &CTarvioDlg::OnViewFitInWindow),
        CommandTable::OnMenu(ID_VIEW_FULL_SCREEN, &CTarvioDlg::OnViewFullScreen),
        CommandTable::OnMenu(ID_HELP_HELP, &CTarvioDlg::OnHelpMessage),
        CommandTable::OnMenu(ID_HELP_AUTHOR, &CTarvioDlg::OnAuthorMessage),
        CommandTable::OnMenu(ID_FILE_RECENT_FIRST, &CTarvioDlg::OnFileRecent),
        CommandTable::OnMenu(ID_FILE_RECENT_FIRST + 1, &CTarvioDlg::OnFileRecent),
        CommandTable::OnMenu(ID_FILE_RECENT_FIRST + 2, &CTarvioDlg::OnFileRecent),
        CommandTable::OnMenu(ID_FILE_RECENT_FIRST + 3, &CTarvioDlg::OnFileRecent),
        CommandTable::OnMenu(ID_FILE_RECENT_FIRST + 4, &CTarvioDlg::OnFileRecent),
        CommandTable::OnMenu(ID_FILE_RECENT_FIRST + 5, &CTarvioDlg::OnFileRecent),
        CommandTable::OnMenu(ID_FILE_RECENT_FIRST + 6, &CTarvioDlg::OnFileRecent),
        CommandTable::OnMenu(ID_FILE_RECENT_FIRST + 7, &CTarvioDlg::OnFileRecent),
        CommandTable::OnMenu(ID_FILE_RECENT_FIRST + 8, &CTarvioDlg::OnFileRecent),
        CommandTable::OnMenu(ID_FILE_RECENT_LAST, &CTarvioDlg::OnFileRecent),
        CommandTable::OnClicked(IDC_OPEN, &CTarvioDlg::OnOpenButton),
        CommandTable::OnClicked(IDC_SAVE, &CTarvioDlg::OnSaveButton),
        CommandTable::OnClicked(IDC_EXIT, &CTarvioDlg::OnExitButton),
        CommandTable::OnClicked(IDC_HIST_PREV, &CTarvioDlg::OnHistPrevButton),
        CommandTable::OnClicked(IDC_HIST_NEXT, &CTarvioDlg::OnHistNextButton),
    });
    return table;
}

// Ties the members to their controls by id. Controls without a member here, such as the Open
// button and the two view frames, are looked up with GetDlgItem where they are needed.
void CTarvioDlg::DoDataExchange(platform::DataExchange* dx) {
    platform::Dialog::DoDataExchange(dx);
    dx->Bind(IDC_SAVE, m_save_button);
    dx->Bind(IDC_HISTORY_LIST, m_history_list);
    dx->Bind(IDC_INFO_WIDTH, m_info_width);
    dx->Bind(IDC_INFO_HEIGHT, m_info_height);
    dx->Bind(IDC_INFO_PIXELS, m_info_pixels);
    dx->Bind(IDC_INFO_TYPE, m_info_type);
    dx->Bind(IDC_INFO_PATH, m_info_path);
}

// The order matters: the base class goes first, the blank pictures exist before they are shown,
// and each display window is embedded in its frame before anything is shown in it. RefreshMenu and
// UpdateTitle come last because they report the state that the steps above them set.
bool CTarvioDlg::OnInitDialog() {
    platform::Dialog::OnInitDialog();

    if (platform::Menu* system_menu = GetSystemMenu(false)) {
        const std::string about_text = res::LoadString(IDS_ABOUTBOX);
        // The separator is added only together with the text, so a missing string leaves no stray
        // line at the end of the menu.
        if (!about_text.empty()) {
            system_menu->AppendMenu(platform::MF_SEPARATOR);
            system_menu->AppendMenu(platform::MF_STRING, IDM_ABOUTBOX, about_text);
        }
    }
    SetIcon(m_icon, true);
    SetIcon(m_icon, false);

    m_hist_channel = 1;
    m_loaded = false;
    // An empty state makes "no picture" the current image through the same path as every later
    // change, so the image and its mode flags cannot disagree at the start.
    Commit({});
    m_show_histogram = false;
    m_show_history = false;
    m_show_info = false;

    // One slot for each of the three plots that the << and >> buttons step through with an index
    // of 0 to 2.
    m_hist_images = std::vector<cv::Mat>(3);
    // cv::Mat takes rows before columns: this plot is 220 pixels wide and 180 high, and the blank
    // image below it is 610 wide and 400 high.
    m_blank_hist = cv::Mat(180, 220, CV_8UC3, cv::Scalar(200, 200, 200, 0));
    m_blank_image = cv::Mat(400, 610, CV_8UC3, cv::Scalar(150, 150, 150, 0));
    // Copies only the matrix header, so this slot and m_blank_hist share pixels; drawing into one
    // in place would change the other as well.
    m_hist_images[0] = m_blank_hist;

    platform::EmbedNamedWindow(kImageWindow, GetDlgItem(IDC_IMAGE_VIEW));
    // Crop and Deselect follow the selection; Paste follows what the clipboard offers.
    platform::setSelectionCallback(kImageWindow, [this] { RefreshMenu(); });
    // Scale Image makes no picture that could not be opened.
    SetScaleLimits([] { return ScaleLimits{int(kMaxSide), GetImageLimits().max_pixels}; });
    // Both ratio members are set before ShowSelectionRatio, which marks the menu and hands the
    // ratio to the view from them.
    m_ratio_command = ID_EDIT_RATIO_FREE;
    m_selection_ratio = {};
    ShowSelectionRatio();
    // A change of zoom has to reach the title, since UpdateTitle names the zoom whenever the
    // picture is not fitted to the window.
    platform::setZoomCallback(kImageWindow, [this] { ShowZoom(); });
    // Held, Backslash shows the picture as it was before the changes.
    platform::WatchKeyHeld(GetSafeHwnd(), Qt::Key_Backslash,
                           [this](bool held) { ShowBefore(held); });
    // Paste can become available or unavailable through another program, with no command run here,
    // so the clipboard itself has to trigger the refresh.
    platform::OnClipboardChanged(GetSafeHwnd(), [this] { RefreshMenu(); });
    platform::imshow(kImageWindow, m_blank_image);
    platform::EmbedNamedWindow(kHistogramWindow, GetDlgItem(IDC_HIST_VIEW));
    platform::imshow(kHistogramWindow, m_blank_hist);

    // The usual desktop shortcuts, shown beside their items; the captions stay as they are.
    if (platform::Menu* menu = GetMenu()) {
        menu->SetShortcut(ID_FILE_OPEN, "Ctrl+O");
        menu->SetShortcut(ID_FILE_NEW, "Ctrl+N");
        menu->SetShortcut(ID_FILE_SAVE, "Ctrl+S");
        menu->SetShortcut(ID_FILE_EXIT, "Ctrl+Q");
        menu->SetShortcut(ID_FILE_NEXT_PICTURE, "PgDown");
        menu->SetShortcut(ID_FILE_PREVIOUS_PICTURE, "PgUp");
        menu->SetShortcut(ID_FILE_PRINT, "Ctrl+P");
        menu->SetShortcut(ID_VIEW_FULL_SCREEN, "F11");
        menu->SetShortcut(ID_EDIT_UNDO, "Ctrl+Z");
        // Redo answers to both common conventions, so it takes a list where most items take a
        // single string.
        menu->SetShortcuts(ID_EDIT_REDO, {"Ctrl+Shift+Z", "Ctrl+Y"});
        menu->SetShortcut(ID_EDIT_COPY, "Ctrl+C");
        menu->SetShortcut(ID_EDIT_PASTE, "Ctrl+V");
        menu->SetShortcut(ID_EDIT_SELECT_ALL, "Ctrl+A");
        menu->SetShortcut(ID_EDIT_DESELECT, "Ctrl+Shift+A");
        menu->SetShortcut(ID_IMAGE_CROP, "Ctrl+Shift+X");
        menu->SetShortcut(ID_VIEW_ZOOM_IN, "Ctrl++; Ctrl+=");
        menu->SetShortcut(ID_VIEW_ZOOM_OUT, "Ctrl+-");
        menu->SetShortcut(ID_VIEW_ACTUAL_PIXELS, "Ctrl+1");
        menu->SetShortcut(ID_VIEW_FIT_WINDOW, "Ctrl+0");
    }
    SetButtonTips();
    RefreshRecentFiles();
    // From here on, files dropped on the window arrive in OnDropFiles.
    DragAcceptFiles(true);

    RefreshMenu();
    UpdateTitle();
    return true;
}

void CTarvioDlg::OnSysCommand(unsigned id, long param) {
    // Windows keeps the low four bits of a system command for itself, so they are masked off
    // before the comparison: 0x0013 counts as 0x0010. IDM_ABOUTBOX must therefore have those bits
    // zero, or it would never match.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        // The application supplies this function from outside; until it does, the About item does
        // nothing.
        if (m_run_about_box)
            m_run_about_box();
    } else {
        platform::Dialog::OnSysCommand(id, param);
    }
}

// Only a minimised window is drawn by hand, with the icon centred in the client area. In the
// normal case the base class paints, and the function returns before a PaintDC is made.
void CTarvioDlg::OnPaint() {
    if (!IsIconic()) {
        platform::Dialog::OnPaint();
        return;
    }
    platform::PaintDC dc(*this);
    const int icon_width = platform::GetSystemMetrics(platform::SM_CXICON);
    const int icon_height = platform::GetSystemMetrics(platform::SM_CYICON);
    const QRect rect = GetClientRect();
    const IconOrigin origin =
        CenteredIconOrigin(rect.width(), rect.height(), icon_width, icon_height);
    dc.DrawIcon(origin.x, origin.y, m_icon);
}

void CTarvioDlg::UpdateTitle() {
    if (!m_loaded) {
        SetWindowText("Tarvio");
        // Clears a mark left from an earlier picture, as this title has no place to show one.
        SetModified(false);
        return;
    }
    // Qt puts the modified mark where "[*]" stands; a literal "[*]" in a name is doubled.
    std::string name;
    // Copies the name one character at a time and doubles each "[*]", so that "a[*].png" becomes
    // "a[*][*].png", which Qt shows as "a[*].png". Left single, it would be taken for a place for
    // the modified mark.
    for (std::size_t i = 0; i < m_file_name.size(); ++i) {
        name += m_file_name[i];
        // The '[' is already copied at this point. Adding "*][*" and then "]" completes "[*][*]",
        // and skipping two characters passes the rest of the original. Near the end of the name,
        // compare looks at fewer than three characters and finds no match.
        if (m_file_name.compare(i, 3, "[*]") == 0) {
            name += "*][*";
            i += 2;
            name += ']';
        }
    }
    // The zoom while it is not the fit.
    std::string zoom;
    if (!platform::isWindowFitted(kImageWindow))
        zoom = " (" + ZoomText(platform::getWindowZoom(kImageWindow)) + ")";
    // The mark's place comes right after the name and before the zoom, so a changed picture at
    // double size reads "cat.jpg* (200 %) – Tarvio".
    SetWindowText(name + "[*]" + zoom + " \u2013 Tarvio");
    // Follows the new title because Qt warns when a window is marked modified while its title has
    // no "[*]".
    SetModified(IsModified());
}

void CTarvioDlg::MarkSaved() {
    // The clean position moves first, since UpdateTitle reads it through IsModified; the other way
    // round, the mark would stay until the next update.
    m_edits.MarkClean();
    UpdateTitle();
}

// True means the caller may go on and lose the current picture. `what` completes the question, so
// "closing Tarvio" gives "Save them before closing Tarvio?". Without changes, no box appears.
bool CTarvioDlg::ConfirmDiscard(const char* what) {
    if (!IsModified())
        return true;
    const std::string text =
        "The changes to " + m_file_name + " are not saved.\n\nSave them before " + what + "?";
    // The third button, Cancel, is the default, so pressing Enter without reading neither
    // overwrites a file nor loses the changes.
    const int answer = platform::MessageBox(GetSafeHwnd(), text, "Tarvio",
                                            platform::MB_SAVEDISCARDCANCEL |
                                                platform::MB_ICONWARNING | platform::MB_DEFBUTTON3);
    if (answer == platform::IDDISCARD)
        return true;
    // Any answer other than Save or Discard counts as Cancel, including a box closed without a
    // choice.
    if (answer != platform::IDSAVE)
        return false;
    Save();
    // Save returns no result, so success is read from the history: if changes still count as
    // unsaved, the save did not happen and the caller must stop.
    return !IsModified();
}

// Leaving out the base call is what keeps the window open, so a refused question simply returns.
// OnCancel works the same way, and both must ask, because either can end the dialog.
void CTarvioDlg::OnOK() {
    if (ConfirmDiscard("closing Tarvio"))
        platform::Dialog::OnOK();
}

void CTarvioDlg::OnCancel() {
    if (ConfirmDiscard("closing Tarvio"))
        platform::Dialog::OnCancel();
}

void CTarvioDlg::SetButtonTips() {
    struct Tip {
        int id;
        const char* tip;
        const char* keys; // of a button without a mnemonic
    };
    // Open, Save and Exit have no keys here because the Alt keys in their tips come from the
    // mnemonics in their captions.
    static constexpr Tip kTips[] = {
        {IDC_OPEN, "Open a picture (Ctrl+O, Alt+O)", nullptr},
        {IDC_SAVE, "Save the picture (Ctrl+S, Alt+S)", nullptr},
        {IDC_EXIT, "Exit Tarvio (Ctrl+Q, Alt+E)", nullptr},
        {IDC_HIST_PREV, "Histogram of the previous channel (Alt+Left)", "Alt+Left"},
        {IDC_HIST_NEXT, "Histogram of the next channel (Alt+Right)", "Alt+Right"},
    };
    for (const Tip& t : kTips) {
        // The cast gives null for a missing control as well as for one that is not a button, so
        // one test covers both.
        auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(t.id));
        if (!button)
            continue;
        button->setToolTip(QString::fromUtf8(t.tip));
        // Set only where keys are given: in Qt a button's mnemonic is held as its shortcut, so an
        // empty sequence would take Alt+O away from Open.
        if (t.keys)
            button->setShortcut(QKeySequence(QString::fromUtf8(t.keys)));
    }
}
