// Image menu: the colour modes, tone, rotations and size. Commands without settings apply at
// once; the others preview their settings first.

#include "editor/TarvioDlg.h"

#include "dialogs/ImgPreview.h"
#include "editor/CommandError.h"
#include "platform/WaitCursor.h"

#include <opencv2/imgproc.hpp>
#include <optional>

namespace {

// Threshold and Edge Detection leave one channel whatever the mode says; the colour conversions
// need three, and say so in words.
void NeedColour(const cv::Mat& image, const char* command) {
    if (image.channels() != 3)
        throw CommandError(std::string(command) + " needs a colour picture; this one is gray.");
}

} // namespace

void CTarvioDlg::OnModeGrayscale(platform::CommandState*) {
    Guard("Grayscale", [this] {
        // A gray image is left as it is, so the result starts as the image itself. A colour
        // image gets a buffer of its own, since the gray type differs.
        cv::Mat result = m_image;
        m_processor.ConvertToGray(m_image, result);
        ImageMode mode;
        mode.gray = true;
        ApplyEdit("Grayscale", result, mode, kShow | kMenu | kHistogram, "Graysacle Image");
    });
}

void CTarvioDlg::OnModeHsv(platform::CommandState*) {
    Guard("HSV Color", [this] {
        NeedColour(m_image, "HSV Color");
        cv::Mat result;
        m_processor.ConvertColor(m_image, result, cv::COLOR_BGR2HSV);
        ImageMode mode = CurrentMode();
        mode.hsv = true;
        mode.ycrcb = mode.bgr = false;
        ApplyEdit("HSV Color", result, mode, kShow | kMenu | kHistogram, "HSV Image");
    });
}

void CTarvioDlg::OnModeYcrcb(platform::CommandState*) {
    Guard("YCrCb Color", [this] {
        NeedColour(m_image, "YCrCb Color");
        cv::Mat result;
        m_processor.ConvertColor(m_image, result, cv::COLOR_BGR2YCrCb);
        ImageMode mode = CurrentMode();
        mode.ycrcb = true;
        mode.hsv = mode.bgr = false;
        ApplyEdit("YCrCb Color", result, mode, kShow | kMenu | kHistogram, "YCrCb Image");
    });
}

void CTarvioDlg::OnModeRgb(platform::CommandState*) {
    Guard("RGB Color", [this] {
        // An image already in blue-green-red is neither converted nor shown again.
        cv::Mat result = m_image;
        unsigned follow_ups = kMenu | kHistogram;
        if (m_mode_ycrcb || m_mode_hsv)
            NeedColour(m_image, "RGB Color");
        if (m_mode_ycrcb) {
            result = cv::Mat();
            m_processor.ConvertColor(m_image, result, cv::COLOR_YCrCb2BGR);
            follow_ups |= kShow;
        }
        if (m_mode_hsv) {
            const cv::Mat source = result;
            result = cv::Mat();
            m_processor.ConvertColor(source, result, cv::COLOR_HSV2BGR);
            follow_ups |= kShow;
        }
        ImageMode mode;
        mode.bgr = true;
        ApplyEdit("RGB Color", result, mode, follow_ups, "RGB Image");
    });
}

void CTarvioDlg::OnAdjustInvert(platform::CommandState*) {
    Guard("Invert", [this] {
        cv::Mat result;
        m_processor.InvertImage(m_image, result);
        // Its own exact inverse: undone by running it again, so its step keeps no pixels.
        ApplyEdit(
            "Invert", result, CurrentMode(), kShow | kHistogram, "Invert Image",
            [this](const cv::Mat& image) {
                cv::Mat inverted;
                m_processor.InvertImage(image, inverted);
                return inverted;
            },
            SampleMapOf(m_image,
                        [this](const cv::Mat& s, cv::Mat& d) { m_processor.InvertImage(s, d); }));
    });
}

void CTarvioDlg::OnAdjustEqualize(platform::CommandState*) {
    Guard("Equalize", [this] {
        cv::Mat result;
        m_processor.EqualizeImage(m_image, result);
        ApplyEdit("Equalize", result, CurrentMode(), kShow | kHistogram, "Histogram Equalization");
    });
}

void CTarvioDlg::OnRotate180(platform::CommandState*) {
    Guard("Rotate 180", [this] {
        cv::Mat result;
        m_processor.RotateImage(m_image, result, 180.0);
        ApplyEdit("Rotate 180", result, CurrentMode(), kShow, "Rotate Image 180");
    });
}

void CTarvioDlg::OnRotate90Cw(platform::CommandState*) {
    Guard("Rotate 90 CW", [this] {
        cv::Mat result;
        m_processor.RotateImage(m_image, result, -90.0);
        ApplyEdit("Rotate 90 CW", result, CurrentMode(), kShow, "Rotate Image 90CW");
    });
}

void CTarvioDlg::OnRotate90Ccw(platform::CommandState*) {
    Guard("Rotate 90 CCW", [this] {
        cv::Mat result;
        m_processor.RotateImage(m_image, result, 90.0);
        ApplyEdit("Rotate 90 CCW", result, CurrentMode(), kShow, "Rotate Image 90 CCW");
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

void CTarvioDlg::OnImageCrop(platform::CommandState*) {
    Guard("Crop to Selection", [this] {
        const cv::Rect selection = Selection() & cv::Rect(0, 0, m_image.cols, m_image.rows);
        if (selection.empty())
            return;
        // A buffer of its own, so the old picture is kept only by its step.
        cv::Mat result = m_image(selection).clone();
        ApplyEdit("Crop", result, CurrentMode(), kShow | kRepaint, "Crop Image");
        SetSelection({});
    });
}
