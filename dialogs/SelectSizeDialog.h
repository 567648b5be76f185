#pragma once

// Select Size: the selection typed exactly, its width, height and top-left corner in pixels
// of the picture.

#include <QDialog>
#include <opencv2/core/types.hpp>

class QSpinBox;

class SelectSizeDialog : public QDialog {
public:
    // `current` starts the fields (the whole picture when empty); all of it stays in `bounds`.
    SelectSizeDialog(cv::Rect current, cv::Size bounds, QWidget* parent = nullptr);

    // Runs the dialog modally; true when OK chose a rectangle.
    bool Run();

    cv::Rect m_selection;
    bool m_accepted = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Each field's range follows the others, so the rectangle never leaves the picture.
    void UpdateRanges();

    cv::Size m_bounds;
    QSpinBox* m_width = nullptr;
    QSpinBox* m_height = nullptr;
    QSpinBox* m_x = nullptr;
    QSpinBox* m_y = nullptr;
};
