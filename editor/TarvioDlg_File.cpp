// File menu and the buttons beside the image.

#include "editor/TarvioDlg.h"

#include "dialogs/SaveOption.h"
#include "editor/CommandError.h"
#include "imaging/ImageMemory.h"
#include "imaging/ImageWriter.h"
#include "loader/ImageLoader.h"
#include "platform/DisplayWindows.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"

#include <filesystem>
#include <optional>

namespace {

constexpr const char* kFilter = "image files (*.bmp; *.jpg) |*.bmp;*.jpg|All Files (*.*)|*.*||";

} // namespace

void CTarvioDlg::Open(const char* history_text, bool log_before_histogram) {
    platform::FileDialog load(true, "*.bitmap", "",
                              platform::OFN_HIDEREADONLY | platform::OFN_PATHMUSTEXIST |
                                  platform::OFN_FILEMUSTEXIST,
                              kFilter);
    load.SetTitle("Load Image");
    // A cancelled dialog changes nothing at all.
    if (load.DoModal() != platform::IDOK)
        return;
    Load(load.GetPathName(), load.GetFileName(), history_text, log_before_histogram);
}

void CTarvioDlg::OpenFile(const std::string& path) {
    // The full path, as the open dialog gives it, also for a name relative to where we run.
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        full = path;
    Load(full.lexically_normal().string(), full.filename().string(), nullptr, false);
}

void CTarvioDlg::Load(const std::string& path, const std::string& file_name,
                      const char* history_text, bool log_before_histogram) {
    Guard("Open", [&] {
        LoadedImage loaded = LoadImageFile(path);
        if (!loaded.ok())
            throw CommandError("Could not open \"" + path + "\" as an image: " + loaded.reason +
                               ".");
        // Everything that can fail is done before the editor changes.
        Fitted fitted = FitToImageFrame(loaded.image);
        std::optional<Plots> plots;
        if (m_show_histogram)
            plots = DrawPlots(loaded.image, 0);

        m_path = path;
        m_file_name = file_name;
        cv::Mat replaced = std::move(m_image);
        m_image = std::move(loaded.image);
        m_counted.release();
        ReleaseLater(std::move(replaced));
        ShowFitted(std::move(fitted));
        Invalidate(true);
        m_loaded = true;
        m_mode_gray = m_image.channels() == 1;
        m_mode_bgr = !m_mode_gray;
        m_mode_hsv = false;
        m_mode_ycrcb = false;
        m_modified = false;
        RefreshMenu();
        if (log_before_histogram)
            LogHistory(history_text);
        if (plots)
            ShowPlots(std::move(*plots));
        if (!log_before_histogram)
            LogHistory(history_text);
    });
}

void CTarvioDlg::OnOpenButton() {
    Open("Load Image", false);
}

void CTarvioDlg::OnFileOpen(platform::CommandState*) {
    Open("Open Image", true);
}

void CTarvioDlg::OnFileNew(platform::CommandState*) {
    Guard("New", [this] {
        const platform::Picture blank = platform::PreparePicture(m_blank_image);
        m_loaded = false;
        RefreshMenu();
        platform::imshow(kImageWindow, blank);
        LogHistory("New Image");
    });
}

void CTarvioDlg::Save() {
    if (m_image.empty()) {
        platform::MessageBox(GetSafeHwnd(), "Error: Empty Image", "Errors", platform::MB_OK);
        return;
    }
    std::string save_path;
    // A new name must be allowed, and replacing a file is asked about first.
    platform::FileDialog save(false, "*.bitmap", "",
                              platform::OFN_HIDEREADONLY | platform::OFN_PATHMUSTEXIST |
                                  platform::OFN_OVERWRITEPROMPT,
                              kFilter);
    if (save.DoModal() != platform::IDOK)
        return;
    save_path = save.GetPathName();

    SaveOption dlg;
    dlg.DoModal();
    if (!dlg.m_accepted)
        return;
    Guard("Save", [&] {
        // What SaveImage does, with the reason when it fails.
        const SaveResult saved = WriteImageFile(m_image, save_path, dlg.m_quality);
        if (!saved.ok)
            throw CommandError("Could not save the image as \"" + save_path +
                               "\": " + saved.reason + ". Any file already there is unchanged.");
        m_modified = false;
    });
}

void CTarvioDlg::OnFileSave(platform::CommandState*) {
    Save();
}

void CTarvioDlg::OnSaveButton() {
    Save();
}

void CTarvioDlg::OnFileExit(platform::CommandState*) {
    OnCancel();
}

void CTarvioDlg::OnExitButton() {
    OnCancel();
}

namespace {

// Why a drop cannot be opened, or "" when it holds exactly one local file that is no folder.
std::string RefuseDrop(const platform::DropData& drop) {
    const std::size_t items = drop.local_files.size() + drop.remote_urls.size();
    if (items > 1)
        return "drop one image file at a time.";
    if (!drop.remote_urls.empty())
        return "\"" + drop.remote_urls.front() +
               "\" is not a file on this computer, and Tarvio opens only those.";
    if (items == 0)
        return drop.text ? "text was dropped; drop an image file instead."
                         : "the drop held no file.";
    std::error_code error;
    if (std::filesystem::is_directory(drop.local_files.front(), error))
        return "\"" + drop.local_files.front() + "\" is a folder; drop an image file instead.";
    return {};
}

} // namespace

void CTarvioDlg::OnDropFiles(const platform::DropData& drop) {
    const std::string refusal = RefuseDrop(drop);
    if (refusal.empty()) {
        OpenFile(drop.local_files.front());
        return;
    }
    Guard(
        "Drop", [&] { throw CommandError("Nothing was opened: " + refusal); }, false);
}
