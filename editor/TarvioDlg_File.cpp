// File menu and the buttons beside the image.

#include "editor/TarvioDlg.h"

#include "dialogs/SaveOption.h"
#include "editor/CommandError.h"
#include "loader/ImageLoader.h"
#include "platform/DisplayWindows.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <optional>

namespace {

constexpr const char* kFilter = "image files (*.bmp; *.jpg) |*.bmp;*.jpg|All Files (*.*)|*.*||";

// Why a save that wrote nothing failed, as far as can be told from outside.
std::string SaveFailure(const std::string& path) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        return "the folder does not exist";
    if (std::filesystem::is_directory(path, error))
        return "a folder of that name is in the way";
    bool known = false;
    try {
        known = cv::haveImageWriter(path);
    } catch (const cv::Exception&) {
        // No extension at all: the library cannot even look it up.
    }
    if (!known)
        return "its extension names no format that Tarvio can write";
    return "the file could not be written there (no permission, the disk is full, or too little "
           "memory to encode the image)";
}

} // namespace

void CTarvioDlg::Open(OpenedBy way) {
    if (!ConfirmDiscard("opening another picture"))
        return;
    platform::FileDialog load(true, "*.bitmap", "",
                              platform::OFN_HIDEREADONLY | platform::OFN_PATHMUSTEXIST |
                                  platform::OFN_FILEMUSTEXIST,
                              kFilter);
    load.SetTitle("Load Image");
    // A cancelled dialog changes nothing at all.
    if (load.DoModal() != platform::IDOK)
        return;
    Load(load.GetPathName(), load.GetFileName(), way);
}

void CTarvioDlg::OpenFile(const std::string& path) {
    // The full path, as the open dialog gives it, also for a name relative to where we run.
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        full = path;
    Load(full.lexically_normal().string(), full.filename().string(), OpenedBy::Name);
}

void CTarvioDlg::Load(const std::string& path, const std::string& file_name, OpenedBy way) {
    Guard("Open", [&] {
        // The steps' pixels count against the memory a picture may take; rather than refuse
        // the picture, they are given up.
        LoadedImage loaded = LoadImageFile(path, m_edits.Bytes());
        if (!loaded.ok() && loaded.reason.find(kNeedsMoreMemory) != std::string::npos &&
            m_edits.DropAll()) {
            RefreshUndoRedo();
            loaded = LoadImageFile(path);
        }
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
        ImageMode mode;
        mode.gray = loaded.image.channels() == 1;
        mode.bgr = !mode.gray;
        m_edits.Reset();
        Commit({loaded.image, mode});
        ShowFitted(std::move(fitted));
        Invalidate(true);
        m_loaded = true;
        RefreshMenu();
        UpdateTitle();
        // The menu logs its line before the histogram, the button after it.
        const char* line = way == OpenedBy::Menu     ? "Open Image"
                           : way == OpenedBy::Button ? "Load Image"
                                                     : nullptr;
        if (way == OpenedBy::Menu)
            LogHistory(line);
        if (plots)
            ShowPlots(std::move(*plots));
        if (way != OpenedBy::Menu)
            LogHistory(line);
    });
}

void CTarvioDlg::OnOpenButton() {
    Open(OpenedBy::Button);
}

void CTarvioDlg::OnFileOpen(platform::CommandState*) {
    Open(OpenedBy::Menu);
}

void CTarvioDlg::OnFileNew(platform::CommandState*) {
    if (!ConfirmDiscard("starting over"))
        return;
    Guard("New", [this] {
        const platform::Picture blank = platform::PreparePicture(m_blank_image);
        m_loaded = false;
        m_edits.Reset();
        RefreshMenu();
        UpdateTitle();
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
        if (!m_processor.SaveImage(m_image, save_path, dlg.m_quality))
            throw CommandError("Could not save the image as \"" + save_path + "\": " +
                               SaveFailure(save_path) + ". Any file already there is unchanged.");
        MarkSaved();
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
        if (ConfirmDiscard("opening another picture"))
            OpenFile(drop.local_files.front());
        return;
    }
    Guard(
        "Drop", [&] { throw CommandError("Nothing was opened: " + refusal); }, false);
}
