// Image menu: the colour modes, tone, rotations and size, each one row of the edit command
// table (dialogs/EditCommands.cpp), and Crop to Selection.

#include "editor/TarvioDlg.h"

#include "res/resource.h"

void CTarvioDlg::OnModeGrayscale(platform::CommandState*) {
    RunEdit(ID_MODE_GRAYSCALE);
}

void CTarvioDlg::OnModeHsv(platform::CommandState*) {
    RunEdit(ID_MODE_HSV);
}

void CTarvioDlg::OnModeYcrcb(platform::CommandState*) {
    RunEdit(ID_MODE_YCRCB);
}

void CTarvioDlg::OnModeRgb(platform::CommandState*) {
    RunEdit(ID_MODE_RGB);
}

void CTarvioDlg::OnAdjustInvert(platform::CommandState*) {
    RunEdit(ID_ADJUST_INVERT);
}

void CTarvioDlg::OnAdjustEqualize(platform::CommandState*) {
    RunEdit(ID_ADJUST_EQUALIZE);
}

void CTarvioDlg::OnRotate180(platform::CommandState*) {
    RunEdit(ID_ROTATE_180);
}

void CTarvioDlg::OnRotate90Cw(platform::CommandState*) {
    RunEdit(ID_ROTATE_90CW);
}

void CTarvioDlg::OnRotate90Ccw(platform::CommandState*) {
    RunEdit(ID_ROTATE_90CCW);
}

void CTarvioDlg::OnAdjustBrightness(platform::CommandState*) {
    RunEdit(ID_ADJUST_BRIGHTNESS);
}

void CTarvioDlg::OnAdjustContrast(platform::CommandState*) {
    RunEdit(ID_ADJUST_CONTRAST);
}

void CTarvioDlg::OnAdjustThreshold(platform::CommandState*) {
    RunEdit(ID_ADJUST_THRESHOLD);
}

void CTarvioDlg::OnRotateArbitrary(platform::CommandState*) {
    RunEdit(ID_ROTATE_ARBITRARY);
}

void CTarvioDlg::OnImageSize(platform::CommandState*) {
    RunEdit(ID_IMAGE_SIZE);
}

void CTarvioDlg::OnImageCrop(platform::CommandState*) {
    Guard("Crop to Selection", [this] {
        const cv::Rect selection = Selection() & cv::Rect(0, 0, m_image.cols, m_image.rows);
        if (selection.empty())
            return;
        // A buffer of its own, so the old picture is kept only by its history entry.
        cv::Mat result = m_image(selection).clone();
        ApplyEdit("Crop", result, CurrentMode(), kShow | kRepaint, "Crop Image", {}, {}, {}, {},
                  CropStep(selection, m_image.size()));
        SetSelection({});
    });
}
