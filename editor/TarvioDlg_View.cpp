// View menu: the fitted image display and its zoom, the information panel and the history log.

#include "editor/TarvioDlg.h"

#include "platform/DisplayWindows.h"
#include "platform/Menu.h"
#include "res/resource.h"

#include <algorithm>
#include <cstdio>
#include <opencv2/imgproc.hpp>

namespace {

std::string FormatInt(int value) {
    char temp[20];
    std::snprintf(temp, sizeof temp, "%d", value);
    return temp;
}

} // namespace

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
    fitted.full = image;
    return fitted;
}

void CTarvioDlg::ShowFitted(Fitted fitted) {
    if (fitted.display.empty())
        return;
    m_display = std::move(fitted.display);
    // The zoom stays while the image keeps its size.
    platform::imshow(kImageWindow, fitted.picture, fitted.full);
}

void CTarvioDlg::ShowImage(cv::Mat image) {
    ShowFitted(FitToImageFrame(image));
}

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

void CTarvioDlg::LogHistory(const char* text) {
    if (m_show_history && text)
        m_history_list.AddString(text);
}

void CTarvioDlg::UpdateImageInfo() {
    m_info_width.SetWindowText(FormatInt(m_image.cols));
    m_info_height.SetWindowText(FormatInt(m_image.rows));
    m_info_pixels.SetWindowText(FormatInt(m_image.cols * m_image.rows));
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
