// The plumbing every command shares: the error guard, the commit of a result with its
// follow-up steps, the previewed commands, the fitting of the image into its frame, the
// histogram plots and the history log.

#include "editor/TarvioDlg.h"

#include "dialogs/ImgPreview.h"
#include "editor/CommandError.h"
#include "imaging/ImageMemory.h"
#include "platform/DisplayWindows.h"
#include "platform/ErrorText.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <optional>

void CTarvioDlg::Guard(const char* command, const std::function<void()>& work, bool busy) {
    std::string message;
    try {
        std::optional<platform::WaitCursor> cursor;
        if (busy)
            cursor.emplace();
        work();
        return;
    } catch (const CommandError& e) {
        message = e.what();
    } catch (...) {
        message = platform::FailureText(command);
    }
    // The busy cursor is gone before the box appears.
    platform::ErrorBox(GetSafeHwnd(), message);
}

void CTarvioDlg::ApplyEdit(cv::Mat result, unsigned steps, const std::function<void()>& set_flags,
                           const char* history_text, const cv::Mat& sample_map) {
    // Everything that can fail is done before the editor changes.
    Fitted fitted;
    if (steps & kShow)
        fitted = FitToImageFrame(result);
    std::optional<Plots> plots;
    if ((steps & kHistogram) && m_show_histogram)
        plots = DrawPlots(result, 0, sample_map);

    cv::Mat replaced = std::move(m_image);
    m_image = result;
    m_counted.release();
    if (steps & kShow)
        ShowFitted(std::move(fitted));
    if (set_flags)
        set_flags();
    if (steps & kMenu)
        RefreshMenu();
    if (plots)
        ShowPlots(std::move(*plots));
    if (steps & kRepaint)
        Invalidate(true);
    m_modified = true;
    LogHistory(history_text);
    ReleaseLater(std::move(replaced));
}

void CTarvioDlg::Previewed(const char* command, int mode, unsigned steps,
                           const char* history_text) {
    const PreviewOperation* operation = FindPreviewOperation(mode);
    // No busy cursor while the user works in the dialog; only while the result is computed.
    Guard(
        command,
        [&] {
            ImgPreview dlg;
            dlg.SetMode(mode);
            dlg.m_input = m_image;
            dlg.DoModal();
            if (!dlg.m_accepted || !operation)
                return;
            platform::WaitCursor busy;
            cv::Mat result;
            if (operation->own_destination)
                result = m_image.clone();
            const PreviewParams params = dlg.Params();
            // The dialog's reference to the image must not be the one freed on this thread.
            dlg.m_input.release();
            operation->run(m_processor, m_image, result, params);
            cv::Mat sample_map;
            if (operation->per_sample)
                sample_map = SampleMapOf(m_image, [&](const cv::Mat& s, cv::Mat& d) {
                    operation->run(m_processor, s, d, params);
                });
            ApplyEdit(result, steps, nullptr, history_text, sample_map);
        },
        false);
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

CTarvioDlg::Fitted CTarvioDlg::FitToImageFrame(const cv::Mat& image) const {
    if (image.empty())
        return {};
    Fitted fitted;
    cv::resize(image, fitted.display, FittedSize(image.cols, image.rows), 0, 0, cv::INTER_LINEAR);
    fitted.picture = platform::PreparePicture(fitted.display);
    return fitted;
}

void CTarvioDlg::ShowFitted(Fitted fitted) {
    if (fitted.display.empty())
        return;
    m_display = std::move(fitted.display);
    platform::imshow(kImageWindow, fitted.picture);
}

void CTarvioDlg::ShowImage(cv::Mat image) {
    ShowFitted(FitToImageFrame(image));
}

CTarvioDlg::Plots CTarvioDlg::DrawPlots(const cv::Mat& image, int plot_index,
                                        const cv::Mat& sample_map) {
    // Drawn into a copy of the list, so m_hist_images keeps its plots if drawing fails.
    Plots drawn{m_hist_images, {}, {}, image};
    // m_counted holds its buffer, so the same buffer means the same, unchanged image.
    const bool derive = !sample_map.empty() && !m_counted.empty() && m_counted.u == m_image.u &&
                        m_counted.data == m_image.data && m_counted.size == m_image.size &&
                        m_counted.type() == m_image.type() &&
                        sample_map.channels() == m_counts.channels;
    drawn.counts = derive ? MapSampleCounts(m_counts, sample_map) : CountSamples(image);
    DrawSampleCounts(drawn.counts, drawn.plots);
    drawn.shown = platform::PreparePicture(drawn.plots.at(plot_index));
    return drawn;
}

void CTarvioDlg::ShowPlots(Plots plots) {
    m_hist_images = std::move(plots.plots);
    m_counts = plots.counts;
    m_counted = std::move(plots.counted);
    platform::imshow(kHistogramWindow, plots.shown);
}

void CTarvioDlg::ShowHistogram(int plot_index) {
    ShowPlots(DrawPlots(m_image, plot_index));
}

void CTarvioDlg::LogHistory(const char* text) {
    if (m_show_history && text)
        m_history_list.AddString(text);
}
