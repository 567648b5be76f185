#pragma once

// The editor's main window: owns the current image and every piece of view state, and
// handles every menu command and button. Handlers are split one file per menu.

#include "imaging/ImgProcessor.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"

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
    void OnSysCommand(unsigned id, long param) override;
    void OnPaint() override;
    const platform::CommandTable& GetCommandTable() const override;
    platform::Icon OnQueryDragIcon() const { return m_icon; }

    // Menu handlers take the command state and ignore it.
    void OnFileExit(platform::CommandState* state);
    void OnHelpMessage(platform::CommandState* state);
    void OnAuthorMessage(platform::CommandState* state);
    // Button handlers.
    void OnExitButton();

    // The one place that decides which commands are available.
    void RefreshMenu();

    cv::Mat m_image;
    cv::Mat m_display;
    cv::Mat m_blank_hist;
    cv::Mat m_blank_image;
    std::vector<cv::Mat> m_hist_images;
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
    platform::Icon m_icon;
    platform::Button m_save_button;
    platform::ListBox m_history_list;
    platform::StaticText m_info_width;
    platform::StaticText m_info_height;
    platform::StaticText m_info_pixels;
    platform::StaticText m_info_type;
    platform::StaticText m_info_path;

private:
    // Makes a named display window paint inside the frame control `frame_id`.
    void EmbedDisplayWindow(const char* name, int frame_id);
};

// The names of the embedded display windows.
inline constexpr const char* kImageWindow = "Image Display";
inline constexpr const char* kHistogramWindow = "Histogram";
