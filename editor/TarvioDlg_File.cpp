// File menu and the buttons beside the image.

#include "batch/Recipe.h"
#include "editor/FolderPictures.h"
#include "editor/RecentFiles.h"
#include "editor/TarvioDlg.h"
#include "loader/ImageLoader.h"
#include "loader/PictureFiles.h"

#include "dialogs/CommandError.h"
#include "dialogs/SaveOption.h"
#include "imaging/ImageMemory.h"
#include "imaging/ImageWriter.h"
#include "imaging/LosslessJpeg.h"
#include "imaging/MetadataWriter.h"
#include "imaging/PngEncoder.h"
#include "imaging/SizeFit.h"
#include "loader/ImageLoader.h"
#include "platform/DisplayWindows.h"
#include "platform/FileDialog.h"
#include "platform/ImageConversion.h"
#include "platform/Menu.h"
#include "platform/MessageBox.h"
#include "platform/Print.h"
#include "platform/Progress.h"
#include "platform/WaitCursor.h"

#include "res/resource.h"
#include <QSettings>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr const char* kRecipeExtension = ".tarvio-recipe";

// "Paste", "Paste and Crop", "Paste, Crop and Blur".
std::string JoinedNames(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i)
        joined += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return joined;
}

// The two entries every file dialog of Tarvio has, then every picture Tarvio reads.
const std::string& Filter() {
    static const std::string filter = [] {
        std::string patterns;
        for (const std::string& extension : PictureExtensions())
            patterns += (patterns.empty() ? "*." : ";*.") + extension;
        return "image files (*.bmp; *.jpg) |*.bmp;*.jpg|All Files (*.*)|*.*|All Pictures|" +
               patterns + "||";
    }();
    return filter;
}

// The entry of the filter each file dialog showed last, kept between runs.
int LastFilter(const char* dialog) {
    return QSettings(QStringLiteral("Tarvio"), QStringLiteral("Tarvio"))
        .value(QStringLiteral("FileDialogs/") + QLatin1String(dialog), 0)
        .toInt();
}

void RememberFilter(const char* dialog, int index) {
    QSettings(QStringLiteral("Tarvio"), QStringLiteral("Tarvio"))
        .setValue(QStringLiteral("FileDialogs/") + QLatin1String(dialog), index);
}

} // namespace

void CTarvioDlg::Open(OpenedBy way) {
    if (!ConfirmDiscard("opening another picture"))
        return;
    platform::FileDialog load(true, "*.bitmap", "",
                              platform::OFN_HIDEREADONLY | platform::OFN_PATHMUSTEXIST |
                                  platform::OFN_FILEMUSTEXIST,
                              Filter());
    load.SetTitle("Load Image");
    load.SetFolder(LastFolder());
    load.SetFilterIndex(LastFilter("Open"));
    const int answer = load.DoModal();
    RememberFilter("Open", load.GetFilterIndex());
    // A cancelled dialog changes nothing at all.
    if (answer != platform::IDOK)
        return;
    Load(load.GetPathName(), load.GetFileName(), way);
}

// This does not ask about discarding the current picture, so a caller that needs the question must
// ask it first, as OnDropFiles does. Opening by name adds no line to the history log.
void CTarvioDlg::OpenFile(const std::string& path) {
    // The full path, as the open dialog gives it, also for a name relative to where we run.
    std::error_code error;
    // The error code keeps a failure from throwing, and the path is then used as given. Run from
    // /home/pics, "../a.jpg" becomes "/home/pics/../a.jpg" here and "/home/a.jpg" once normalised.
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        full = path;
    Load(full.lexically_normal().string(), full.filename().string(), OpenedBy::Name);
}

bool CTarvioDlg::Load(const std::string& path, const std::string& file_name, OpenedBy way) {
    // Whatever was read ahead is not this picture, and its memory may be needed now.
    m_read_ahead.Drop();
    bool failed = false;
    Guard("Open", [&] {
        failed = true;
        LoadedImage loaded;
        bool dropped = false;
        const bool cancelled = platform::RunWithProgress(
            GetSafeHwnd(), "Open", "Opening " + file_name + "...",
            [&](platform::TaskProgress& progress) {
                progress.Set(-1); // the readers tell nothing of how far they are
                // The steps' pixels count against the memory a picture may take; rather than
                // refuse the picture, they are given up. Nothing else touches them meanwhile:
                // the window takes no input while this runs.
                loaded = LoadImageFile(path, m_edits.Bytes());
                if (!loaded.ok() && loaded.reason.find(kNeedsMoreMemory) != std::string::npos &&
                    DropKeptPictures()) {
                    dropped = true;
                    loaded = LoadImageFile(path);
                }
            });
        if (dropped)
            RefreshUndoRedo();
        // Cancelled: what was read is dropped, and the editor stays as it was.
        if (cancelled) {
            failed = false;
            return;
        }
        if (!loaded.ok())
            throw CommandError("Could not open \"" + path + "\" as an image: " + loaded.reason +
                               ".");
        ShowOpened(std::move(loaded), path, file_name, way);
        failed = false;
    });
    return !failed;
}

void CTarvioDlg::ShowOpened(LoadedImage loaded, const std::string& path,
                            const std::string& file_name, OpenedBy way) {
    // Everything that can fail is done before the editor changes.
    platform::DisplayColours colours(loaded.metadata.icc);
    Fitted fitted = FitToImageFrame(loaded.image, &colours);
    std::shared_ptr<const LosslessJpeg> lossless;
    if (loaded.jpeg)
        if (std::optional<LosslessJpeg> jpeg = LosslessJpeg::Of(loaded.jpeg, loaded.upright_from);
            jpeg && jpeg->Size() == loaded.image.size())
            lossless = std::make_shared<const LosslessJpeg>(std::move(*jpeg));

    m_path = path;
    m_file_name = file_name;
    m_metadata = std::move(loaded.metadata);
    m_display_colours = std::move(colours);
    ImageMode mode;
    mode.gray = loaded.image.channels() == 1;
    mode.bgr = !mode.gray;
    m_edits.Reset();
    m_clean_image = loaded.image;
    m_browse_from = path;
    Commit({loaded.image, mode, {}, std::move(lossless)});
    ShowFitted(std::move(fitted));
    SetSelection({});
    platform::setWindowZoom(kImageWindow, platform::Zoom::Fit); // a new picture starts whole
    Invalidate(true);
    m_loaded = true;
    RefreshMenu();
    UpdateTitle();
    LogHistory(way == OpenedBy::Menu     ? "Open Image"
               : way == OpenedBy::Button ? "Load Image"
                                         : nullptr);
    if (m_show_histogram)
        PlotLater();
    // Written to the settings once the picture shows.
    RunLater([this, path] {
        AddRecentFile(path);
        RememberFolderOf(path);
        RefreshRecentFiles();
        ReadNextAhead();
    });
    if (!loaded.warning.empty())
        platform::MessageBox(GetSafeHwnd(),
                             "\"" + path + "\" was opened, but " + loaded.warning + ".", "Tarvio",
                             platform::MB_OK | platform::MB_ICONWARNING);
}

void CTarvioDlg::FindNeighbours() {
    if (!m_loaded || m_path.empty()) {
        m_neighbours_of.clear();
        m_next_picture.clear();
        m_previous_picture.clear();
        return;
    }
    if (m_browse_from.empty())
        m_browse_from = m_path;
    if (m_neighbours_of == m_browse_from)
        return;
    m_neighbours_of = m_browse_from;
    m_next_picture = NeighbourPicture(m_browse_from, true);
    m_previous_picture = NeighbourPicture(m_browse_from, false);
}

void CTarvioDlg::ReadNextAhead() {
    FindNeighbours();
    const std::string& next = m_browse_forwards ? m_next_picture : m_previous_picture;
    if (next.empty() || !m_loaded) {
        m_read_ahead.Drop();
        return;
    }
    // It counts against the memory a picture may take, beside the current one and its steps.
    m_read_ahead.Start(next, m_edits.Bytes() + 2 * m_image.total() * m_image.elemSize());
}

void CTarvioDlg::StepPicture(bool forwards) {
    if (!ConfirmDiscard("opening another picture"))
        return;
    if (m_browse_from.empty())
        m_browse_from = m_path;
    // The neighbour the menu offered, even if it went meanwhile (its open then fails, and the
    // next step goes on past it); looked for afresh where none was worked out for this place.
    const std::string target = m_neighbours_of == m_browse_from
                                   ? (forwards ? m_next_picture : m_previous_picture)
                                   : NeighbourPicture(m_browse_from, forwards);
    m_browse_forwards = forwards;
    if (target.empty()) {
        m_neighbours_of.clear();
        RefreshMenu();
        return;
    }
    const std::string file_name = std::filesystem::path(target).filename().string();
    std::optional<LoadedImage> ahead = m_read_ahead.Take(target);
    bool failed = false;
    if (ahead) {
        failed = true;
        Guard("Open", [&] {
            ShowOpened(std::move(*ahead), target, file_name, OpenedBy::Menu);
            failed = false;
        });
    } else {
        failed = !Load(target, file_name, OpenedBy::Menu);
    }
    if (failed) {
        // It failed: the next step goes on past it.
        m_browse_from = target;
        RefreshMenu();
        ReadNextAhead();
    }
}

void CTarvioDlg::OnFileNextPicture(platform::CommandState*) {
    StepPicture(true);
}

void CTarvioDlg::OnFilePreviousPicture(platform::CommandState*) {
    StepPicture(false);
}

void CTarvioDlg::OnFilePrint(platform::CommandState*) {
    Guard(
        "Print",
        [this] {
            // The picture as it is shown, its colours as the screen gets them.
            cv::Mat shown = m_image;
            if (m_display_colours.Converts() && shown.type() == CV_8UC3) {
                shown = m_image.clone();
                m_display_colours.Apply(shown);
            }
            const QImage picture = platform::ToQImage(shown);
            if (picture.isNull())
                throw CommandError("There is not enough memory to print the picture.");
            platform::RunPrintDialog(GetSafeHwnd(), picture, m_file_name);
        },
        false);
}

void CTarvioDlg::RefreshRecentFiles() {
    platform::Menu* menu = GetMenu();
    if (!menu)
        return;
    const std::vector<std::string> files = LoadRecentFiles();
    // Every slot is visited, not only the used ones, so entries left from a longer list disappear.
    // With three files, slots 0 to 2 are shown and the rest are emptied, hidden and greyed.
    for (std::size_t i = 0; i < kRecentFilesMax; ++i) {
        const int id = ID_FILE_RECENT_FIRST + int(i);
        const bool used = i < files.size();
        menu->SetItemText(id, used ? RecentFileCaption(i, files[i]) : std::string());
        menu->ShowItem(id, used);
        menu->EnableMenuItem(id, used ? platform::MF_ENABLED : platform::MF_GRAYED);
    }
    menu->EnableMenuItem(ID_FILE_RECENT,
                         files.empty() ? platform::MF_GRAYED : platform::MF_ENABLED);
}

void CTarvioDlg::OnFileRecent(platform::CommandState* state) {
    const std::vector<std::string> files = LoadRecentFiles();
    const std::size_t index = std::size_t(state->id() - ID_FILE_RECENT_FIRST);
    if (index >= files.size())
        return;
    const std::string path = files[index];
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::is_regular_file(status)) {
        // What stands there now is refused before anything is opened; the reason is the one
        // opening it by name gives.
        const std::string message =
            status.type() == std::filesystem::file_type::not_found
                ? "\"" + path + "\" is no longer there"
                : "Could not open \"" + path + "\" as an image: " + LoadImageFile(path).reason;
        RemoveRecentFile(path);
        RefreshRecentFiles();
        Guard(
            "Open", [&] { throw CommandError(message + ", so it was taken off Recent Files."); },
            false);
        return;
    }
    if (!ConfirmDiscard("opening another picture"))
        return;
    Load(path, std::filesystem::path(path).filename().string(), OpenedBy::Menu);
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
        // Preparing the blank picture can fail, so it is done while the editor is still unchanged.
        const platform::Picture blank = platform::PreparePicture(m_blank_image);
        // m_image keeps its pixels. It is this flag that greys the image commands and makes
        // Selection() return nothing.
        m_loaded = false;
        m_metadata = {};
        m_display_colours = {};
        // The history is emptied before RefreshMenu, which also sets Undo and Redo from it.
        m_edits.Reset();
        RefreshMenu();
        UpdateTitle();
        platform::imshow(kImageWindow, blank);
        LogHistory("New Image");
    });
}

namespace {

// Writes the file found to fit `limit_kb` thousand bytes, or finds it first when the options
// dialog did not (`fitted` is then set to it).
SaveResult FitAndWrite(const cv::Mat& image, const std::string& path, int limit_kb,
                       SaveExtras& extras, std::shared_ptr<const FittedFile>& fitted,
                       const std::function<bool()>& cancelled) {
    if (!fitted) {
        try {
            fitted = std::make_shared<const FittedFile>(FitFileSize(
                image, path, std::uint64_t(limit_kb) * 1000, extras.metadata, cancelled));
        } catch (const EncodeStopped&) {
            return {false, "it was cancelled"};
        } catch (const std::bad_alloc&) {
            return {false, "there is too little memory to encode the image"};
        } catch (const std::exception& error) {
            return {false, error.what()};
        }
        if (!fitted->fits)
            return {false, "the picture does not fit in " + std::to_string(limit_kb) +
                               " KB even at 10 % of its size and the lowest quality"};
    }
    if (cancelled())
        return {false, "it was cancelled"};
    extras.left_out = fitted->left_out;
    return WriteFileWhole(path, fitted->bytes);
}

} // namespace

void CTarvioDlg::Save() {
    if (m_image.empty()) {
        platform::MessageBox(GetSafeHwnd(), "Error: Empty Image", "Errors", platform::MB_OK);
        return;
    }
    std::string save_path;
    // A new name must be allowed, and replacing a file is asked about first.
    // It starts on the opened picture, so that a bare name goes beside it.
    platform::FileDialog save(false, "*.bitmap", m_file_name,
                              platform::OFN_HIDEREADONLY | platform::OFN_PATHMUSTEXIST |
                                  platform::OFN_OVERWRITEPROMPT,
                              Filter());
    save.SetFolder(std::filesystem::path(m_path).parent_path().string());
    save.SetFilterIndex(LastFilter("Save"));
    const int answer = save.DoModal();
    RememberFilter("Save", save.GetFilterIndex());
    if (answer != platform::IDOK)
        return;
    save_path = save.GetPathName();

    // Offered where the picture is still the JPEG's own blocks, moved, and a JPEG is asked for.
    const std::shared_ptr<const LosslessJpeg> lossless =
        m_lossless && m_lossless->Exact() && m_lossless->Size() == m_image.size() &&
                IsJpegPath(save_path)
            ? m_lossless
            : nullptr;
    SaveOption dlg;
    dlg.SetSource(m_image, save_path, &m_metadata);
    dlg.SetLossless(lossless);
    dlg.DoModal();
    if (!dlg.m_accepted)
        return;
    Guard("Save", [&] {
        SaveExtras extras;
        const ImageMetadata without_location = dlg.m_keep_metadata && dlg.m_leave_location
                                                   ? WithoutLocation(m_metadata)
                                                   : ImageMetadata{};
        if (dlg.m_keep_metadata)
            extras.metadata = dlg.m_leave_location ? &without_location : &m_metadata;
        SaveResult saved;
        const cv::Mat image = m_image;
        const int quality = dlg.m_quality;
        const bool fit_to_size = dlg.m_size_limit && HasSizeQuality(save_path);
        std::shared_ptr<const FittedFile> fitted = dlg.m_fitted;
        const bool cancelled = platform::RunWithProgress(
            GetSafeHwnd(), "Save",
            "Saving " + std::filesystem::path(save_path).filename().string() + "...",
            [&](platform::TaskProgress& progress) {
                extras.progress = [&progress](double done) {
                    progress.Set(done);
                    return !progress.Cancelled();
                };
                if (lossless && dlg.m_without_reencoding) {
                    saved = WriteLosslessJpeg(*lossless, save_path, extras);
                    return;
                }
                if (!fit_to_size) {
                    saved = WriteImageFile(image, save_path, quality, &extras);
                    return;
                }
                saved = FitAndWrite(image, save_path, dlg.m_size_limit_kb, extras, fitted,
                                    [&progress] { return progress.Cancelled(); });
            });
        // Cancelled in time, nothing was written and any file there is as it was.
        if (cancelled && !saved.ok)
            return;
        if (!saved.ok)
            throw CommandError("Could not save the image as \"" + save_path +
                               "\": " + saved.reason + ". Any file already there is unchanged.");
        RememberFolderOf(save_path);
        AddRecentFile(save_path);
        RefreshRecentFiles();
        // A copy made smaller to fit is not the picture: it stays as it was, unsaved.
        if (!fitted || fitted->percent == 100) {
            // The picture is now the file just written.
            m_path = save_path;
            m_file_name = std::filesystem::path(save_path).filename().string();
            m_browse_from = save_path;
            m_clean_image = image;
            MarkSaved();
        }
        RefreshMenu();
        // The picture was saved: what it went without is a note, not an error.
        if (!extras.left_out.empty())
            platform::MessageBox(GetSafeHwnd(),
                                 "The image was saved as \"" + save_path + "\", but without its " +
                                     extras.left_out +
                                     ", which could not be written into the file.",
                                 "Tarvio", platform::MB_OK | platform::MB_ICONWARNING);
    });
}

void CTarvioDlg::OnFileSave(platform::CommandState*) {
    Save();
}

Recipe CTarvioDlg::CurrentRecipe(std::vector<std::string>* left_out) const {
    Recipe recipe;
    for (const MadeStep& made : m_edits.Steps()) {
        if (made.step)
            recipe.steps.push_back(*made.step);
        else if (left_out &&
                 std::find(left_out->begin(), left_out->end(), made.name) == left_out->end())
            left_out->push_back(made.name);
    }
    return recipe;
}

void CTarvioDlg::OnFileSaveRecipe(platform::CommandState*) {
    Guard(
        "Save Edits as Recipe",
        [this] {
            std::vector<std::string> left_out;
            const Recipe recipe = CurrentRecipe(&left_out);
            const std::string names = JoinedNames(left_out);
            if (recipe.empty())
                throw CommandError("There is nothing to save as a recipe: " + names +
                                   (left_out.size() == 1 ? " depends" : " depend") +
                                   " on this picture and cannot be made on other pictures.");
            const std::filesystem::path picture(m_path);
            const std::string name =
                m_path.empty() ? std::string("Edits") : picture.stem().string();
            platform::FileDialog save(false, kRecipeExtension, name + kRecipeExtension,
                                      platform::OFN_HIDEREADONLY | platform::OFN_PATHMUSTEXIST |
                                          platform::OFN_OVERWRITEPROMPT,
                                      "Tarvio recipes (*.tarvio-recipe; *.json)|*.tarvio-recipe;"
                                      "*.json|All Files (*.*)|*.*||");
            save.SetTitle("Save Edits as Recipe");
            save.SetFolder(m_path.empty() ? LastFolder() : picture.parent_path().string());
            if (save.DoModal() != platform::IDOK)
                return;
            const std::string path = save.GetPathName();
            try {
                SaveRecipe(recipe, path);
            } catch (const RecipeError& e) {
                throw CommandError("Could not save the recipe: " + e.reason() +
                                   ". Any file already there is unchanged.");
            }
            if (!left_out.empty())
                platform::MessageBox(GetSafeHwnd(),
                                     "The recipe was saved as \"" + path + "\" without " + names +
                                         ", which cannot be made on other pictures.",
                                     "Tarvio", platform::MB_OK | platform::MB_ICONWARNING);
        },
        false);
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
    // Files and addresses are counted together, so one of each is refused as two items. Past the
    // tests for more than one, for an address and for none, exactly one local file remains, and
    // front() is valid below.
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
    // A path that cannot be examined is not reported as a folder; it passes here, and Load gives
    // the reason if it cannot be read.
    if (std::filesystem::is_directory(drop.local_files.front(), error))
        return "\"" + drop.local_files.front() + "\" is a folder; drop an image file instead.";
    return {};
}

} // namespace

void CTarvioDlg::OnDropFiles(const platform::DropData& drop) {
    const std::string refusal = RefuseDrop(drop);
    if (refusal.empty()) {
        // The question comes after the refusal test, so a drop that cannot be used never asks
        // about unsaved changes.
        if (ConfirmDiscard("opening another picture"))
            OpenFile(drop.local_files.front());
        return;
    }
    Guard(
        "Drop", [&] { throw CommandError("Nothing was opened: " + refusal); }, false);
}
