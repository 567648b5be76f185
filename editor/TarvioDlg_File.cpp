// File menu and the buttons beside the image.

#include "editor/CommandError.h"
#include "editor/ImageLoader.h"
#include "editor/TarvioDlg.h"

#include "platform/DisplayWindows.h"
#include "platform/FileDialog.h"

namespace {
constexpr const char* kOpenFilter = "image files (*.bmp; *.jpg) |*.bmp;*.jpg|All Files (*.*)|*.*||";
}

void CTarvioDlg::Open(const std::string& filter, const char* history_text,
                      bool log_before_histogram) {
    platform::FileDialog load(true, "*.bitmap", "",
                              platform::OFN_HIDEREADONLY | platform::OFN_PATHMUSTEXIST |
                                  platform::OFN_FILEMUSTEXIST,
                              filter);
    load.SetTitle("Load Image");
    // A cancelled dialog changes nothing at all.
    if (load.DoModal() != platform::IDOK)
        return;
    const std::string path = load.GetPathName();
    const std::string file_name = load.GetFileName();

    Guard("Open", [&] {
        LoadedImage loaded = LoadImageFile(path);
        if (!loaded.ok())
            throw CommandError("Could not open \"" + path + "\" as an image: " + loaded.reason +
                               ".");
        // Everything that can fail is done before the editor changes.
        cv::Mat display = FitToImageFrame(loaded.image);
        std::vector<cv::Mat> plots;
        if (m_show_histogram)
            plots = DrawPlots(loaded.image);

        m_path = path;
        m_file_name = file_name;
        m_image = loaded.image;
        ShowFitted(display);
        Invalidate(true);
        m_loaded = true;
        m_mode_gray = m_image.channels() == 1;
        m_mode_bgr = !m_mode_gray;
        m_mode_hsv = false;
        m_mode_ycrcb = false;
        RefreshMenu();
        if (log_before_histogram)
            LogHistory(history_text);
        if (!plots.empty())
            ShowPlots(std::move(plots), 0);
        if (!log_before_histogram)
            LogHistory(history_text);
    });
}

void CTarvioDlg::OnOpenButton() {
    static const std::string filter = kOpenFilter;
    Open(filter, "Load Image", false);
}

void CTarvioDlg::OnFileOpen(platform::CommandState*) {
    static const std::string filter = kOpenFilter;
    Open(filter, "Open Image", true);
}

void CTarvioDlg::OnFileNew(platform::CommandState*) {
    Guard("New", [this] {
        m_loaded = false;
        RefreshMenu();
        platform::imshow(kImageWindow, m_blank_image);
        LogHistory("New Image");
    });
}

void CTarvioDlg::OnFileExit(platform::CommandState*) {
    OnCancel();
}

void CTarvioDlg::OnExitButton() {
    OnCancel();
}
