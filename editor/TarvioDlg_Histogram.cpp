// The histogram panel: three plots of the current image, stepped through with << and >>.

#include "editor/TarvioDlg.h"

#include "platform/DisplayWindows.h"
#include "platform/Menu.h"
#include "res/resource.h"

#include <algorithm>

std::vector<cv::Mat> CTarvioDlg::DrawPlots(const cv::Mat& image) {
    // Drawn into a copy of the list, so m_hist_images keeps its plots if drawing fails.
    std::vector<cv::Mat> plots = m_hist_images;
    m_processor.DrawHistogram(image, plots);
    return plots;
}

void CTarvioDlg::ShowPlots(std::vector<cv::Mat> plots, int plot_index) {
    const cv::Mat shown = plots.at(plot_index);
    m_hist_images = std::move(plots);
    platform::imshow(kHistogramWindow, shown);
}

void CTarvioDlg::ShowHistogram(int plot_index) {
    ShowPlots(DrawPlots(m_image), plot_index);
}

void CTarvioDlg::StepHistogram(int step) {
    Guard(step < 0 ? "<<" : ">>", [this, step] {
        // No wrap-around; the stored plots are shown as they are, not redrawn.
        m_hist_channel = std::clamp(m_hist_channel + step, 0, 2);
        if (m_show_histogram)
            platform::imshow(kHistogramWindow, m_hist_images.at(m_hist_channel));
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
            std::vector<cv::Mat> plots = DrawPlots(m_image);
            m_show_histogram = true;
            GetMenu()->CheckMenuItem(ID_VIEW_HISTOGRAM, platform::MF_CHECKED);
            ShowPlots(std::move(plots), 0);
        } else {
            m_show_histogram = false;
            GetMenu()->CheckMenuItem(ID_VIEW_HISTOGRAM, platform::MF_UNCHECKED);
            platform::imshow(kHistogramWindow, m_blank_hist);
        }
    });
}
