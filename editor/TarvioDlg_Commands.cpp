// The plumbing every command shares: the error guard, the commit of a result with its
// follow-up steps, the previewed commands, the fitting of the image into its frame, the
// histogram plots and the history log.

#include "editor/TarvioDlg.h"

#include "dialogs/ImgPreview.h"
#include "editor/CommandError.h"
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
                           const char* history_text) {
    // Everything that can fail is done before the editor changes.
    Fitted fitted;
    if (steps & kShow)
        fitted = FitToImageFrame(result);
    std::optional<Plots> plots;
    if ((steps & kHistogram) && m_show_histogram)
        plots = DrawPlots(result, 0);

    m_image = result;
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
            dlg.m_colours = m_display_colours;
            dlg.DoModal();
            if (!dlg.m_accepted || !operation)
                return;
            platform::WaitCursor busy;
            cv::Mat result;
            if (operation->own_destination)
                result = m_image.clone();
            operation->run(m_processor, m_image, result, dlg.Params());
            ApplyEdit(result, steps, nullptr, history_text);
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
        fitted.picture = platform::PreparePicture(shown);
        fitted.colours = colours->Hook();
    } else {
        fitted.picture = platform::PreparePicture(fitted.display);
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

CTarvioDlg::Plots CTarvioDlg::DrawPlots(const cv::Mat& image, int plot_index) {
    // Drawn into a copy of the list, so m_hist_images keeps its plots if drawing fails.
    Plots drawn{m_hist_images, {}};
    m_processor.DrawHistogram(image, drawn.plots);
    drawn.shown = platform::PreparePicture(drawn.plots.at(plot_index));
    return drawn;
}

void CTarvioDlg::ShowPlots(Plots plots) {
    m_hist_images = std::move(plots.plots);
    platform::imshow(kHistogramWindow, plots.shown);
}

void CTarvioDlg::ShowHistogram(int plot_index) {
    ShowPlots(DrawPlots(m_image, plot_index));
}

void CTarvioDlg::LogHistory(const char* text) {
    if (m_show_history && text)
        m_history_list.AddString(text);
}
