// The plumbing every command shares: the error guard, the commit of a result with its
// follow-ups, the runner of the edit command table, the fitting of the image into its frame, the
// histogram plots and the history log.

#include "editor/TarvioDlg.h"

#include "dialogs/CommandError.h"
#include "dialogs/ImgPreview.h"
#include "imaging/ImageMemory.h"
#include "platform/DisplayWindows.h"
#include "platform/ErrorText.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"

#include <algorithm>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>

namespace {

bool IsOutOfMemory(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const cv::Exception& e) {
        return e.code == cv::Error::StsNoMem;
    } catch (...) {
        return false;
    }
}

} // namespace

void CTarvioDlg::Guard(const char* command, const std::function<void()>& work, bool busy) {
    std::string message;
    try {
        std::optional<platform::WaitCursor> cursor;
        if (busy)
            cursor.emplace();
        WithRoomFromHistory(work);
        return;
    } catch (const CommandError& e) {
        message = e.what();
    } catch (...) {
        message = platform::FailureText(command);
    }
    // The busy cursor is gone before the box appears.
    platform::ErrorBox(GetSafeHwnd(), message);
}

void CTarvioDlg::WithRoomFromHistory(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        // Commands change nothing before they can no longer fail, so one can run again.
        if (!IsOutOfMemory(std::current_exception()))
            throw;
        // The picture read ahead goes first, then the steps.
        const bool read_ahead = !m_read_ahead.Path().empty();
        m_read_ahead.Drop();
        if (!DropKeptPictures() && !read_ahead)
            throw;
        RefreshUndoRedo();
        work();
    }
}

bool CTarvioDlg::DropKeptPictures() {
    bool freed = m_edits.DropAll();
    // Once the steps are gone, the picture as opened may be held by nothing else.
    if (!m_clean_image.empty() && m_clean_image.data != m_image.data) {
        m_clean_image.release();
        freed = true;
    }
    return freed;
}

ImageMode CTarvioDlg::CurrentMode() const {
    return {m_mode_bgr, m_mode_gray, m_mode_hsv, m_mode_ycrcb};
}

ImageState CTarvioDlg::CurrentState() const {
    return {m_image, CurrentMode(),
            std::make_shared<const PictureSource>(
                PictureSource{m_path, m_file_name, m_metadata, m_display_colours})};
}

void CTarvioDlg::Commit(ImageState state) {
    if (state.source) {
        if (state.source->path != m_path)
            m_browse_from = state.source->path;
        m_path = state.source->path;
        m_file_name = state.source->file_name;
        m_metadata = state.source->metadata;
        m_display_colours = state.source->colours;
    }
    cv::Mat replaced = std::move(m_image);
    m_image = std::move(state.image);
    m_counted.release(); // its counts are of the image replaced
    m_due_counts.reset();
    // Where no history entry keeps it, the last reference goes, and with it a large buffer,
    // elsewhere.
    ReleaseLater(std::move(replaced));
    m_mode_bgr = state.mode.bgr;
    m_mode_gray = state.mode.gray;
    m_mode_hsv = state.mode.hsv;
    m_mode_ycrcb = state.mode.ycrcb;
}

void CTarvioDlg::ApplyEdit(const char* name, cv::Mat result, ImageMode mode, unsigned follow_ups,
                           const char* history_text, EditHistory::Inverse inverse,
                           const cv::Mat& sample_map, std::shared_ptr<const PictureSource> source,
                           EditHistory::Inverse redo, std::optional<RecipeStep> step) {
    // Everything that can fail is done before the editor changes.
    Fitted fitted;
    if (follow_ups & kShow)
        fitted = FitToImageFrame(result, source ? &source->colours : nullptr);
    // Mapping the counts costs next to nothing; the plots come after the picture either way.
    const bool plot = (follow_ups & kHistogram) && m_show_histogram;
    std::optional<SampleCounts> mapped;
    const SampleCounts* known = KnownCounts();
    if (plot && known && !sample_map.empty() && sample_map.channels() == known->channels)
        mapped = MapSampleCounts(*known, sample_map);
    m_edits.Push(name, CurrentState(), result, follow_ups, std::move(inverse), std::move(redo),
                 std::move(step));

    const cv::Size before = m_image.size();
    Commit({result, mode, std::move(source)});
    ShowCommitted(follow_ups, std::move(fitted), history_text, before);
    if (plot) {
        m_due_counts = std::move(mapped);
        PlotLater();
    }
}

void CTarvioDlg::ShowCommitted(unsigned follow_ups, Fitted fitted, const char* history_text,
                               cv::Size before) {
    if (follow_ups & kShow)
        ShowFitted(std::move(fitted));
    // A panel that is on keeps its snapshot of the file, but never a size the picture has left.
    if (m_show_info && m_image.size() != before)
        ShowImageSize();
    if (follow_ups & kMenu)
        RefreshMenu();
    else
        RefreshUndoRedo();
    if (follow_ups & kRepaint)
        Invalidate(true);
    UpdateTitle();
    LogHistory(history_text);
}

void CTarvioDlg::TakeHistoryEntry(bool forwards) {
    const EditHistory::Entry* entry = forwards ? m_edits.NextRedo() : m_edits.NextUndo();
    if (!entry)
        return;
    const unsigned follow_ups = entry->follow_up;
    const ImageState current = CurrentState();
    ImageState target = forwards ? m_edits.RedoTarget(current) : m_edits.UndoTarget(current);
    Fitted fitted;
    if (follow_ups & kShow)
        fitted = FitToImageFrame(target.image, target.source ? &target.source->colours : nullptr);
    if (forwards)
        m_edits.Redone(current);
    else
        m_edits.Undone(current);

    const cv::Size before = m_image.size();
    Commit(std::move(target));
    ShowCommitted(follow_ups, std::move(fitted), forwards ? "Redo" : "Undo", before);
    if ((follow_ups & kHistogram) && m_show_histogram)
        PlotLater();
}

void CTarvioDlg::RunEdit(int id) {
    const EditCommand* command = FindEditCommand(id);
    if (!command)
        return;
    if (!command->Previewed()) {
        Guard(command->name, [&] {
            PreviewParams params;
            params.mode = CurrentMode();
            ApplyChosen(*command,
                        command->from_image ? command->from_image(m_image) : command->With(params),
                        params);
        });
        return;
    }
    // No busy cursor while the user works in the dialog; only while the result is computed.
    Guard(
        command->name,
        [&] {
            const SettingsDialog dialog = command->dialog ? command->dialog : RunPreview;
            std::optional<PreviewParams> params = dialog(*command, m_image, m_display_colours);
            if (!params)
                return;
            params->mode = CurrentMode();
            // The row's operation with the settings shown, as the dialog previewed it.
            const ChosenEdit edit = command->With(*params);
            platform::WaitCursor busy;
            WithRoomFromHistory([&] { ApplyChosen(*command, edit, *params); });
        },
        false);
}

void CTarvioDlg::ApplyChosen(const EditCommand& command, const ChosenEdit& edit,
                             const PreviewParams& params) {
    cv::Mat result;
    if (command.own_destination)
        result = m_image.clone();
    edit(m_processor, m_image, result);
    unsigned follow_ups = command.follow_ups & ~kShowIfConverted;
    if ((command.follow_ups & kShowIfConverted) && result.data != m_image.data)
        follow_ups |= kShow;
    cv::Mat sample_map;
    if (command.per_sample)
        sample_map =
            SampleMapOf(m_image, [&](const cv::Mat& s, cv::Mat& d) { edit(m_processor, s, d); });
    // An exact inverse: the history entry keeps no pixels, and runs the inverse to undo.
    const auto run_on = [this](const EditCommand& row) -> EditHistory::Inverse {
        return [this, &row](const cv::Mat& image) {
            cv::Mat out;
            if (row.own_destination)
                out = image.clone();
            PreviewParams params;
            params.mode = CurrentMode();
            row.run(m_processor, image, out, params);
            return out;
        };
    };
    EditHistory::Inverse undo, redo;
    if (const EditCommand* inverse = command.inverse ? FindEditCommand(command.inverse) : nullptr) {
        undo = run_on(*inverse);
        if (inverse != &command)
            redo = run_on(command);
    }
    const ImageMode mode = command.mode_after ? command.mode_after(CurrentMode()) : CurrentMode();
    ApplyEdit(command.name, result, mode, follow_ups, command.history_text, std::move(undo),
              sample_map, {}, std::move(redo), StepOf(command, params, m_image.size()));
}

cv::Size FittedSize(int cols, int rows) {
    int w = cols;
    int h = rows;
    if (cols > 900 && cols > rows) {
        w = 900;
        h = 900 * rows / cols;
    } else if (rows > 500) {
        h = 500;
        w = 500 * cols / rows;
    }
    // Extreme proportions would round the short side to nothing.
    return {std::max(w, 1), std::max(h, 1)};
}

CTarvioDlg::Fitted CTarvioDlg::FitToImageFrame(const cv::Mat& image,
                                               const platform::DisplayColours* colours) const {
    if (image.empty())
        return {};
    Fitted fitted;
    cv::resize(image, fitted.display, FittedSize(image.cols, image.rows), 0, 0, cv::INTER_LINEAR);
    if (!colours)
        colours = &m_display_colours;
    if (colours->Converts() && fitted.display.type() == CV_8UC3) {
        // Only what is shown is converted: m_display keeps the image's own values.
        cv::Mat shown = fitted.display.clone();
        colours->Apply(shown);
        fitted.picture = platform::SharePicture(std::move(shown));
        fitted.colours = colours->Hook();
    } else {
        // m_display is replaced, never written into, so the picture can keep its pixels.
        fitted.picture = platform::SharePicture(fitted.display);
    }
    fitted.full = image;
    return fitted;
}

void CTarvioDlg::ShowFitted(Fitted fitted) {
    if (fitted.display.empty())
        return;
    m_display = std::move(fitted.display);
    // The zoom stays while the image keeps its size.
    platform::imshow(kImageWindow, fitted.picture, fitted.full, std::move(fitted.colours));
}

void CTarvioDlg::ShowImage(cv::Mat image) {
    ShowFitted(FitToImageFrame(image));
}

CTarvioDlg::Plots CTarvioDlg::DrawPlots(int plot_index) {
    // Drawn into a copy of the list, so m_hist_images keeps its plots if drawing fails.
    Plots drawn{m_hist_images, {}, {}, m_image};
    const SampleCounts* known = KnownCounts();
    drawn.counts = known ? *known : CountSamples(m_image);
    DrawSampleCounts(drawn.counts, drawn.plots);
    drawn.shown = platform::PreparePicture(drawn.plots.at(plot_index));
    return drawn;
}

const SampleCounts* CTarvioDlg::KnownCounts() const {
    if (m_due_counts)
        return &*m_due_counts;
    // m_counted holds its buffer, so the same buffer means the same, unchanged image.
    const bool shown = !m_counted.empty() && m_counted.u == m_image.u &&
                       m_counted.data == m_image.data && m_counted.size == m_image.size &&
                       m_counted.type() == m_image.type();
    return shown ? &m_counts : nullptr;
}

void CTarvioDlg::PlotLater() {
    m_plots_due = true;
    if (m_plots_scheduled)
        return;
    m_plots_scheduled = true;
    RunLater([this] {
        m_plots_scheduled = false;
        FinishPlots();
    });
}

void CTarvioDlg::FinishPlots() {
    if (!m_plots_due)
        return;
    if (!m_show_histogram) {
        m_plots_due = false;
        return;
    }
    Guard("Histogram", [this] { ShowPlots(DrawPlots(0)); });
}

void CTarvioDlg::ShowPlots(Plots plots) {
    m_plots_due = false; // they are of m_image: every caller draws them for it
    m_hist_images = std::move(plots.plots);
    m_counts = plots.counts;
    m_due_counts.reset();
    m_counted = std::move(plots.counted);
    platform::imshow(kHistogramWindow, plots.shown);
}

void CTarvioDlg::ShowHistogram(int plot_index) {
    ShowPlots(DrawPlots(plot_index));
}

void CTarvioDlg::LogHistory(const char* text) {
    if (m_show_history && text)
        m_history_list.AddString(text);
}
