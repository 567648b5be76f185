#pragma once

// The editor's main window: owns the current image and every piece of view state, and
// handles every menu command and button. Handlers are split one file per menu; the plumbing
// they share is in TarvioDlg_Commands.cpp, command availability in TarvioDlg_Availability.cpp.

#include "batch/Recipe.h"
#include "dialogs/EditCommands.h"
#include "editor/EditHistory.h"
#include "editor/ReadAhead.h"
#include "imaging/Histogram.h"
#include "imaging/ImgProcessor.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/DisplayColours.h"
#include "platform/DisplayWindows.h"
#include "platform/FullScreen.h"

#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

// The file a picture came from, or "Pasted Image" with no path, and what came with it.
struct PictureSource {
    std::string path;
    std::string file_name;
    ImageMetadata metadata;
    platform::DisplayColours colours;
};

class CTarvioDlg : public platform::Dialog {
public:
    explicit CTarvioDlg(QWidget* parent = nullptr);
    ~CTarvioDlg() override;

    // Runs the About box; the application sets it, since the box lives above the editor.
    std::function<void()> m_run_about_box;

    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange* dx) override;
    // Every way of closing the window ends here; unsaved changes are asked about first.
    void OnOK() override;
    void OnCancel() override;
    // Escape clears the selection when there is one, and does nothing else then.
    bool OnEscapeKey() override;
    void OnSysCommand(unsigned id, long param) override;
    void OnPaint() override;
    const platform::CommandTable& GetCommandTable() const override;
    platform::Icon OnQueryDragIcon() const { return m_icon; }

    // Menu handlers take the command state and ignore it.
    void OnFileOpen(platform::CommandState* state);
    void OnFileNew(platform::CommandState* state);
    void OnFileSave(platform::CommandState* state);
    // The steps since the picture was opened, as a recipe file.
    void OnFileSaveRecipe(platform::CommandState* state);
    // The steps since the picture was opened, up to the current position, that can be made on
    // other pictures; `left_out` gets the names of the others (Paste), each once.
    Recipe CurrentRecipe(std::vector<std::string>* left_out = nullptr) const;
    void OnFileExit(platform::CommandState* state);
    // The neighbour of the current file in its folder, in the file manager's order.
    void OnFileNextPicture(platform::CommandState* state);
    void OnFilePreviousPicture(platform::CommandState* state);
    void OnFilePrint(platform::CommandState* state);
    // The recipe of the picture's edits, or one from a file, made on other pictures.
    void OnFileApplyOthers(platform::CommandState* state);
    void OnEditUndo(platform::CommandState* state);
    void OnEditRedo(platform::CommandState* state);
    void OnEditCopy(platform::CommandState* state);
    void OnEditPaste(platform::CommandState* state);
    void OnEditSelectAll(platform::CommandState* state);
    void OnEditDeselect(platform::CommandState* state);
    void OnEditSelectSize(platform::CommandState* state);
    // Each ratio of Edit > Selection Ratio, by its command; Portrait turns the ratio.
    void OnEditSelectionRatio(platform::CommandState* state);
    void OnEditRatioPortrait(platform::CommandState* state);
    // Fills the selection with the black of the colour mode.
    void OnEditRedact(platform::CommandState* state);
    void OnModeGrayscale(platform::CommandState* state);
    void OnModeHsv(platform::CommandState* state);
    void OnModeYcrcb(platform::CommandState* state);
    void OnModeRgb(platform::CommandState* state);
    void OnAdjustBrightness(platform::CommandState* state);
    void OnAdjustContrast(platform::CommandState* state);
    void OnAdjustInvert(platform::CommandState* state);
    void OnAdjustThreshold(platform::CommandState* state);
    void OnAdjustEqualize(platform::CommandState* state);
    void OnRotate180(platform::CommandState* state);
    void OnRotate90Cw(platform::CommandState* state);
    void OnRotate90Ccw(platform::CommandState* state);
    void OnRotateArbitrary(platform::CommandState* state);
    void OnImageSize(platform::CommandState* state);
    void OnImageCrop(platform::CommandState* state);
    void OnFilterBlur(platform::CommandState* state);
    void OnFilterNoise(platform::CommandState* state);
    void OnFilterDistort(platform::CommandState* state);
    void OnFilterEdge(platform::CommandState* state);
    void OnViewImageInfo(platform::CommandState* state);
    void OnViewHistogram(platform::CommandState* state);
    void OnViewHistory(platform::CommandState* state);
    void OnViewZoomIn(platform::CommandState* state);
    void OnViewZoomOut(platform::CommandState* state);
    void OnViewActualPixels(platform::CommandState* state);
    void OnViewFitInWindow(platform::CommandState* state);
    // The picture alone over the whole screen, and back.
    void OnViewFullScreen(platform::CommandState* state);
    bool IsFullScreen() const { return m_full_screen.active(); }
    void OnHelpMessage(platform::CommandState* state);
    void OnAuthorMessage(platform::CommandState* state);
    // File > Recent Files: the item's command tells which picture.
    void OnFileRecent(platform::CommandState* state);
    // Button handlers.
    void OnOpenButton();
    void OnSaveButton();
    void OnExitButton();
    void OnHistPrevButton();
    void OnHistNextButton();

    // Runs the edit command `id` as its row says: at once, or through its dialog, whose
    // chosen edit then runs on the whole image and becomes the current image.
    void RunEdit(int id);
    // The one place that decides which commands are available.
    void RefreshMenu();
    // Fills File > Recent Files from the list kept between runs.
    void RefreshRecentFiles();
    // The part of it that the edits without a refresh of the menu run too: Undo and Redo.
    void RefreshUndoRedo();
    // Fits `image` into the image frame, keeps the result in m_display and shows it.
    void ShowImage(cv::Mat image);
    // Redraws all three plots from m_image and shows plot `plot_index`.
    void ShowHistogram(int plot_index);
    // Draws the plots that a command left to a later turn of the event loop, if any are due.
    void FinishPlots();
    // Writes the current image's size, type and path into the information panel.
    void UpdateImageInfo();
    void ShowImageSize(); // the panel's width, height and pixel count
    // Opens `path` as File > Open does with that file chosen, without a history line: for a
    // file named at start or dropped on the window.
    void OpenFile(const std::string& path);
    // There are changes since the picture was last opened or saved: the history is not at the
    // position it was then.
    bool IsModified() const { return !m_edits.IsClean(); }
    void OnDropFiles(const platform::DropData& drop) override;
    // The selection on the image, in image pixels; empty for none.
    cv::Rect Selection() const;
    void SetSelection(const cv::Rect& selection);
    // What Edit > Selection Ratio holds the selection to, and the command of its ratio.
    platform::SelectionRatio m_selection_ratio;
    int m_ratio_command = 0;
    // While `before` is true the image frame shows the picture as last opened or saved, else
    // the current one; nothing else changes.
    void ShowBefore(bool before);
    // The pictures beside the current one in its folder, "" for none; what Next and Previous
    // Picture open.
    const std::string& NextPicture() const { return m_next_picture; }
    const std::string& PreviousPicture() const { return m_previous_picture; }
    // The neighbour read ahead on the worker thread.
    ReadAhead m_read_ahead;

    cv::Mat m_image;
    // What the file of m_image carried beside its pixels; it goes with the picture through
    // edits, and Open and New replace it.
    ImageMetadata m_metadata;
    // Turns the picture's colours, as its profile means them, into the screen's.
    platform::DisplayColours m_display_colours;
    cv::Mat m_display;
    cv::Mat m_blank_hist;
    cv::Mat m_blank_image;
    std::vector<cv::Mat> m_hist_images;
    // The counts behind the plots shown, and the image they count (empty when that is no longer
    // m_image).
    SampleCounts m_counts;
    cv::Mat m_counted;
    // The plots shown are not yet m_image's; a later turn of the event loop draws them, from
    // m_due_counts where the command could map them from the counts before it.
    bool m_plots_due = false;
    std::optional<SampleCounts> m_due_counts;
    ImgProcessor m_processor;
    bool m_loaded = false;
    bool m_mode_bgr = false;
    bool m_mode_gray = false;
    bool m_mode_hsv = false;
    bool m_mode_ycrcb = false;
    bool m_show_histogram = false;
    bool m_show_info = false;
    bool m_show_history = false;
    int m_hist_channel = 1;
    std::string m_path;
    std::string m_file_name;
    // The entries of Undo and Redo, and the position of the last Open or Save among them.
    EditHistory m_edits;
    // The picture as it was last opened or saved, shared, for the look before the changes.
    cv::Mat m_clean_image;
    // The JPEG that m_image is made of by turns, flips and crops alone, while it is: from Open
    // on, through those steps, Undo and Redo; any other edit ends it.
    std::shared_ptr<const LosslessJpeg> m_lossless;
    bool m_showing_before = false;
    cv::Rect m_selection_before;
    platform::Icon m_icon;
    platform::Button m_save_button;
    platform::ListBox m_history_list;
    platform::StaticText m_info_width;
    platform::StaticText m_info_height;
    platform::StaticText m_info_pixels;
    platform::StaticText m_info_type;
    platform::StaticText m_info_path;

private:
    // Marks the ratio and Portrait in Edit > Selection Ratio and hands the ratio to the view.
    void ShowSelectionRatio();

    // Tooltips that name each button's keys; << and >> get keys of their own.
    void SetButtonTips();

    // Runs one command behind the error guard, with the busy cursor while it works. An error
    // becomes one "Errors" box naming `command`. Commands work on temporaries and change the
    // editor only once nothing more can fail, so an error leaves everything as it was.
    void Guard(const char* command, const std::function<void()>& work, bool busy = true);

    // The one place where the current image and its mode change.
    void Commit(ImageState state);
    ImageState CurrentState() const;
    ImageMode CurrentMode() const;
    // Makes `result` in `mode` the current image as one history entry named `name`, and runs the
    // marked follow-ups in their fixed order: show, menu (Undo and Redo alone without it),
    // histogram (while its view is on) or repaint, history (while it is on). `inverse` is set for a
    // command that is its own exact inverse, whose entry keeps no pixels. `sample_map`
    // (SampleMapOf), when the result changed each sample by its value alone, lets the histogram
    // come from the current one's counts. `source`, when given, is where the result comes from, and
    // replaces the picture's name, path, metadata and colours. `step` is the edit as a recipe's
    // step; without one, the edit cannot be made again on another picture (Paste).
    // `lossless` is the JPEG the result is made of without re-encoding, if it is.
    void ApplyEdit(const char* name, cv::Mat result, ImageMode mode, unsigned follow_ups,
                   const char* history_text, EditHistory::Inverse inverse = {},
                   const cv::Mat& sample_map = cv::Mat(),
                   std::shared_ptr<const PictureSource> source = {}, EditHistory::Inverse redo = {},
                   std::optional<RecipeStep> step = {},
                   std::shared_ptr<const LosslessJpeg> lossless = {});
    // m_lossless after the edit command `command` or a crop to `crop`: none unless it turns or
    // flips the whole picture exactly, or crops it.
    std::shared_ptr<const LosslessJpeg> LosslessAfter(int command) const;
    std::shared_ptr<const LosslessJpeg> LosslessCropped(const cv::Rect& crop) const;
    // Undo (forwards false) or Redo: the state on the other side of the next history entry
    // becomes the current one, with the follow-ups of the command that made it.
    void TakeHistoryEntry(bool forwards);
    // Where the history's pixels may no longer fit: a command that ran out of memory runs once
    // more after the history entries are dropped.
    void WithRoomFromHistory(const std::function<void()>& work);
    // Frees the steps' pixels, and the look before the changes where no step or the current
    // picture shares it, for memory that is needed now. False if there was nothing to free.
    bool DropKeptPictures();

    // The ways of opening a file; each logs its own line, or none, in its own place.
    enum class OpenedBy { Button, Menu, Name };
    void Open(OpenedBy way);
    // False if it failed, with its Errors box; true if it opened, or was cancelled.
    bool Load(const std::string& path, const std::string& file_name, OpenedBy way);
    // Makes a picture read from `path` the current one, as Open does once it has read it.
    void ShowOpened(LoadedImage loaded, const std::string& path, const std::string& file_name,
                    OpenedBy way);
    // Next (forwards) or Previous Picture.
    void StepPicture(bool forwards);
    // Works out the neighbours of m_browse_from, once for each place.
    void FindNeighbours();
    // Greys Next and Previous Picture at either end.
    void RefreshNeighbours();
    // Starts reading the neighbour in the direction last taken ahead, if there is one.
    void ReadNextAhead();
    // Where Next and Previous go from: the current file, or a file that failed to open.
    std::string m_browse_from;
    bool m_browse_forwards = true;
    std::string m_neighbours_of; // the place m_next_picture and m_previous_picture are of
    std::string m_next_picture, m_previous_picture;
    platform::FullScreenView m_full_screen;
    // The title and View > Actual Pixels follow the zoom.
    void ShowZoom();
    void Save();
    // Makes a picture from outside the current image, as Paste does.
    void Paste();
    // Marks the current position as saved.
    void MarkSaved();
    // The caption: the file's name with the modified mark, or "Tarvio" with no picture.
    void UpdateTitle();
    // Asks whether to save unsaved changes before `what` ("closing Tarvio", ...): true to go on,
    // after Save wrote the file or the user chose Discard.
    bool ConfirmDiscard(const char* what);
    // Runs `command`'s chosen `edit`, made from `params`, on the whole image as one history entry.
    void ApplyChosen(const EditCommand& command, const ChosenEdit& edit,
                     const PreviewParams& params);

    // The parts of ShowImage and ShowHistogram that can fail, so a command can do them
    // before it changes anything: the fitted picture and the plots, and their copies for the
    // screen. Showing them afterwards needs no memory for pixels. A command draws its plots
    // after it has changed the image, on a later turn; if that fails, the box says so and the
    // image stays changed.
    struct Fitted {
        cv::Mat display; // empty for an empty image
        platform::Picture picture;
        cv::Mat full;                          // the image itself, shared, for the zoomed view
        std::function<void(cv::Mat&)> colours; // converts what the zoomed view shows of it
    };
    // The picture for the screen is converted by `colours`, or by m_display_colours if null.
    Fitted FitToImageFrame(const cv::Mat& image,
                           const platform::DisplayColours* colours = nullptr) const;
    struct Plots {
        std::vector<cv::Mat> plots;
        platform::Picture shown;
        SampleCounts counts;
        cv::Mat counted; // the image they count
    };
    // The plots of m_image, from its counts where they are known, else counted.
    Plots DrawPlots(int plot_index);
    // m_image's counts without counting: mapped by the command that made it, or shown.
    const SampleCounts* KnownCounts() const;
    // Counting a large image takes longer than showing it, so the picture is painted first and
    // the plots follow on the next turn of the event loop.
    void PlotLater();
    bool m_plots_scheduled = false;
    void ShowFitted(Fitted fitted);
    void ShowPlots(Plots plots);
    // What follows a commit, in its fixed order: show, menu (Undo and Redo alone without it),
    // repaint, title, history line. The plots follow on a later turn (PlotLater).
    void ShowCommitted(unsigned follow_ups, Fitted fitted, const char* history_text,
                       cv::Size before);
    void LogHistory(const char* text);
    // Moves the << >> index by `by` within 0..2 and shows that stored plot while on.
    void MoveHistogramChannel(int by);
};

// Display size for an image of `cols` by `rows` in the image frame: wide images to at most 900
// columns, others to at most 500 rows, never enlarged, never below one pixel a side.
cv::Size FittedSize(int cols, int rows);

// A zoom of `zoom` device pixels per image pixel as the user reads it: "200 %".
std::string ZoomText(double zoom);

// The names of the embedded display windows.
inline constexpr const char* kImageWindow = "Image Display";
inline constexpr const char* kHistogramWindow = "Histogram";
