// The histogram panel: three plots of the current image, stepped through with << and >>.

#include "editor/TarvioDlg.h"

#include "platform/DisplayWindows.h"
#include "platform/Menu.h"
#include "res/resource.h"

#include <algorithm>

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

void CTarvioDlg::StepHistogram(int step) {
    Guard(step < 0 ? "<<" : ">>", [this, step] {
        // No wrap-around; the stored plots are shown as they are, not redrawn.
        const int channel = std::clamp(m_hist_channel + step, 0, 2);
        if (m_show_histogram)
            platform::imshow(kHistogramWindow, m_hist_images.at(channel));
        m_hist_channel = channel;
    });
}

void CTarvioDlg::OnHistPrevButton() {
    StepHistogram(-1);
}

void CTarvioDlg::OnHistNextButton() {
    StepHistogram(+1);
}

void CTarvioDlg::OnViewHistogram(platform::CommandState*) {
    Guard("Histogram", [this] {
        if (!m_show_histogram) {
            // Drawn first: if that fails, the view stays off.
            Plots plots = DrawPlots(m_image, 0);
            m_show_histogram = true;
            GetMenu()->CheckMenuItem(ID_VIEW_HISTOGRAM, platform::MF_CHECKED);
            ShowPlots(std::move(plots));
        } else {
            const platform::Picture blank = platform::PreparePicture(m_blank_hist);
            m_show_histogram = false;
            GetMenu()->CheckMenuItem(ID_VIEW_HISTOGRAM, platform::MF_UNCHECKED);
            platform::imshow(kHistogramWindow, blank);
        }
    });
}
