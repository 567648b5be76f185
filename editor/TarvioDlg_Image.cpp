// Image menu: the colour modes, tone, rotations and size. Commands without settings apply at
// once; the others preview their settings first.

#include "editor/TarvioDlg.h"

#include "dialogs/ImgPreview.h"
#include "platform/WaitCursor.h"

#include <opencv2/imgproc.hpp>
#include <optional>

void CTarvioDlg::OnModeGrayscale(platform::CommandState*) {
    Guard("Grayscale", [this] {
        // A gray image is left as it is, so the result starts as the image itself. A colour
        // image gets a buffer of its own, since the gray type differs.
        cv::Mat result = m_image;
        m_processor.ConvertToGray(m_image, result);
        ApplyEdit(
            result, kShow | kMenu | kHistogram,
            [this] {
                m_mode_gray = true;
                m_mode_hsv = m_mode_ycrcb = m_mode_bgr = false;
            },
            "Graysacle Image");
    });
}

void CTarvioDlg::OnModeHsv(platform::CommandState*) {
    Guard("HSV Color", [this] {
        cv::Mat result;
        m_processor.ConvertColor(m_image, result, cv::COLOR_BGR2HSV);
        ApplyEdit(
            result, kShow | kMenu | kHistogram,
            [this] {
                m_mode_hsv = true;
                m_mode_ycrcb = m_mode_bgr = false;
            },
            "HSV Image");
    });
}

void CTarvioDlg::OnModeYcrcb(platform::CommandState*) {
    Guard("YCrCb Color", [this] {
        cv::Mat result;
        m_processor.ConvertColor(m_image, result, cv::COLOR_BGR2YCrCb);
        ApplyEdit(
            result, kShow | kMenu | kHistogram,
            [this] {
                m_mode_ycrcb = true;
                m_mode_hsv = m_mode_bgr = false;
            },
            "YCrCb Image");
    });
}

void CTarvioDlg::OnModeRgb(platform::CommandState*) {
    Guard("RGB Color", [this] {
        // An image already in blue-green-red is neither converted nor shown again.
        cv::Mat result = m_image;
        unsigned steps = kMenu | kHistogram;
        if (m_mode_ycrcb) {
            result = cv::Mat();
            m_processor.ConvertColor(m_image, result, cv::COLOR_YCrCb2BGR);
            steps |= kShow;
        }
        if (m_mode_hsv) {
            const cv::Mat source = result;
            result = cv::Mat();
            m_processor.ConvertColor(source, result, cv::COLOR_HSV2BGR);
            steps |= kShow;
        }
        ApplyEdit(
            result, steps,
            [this] {
                m_mode_bgr = true;
                m_mode_gray = m_mode_hsv = m_mode_ycrcb = false;
            },
            "RGB Image");
    });
}

void CTarvioDlg::OnAdjustInvert(platform::CommandState*) {
    Guard("Invert", [this] {
        cv::Mat result;
        m_processor.InvertImage(m_image, result);
        ApplyEdit(result, kShow | kHistogram, nullptr, "Invert Image",
                  SampleMapOf(m_image, [this](const cv::Mat& s, cv::Mat& d) {
                      m_processor.InvertImage(s, d);
                  }));
    });
}

void CTarvioDlg::OnAdjustEqualize(platform::CommandState*) {
    Guard("Equalize", [this] {
        cv::Mat result;
        m_processor.EqualizeImage(m_image, result);
        ApplyEdit(result, kShow | kHistogram, nullptr, "Histogram Equalization");
    });
}

void CTarvioDlg::OnRotate180(platform::CommandState*) {
    Guard("Rotate 180", [this] {
        cv::Mat result;
        m_processor.RotateImage(m_image, result, 180.0);
        ApplyEdit(result, kShow, nullptr, "Rotate Image 180");
    });
}

void CTarvioDlg::OnRotate90Cw(platform::CommandState*) {
    Guard("Rotate 90 CW", [this] {
        cv::Mat result;
        m_processor.RotateImage(m_image, result, -90.0);
        ApplyEdit(result, kShow, nullptr, "Rotate Image 90CW");
    });
}

void CTarvioDlg::OnRotate90Ccw(platform::CommandState*) {
    Guard("Rotate 90 CCW", [this] {
        cv::Mat result;
        m_processor.RotateImage(m_image, result, 90.0);
        ApplyEdit(result, kShow, nullptr, "Rotate Image 90 CCW");
    });
}

void CTarvioDlg::OnAdjustBrightness(platform::CommandState*) {
    Previewed("Brightness", ImgPreview::MODE_BRIGHTNESS, kShow | kHistogram,
              "Adjust Image Brightness");
}

void CTarvioDlg::OnAdjustContrast(platform::CommandState*) {
    Previewed("Contrast", ImgPreview::MODE_CONTRAST, kShow | kHistogram, "Adjust Image Contrast");
}

void CTarvioDlg::OnAdjustThreshold(platform::CommandState*) {
    Previewed("Threshold", ImgPreview::MODE_THRESHOLD, kShow | kHistogram, "Image Threshold");
}

void CTarvioDlg::OnRotateArbitrary(platform::CommandState*) {
    Previewed("Arbitrary rotation", ImgPreview::MODE_ROTATE, kShow, "Image Rotation");
}

void CTarvioDlg::OnImageSize(platform::CommandState*) {
    Previewed("Image Size", ImgPreview::MODE_RESIZE, kShow | kRepaint, "Resize Image");
}
