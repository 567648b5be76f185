#pragma once

// The editor's main window: owns the current image and every piece of view state, and
// handles every menu command and button. Handlers are split one file per menu; the plumbing
// they share is in TarvioDlg_Commands.cpp, command availability in TarvioDlg_Availability.cpp.

#include "imaging/Histogram.h"
#include "imaging/ImgProcessor.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/DisplayWindows.h"

#include <functional>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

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
    void OnSysCommand(unsigned id, long param) override;
    void OnPaint() override;
    const platform::CommandTable& GetCommandTable() const override;
    platform::Icon OnQueryDragIcon() const { return m_icon; }

    // Menu handlers take the command state and ignore it.
    void OnFileOpen(platform::CommandState* state);
    void OnFileNew(platform::CommandState* state);
    void OnFileSave(platform::CommandState* state);
    void OnFileExit(platform::CommandState* state);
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
    void OnFilterBlur(platform::CommandState* state);
    void OnFilterNoise(platform::CommandState* state);
    void OnFilterDistort(platform::CommandState* state);
    void OnFilterEdge(platform::CommandState* state);
    void OnViewImageInfo(platform::CommandState* state);
    void OnViewHistogram(platform::CommandState* state);
    void OnViewHistory(platform::CommandState* state);
    void OnHelpMessage(platform::CommandState* state);
    void OnAuthorMessage(platform::CommandState* state);
    // Button handlers.
    void OnOpenButton();
    void OnSaveButton();
    void OnExitButton();
    void OnHistPrevButton();
    void OnHistNextButton();

    // The one place that decides which commands are available.
    void RefreshMenu();
    // Fits `image` into the image frame, keeps the result in m_display and shows it.
    void ShowImage(cv::Mat image);
    // Redraws all three plots from m_image and shows plot `plot_index`.
    void ShowHistogram(int plot_index);
    // Writes the current image's size, type and path into the information panel.
    void UpdateImageInfo();
    // Opens `path` as File > Open does with that file chosen, without a history line: for a
    // file named at start or dropped on the window.
    void OpenFile(const std::string& path);
    void OnDropFiles(const platform::DropData& drop) override;

    cv::Mat m_image;
    cv::Mat m_display;
    cv::Mat m_blank_hist;
    cv::Mat m_blank_image;
    std::vector<cv::Mat> m_hist_images;
    // The counts behind the plots shown, and the image they count (empty when that is no longer
    // m_image).
    SampleCounts m_counts;
    cv::Mat m_counted;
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
    // The image was changed since it was opened or last saved.
    bool m_modified = false;
    platform::Icon m_icon;
    platform::Button m_save_button;
    platform::ListBox m_history_list;
    platform::StaticText m_info_width;
    platform::StaticText m_info_height;
    platform::StaticText m_info_pixels;
    platform::StaticText m_info_type;
    platform::StaticText m_info_path;

private:
    // Runs one command behind the error guard, with the busy cursor while it works. An error
    // becomes one "Errors" box naming `command`. Commands work on temporaries and change the
    // editor only once nothing more can fail, so an error leaves everything as it was.
    void Guard(const char* command, const std::function<void()>& work, bool busy = true);

    // The follow-up steps an edit can have after its operation.
    enum Step : unsigned { kShow = 1, kMenu = 2, kHistogram = 4, kRepaint = 8 };
    // Makes `result` the current image and runs the marked steps in their fixed order:
    // show, flags, menu, histogram (while its view is on) or repaint, history (while it is on).
    // `sample_map` (SampleMapOf), when the result changed each sample by its value alone, lets
    // the histogram come from the current one's counts. The replaced image is freed off this
    // thread.
    void ApplyEdit(cv::Mat result, unsigned steps, const std::function<void()>& set_flags,
                   const char* history_text, const cv::Mat& sample_map = cv::Mat());
    void Open(const char* history_text, bool log_before_histogram);
    void Load(const std::string& path, const std::string& file_name, const char* history_text,
              bool log_before_histogram);
    void Save();
    bool ConfirmClose();
    // Runs the preview dialog of `mode` on the current image; when the user accepts, the mode's
    // operation runs on the whole image with the dialog's values and its result becomes the
    // current image.
    void Previewed(const char* command, int mode, unsigned steps, const char* history_text);

    // The parts of ShowImage and ShowHistogram that can fail, so a command can do them
    // before it changes anything: the fitted picture and the plots, and their copies for the
    // screen. Showing them afterwards needs no memory for pixels.
    struct Fitted {
        cv::Mat display; // empty for an empty image
        platform::Picture picture;
    };
    Fitted FitToImageFrame(const cv::Mat& image) const;
    struct Plots {
        std::vector<cv::Mat> plots;
        platform::Picture shown;
        SampleCounts counts;
        cv::Mat counted; // the image they count
    };
    // With a sample map, the counts are m_image's shown counts mapped, as long as they are
    // m_image's; otherwise `image` is counted.
    Plots DrawPlots(const cv::Mat& image, int plot_index, const cv::Mat& sample_map = cv::Mat());
    void ShowFitted(Fitted fitted);
    void ShowPlots(Plots plots);
    void LogHistory(const char* text);
    // Moves the << >> index by `step` within 0..2 and shows that stored plot while on.
    void StepHistogram(int step);
};

// Display size for an image of `cols` by `rows` in the image frame: wide images to at most 900
// columns, others to at most 500 rows, never enlarged, never below one pixel a side.
cv::Size FittedSize(int cols, int rows);

// The names of the embedded display windows.
inline constexpr const char* kImageWindow = "Image Display";
inline constexpr const char* kHistogramWindow = "Histogram";
