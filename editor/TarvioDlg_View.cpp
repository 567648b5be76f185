// View menu: the fitted image display and its zoom, the information panel and the history log.

#include "editor/TarvioDlg.h"

#include "platform/Controls.h"
#include "platform/Menu.h"
#include "res/resource.h"

#include <cmath>

void CTarvioDlg::OnViewZoomIn(platform::CommandState*) {
    platform::setWindowZoom(kImageWindow, platform::Zoom::In);
}

void CTarvioDlg::OnViewZoomOut(platform::CommandState*) {
    platform::setWindowZoom(kImageWindow, platform::Zoom::Out);
}

void CTarvioDlg::OnViewActualPixels(platform::CommandState*) {
    platform::setWindowZoom(kImageWindow, platform::Zoom::ActualPixels);
}

void CTarvioDlg::OnViewFitInWindow(platform::CommandState*) {
    platform::setWindowZoom(kImageWindow, platform::Zoom::Fit);
}

void CTarvioDlg::OnViewFullScreen(platform::CommandState*) {
    if (IsFullScreen())
        m_full_screen.Leave();
    else
        m_full_screen.Enter(GetSafeHwnd(), kImageWindow);
}

void CTarvioDlg::ShowZoom() {
    UpdateTitle();
    if (platform::Menu* menu = GetMenu()) {
        const double zoom = platform::getWindowZoom(kImageWindow);
        menu->SetItemText(ID_VIEW_ACTUAL_PIXELS, m_loaded && zoom > 0
                                                     ? "Actual Pixels (now " + ZoomText(zoom) + ")"
                                                     : "Actual Pixels");
    }
}

std::string ZoomText(double zoom) {
    // Whole percents, and one place below 10 %, where a step is less than one percent.
    const double percent = zoom * 100;
    char text[32];
    if (percent < 9.95)
        std::snprintf(text, sizeof text, "%.1f %%", percent);
    else
        std::snprintf(text, sizeof text, "%d %%", int(std::lround(percent)));
    return text;
}

void CTarvioDlg::ShowBefore(bool before) {
    if (before == m_showing_before || !m_loaded)
        return;
    Guard(
        "Before and After",
        [&] {
            const cv::Mat& shown = before && !m_clean_image.empty() ? m_clean_image : m_image;
            Fitted fitted = FitToImageFrame(shown);
            if (fitted.display.empty())
                return;
            // m_display stays the current image's: only the screen changes. A picture of another
            // size drops the selection, which comes back with the current one.
            if (before)
                m_selection_before = Selection();
            platform::imshow(kImageWindow, fitted.picture, fitted.full, std::move(fitted.colours));
            if (!before)
                SetSelection(m_selection_before);
            m_showing_before = before;
        },
        false);
}

void CTarvioDlg::ShowImageSize() {
    m_info_width.SetWindowText(platform::FormatInt(m_image.cols));
    m_info_height.SetWindowText(platform::FormatInt(m_image.rows));
    m_info_pixels.SetWindowText(platform::FormatInt(m_image.cols * m_image.rows));
}

void CTarvioDlg::UpdateImageInfo() {
    ShowImageSize();
    if (m_path.empty()) {
        // A pasted picture has a name but no file, so no file type.
        m_info_type.SetWindowText("Not Available");
        m_info_path.SetWindowText(m_file_name);
        return;
    }
    // A name shorter than three characters is shown whole.
    const std::size_t start = m_file_name.size() > 3 ? m_file_name.size() - 3 : 0;
    const std::string image_type = m_file_name.substr(start);
    m_info_type.SetWindowText(image_type);
    m_info_path.SetWindowText(m_path);
}

void CTarvioDlg::OnViewImageInfo(platform::CommandState*) {
    Guard("Image Information", [this] {
        m_show_info = !m_show_info;
        if (m_show_info)
            UpdateImageInfo();
    });
}

void CTarvioDlg::OnViewHistory(platform::CommandState*) {
    Guard("History", [this] {
        m_show_history = !m_show_history;
        GetMenu()->CheckMenuItem(ID_VIEW_HISTORY,
                                 m_show_history ? platform::MF_CHECKED : platform::MF_UNCHECKED);
    });
}
