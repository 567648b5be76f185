// The histogram panel: three plots of the current image, moved through with << and >>.

#include "editor/TarvioDlg.h"

#include "platform/DisplayWindows.h"
#include "platform/Menu.h"
#include "res/resource.h"

#include <algorithm>

void CTarvioDlg::MoveHistogramChannel(int by) {
    FinishPlots();
    Guard(by < 0 ? "<<" : ">>", [this, by] {
        // No wrap-around; the stored plots are shown as they are, not redrawn.
        const int channel = std::clamp(m_hist_channel + by, 0, 2);
        if (m_show_histogram)
            platform::imshow(kHistogramWindow, m_hist_images.at(channel));
        m_hist_channel = channel;
    });
}

void CTarvioDlg::OnHistPrevButton() {
    MoveHistogramChannel(-1);
}

void CTarvioDlg::OnHistNextButton() {
    MoveHistogramChannel(+1);
}

void CTarvioDlg::OnViewHistogram(platform::CommandState*) {
    Guard("Histogram", [this] {
        if (!m_show_histogram) {
            // Drawn first: if that fails, the view stays off.
            Plots plots = DrawPlots(0);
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
