#pragma once

// Runs the preview and save option dialogs on Qt's offscreen platform and moves their sliders
// as a user would.

#include "dialogs/ImgPreview.h"
#include "imaging/ImgProcessor.h"
#include "platform/Dialog.h"
#include "platform/DisplayWindows.h"
#include "platform/ImageConversion.h"
#include "platform/Testing.h"

#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QSlider>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace dialog_test {

inline constexpr const char* kPreviewWindow = "Image Preview";

// The message boxes a run showed, each closed as soon as it appeared.
struct Boxes {
    std::vector<std::string> captions, texts;
    size_t size() const { return captions.size(); }
};

// Runs `dialog` with `body` inside its modal loop and ends it with -1 if the body did not.
// Every message box on the way, before the dialog's loop or during the body, is recorded and
// closed, so an unexpected box fails the test instead of blocking it.
inline int Drive(platform::Dialog& dialog, std::function<void()> body, Boxes& boxes) {
    auto pending = std::make_shared<std::function<void()>>(std::move(body));
    for (int i = 0; i < 64; ++i) {
        platform::testkit::OnNextModal([&dialog, &boxes, pending](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.captions.push_back(box->windowTitle().toStdString());
                boxes.texts.push_back(box->text().toStdString());
                box->reject();
                return;
            }
            if (*pending) {
                const auto run = std::move(*pending);
                *pending = nullptr;
                run();
            }
            if (dialog.GetSafeHwnd() && dialog.GetSafeHwnd()->isVisible())
                dialog.EndDialog(-1);
        });
    }
    const int result = dialog.DoModal();
    platform::testkit::ClearModalActions();
    return result;
}

// The same, for runs that must show no message box.
inline int Drive(platform::Dialog& dialog, std::function<void()> body) {
    Boxes boxes;
    const int result = Drive(dialog, std::move(body), boxes);
    EXPECT_EQ(boxes.size(), 0u) << (boxes.size() ? boxes.texts[0] : "");
    return result;
}

inline QSlider* SliderOf(const platform::Dialog& dialog, int id) {
    return qobject_cast<QSlider*>(dialog.GetDlgItem(id));
}

// A key typed on the slider, which takes the focus first as it does when clicked.
inline void Press(QSlider* slider, int key) {
    slider->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(slider, Qt::Key(key));
}

// What dragging the thumb to `value` does: the position follows while the thumb is held.
inline void DragTo(QSlider* slider, int value) {
    slider->setSliderDown(true);
    slider->setSliderPosition(value);
    slider->setSliderDown(false);
}

inline QImage Grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What the preview window shows right now.
inline QImage Shown() {
    QWidget* picture = platform::GetWindowHandle(kPreviewWindow);
    return picture ? Grab(picture) : QImage();
}

inline QImage AsScreen(const cv::Mat& picture) {
    return platform::ToQImage(picture).convertToFormat(QImage::Format_RGB32);
}

inline bool SameBytes(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() &&
           (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

// A picture whose every sample differs from its neighbours, never white, so edits and noise
// show.
inline cv::Mat Varied(int cols, int rows, int type = CV_8UC3) {
    cv::Mat image(rows, cols, type);
    cv::RNG rng(cols * 7919 + rows);
    rng.fill(image, cv::RNG::UNIFORM, 0, 250);
    return image;
}

// The five parameter fields the caller reads.
struct Params {
    int int1 = 0, int2 = 0;
    double real1 = 0, real2 = 0, real3 = 0;
    bool operator==(const Params&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Params& p) {
        return os << "{" << p.int1 << ", " << p.int2 << ", " << p.real1 << ", " << p.real2 << ", "
                  << p.real3 << "}";
    }
};

inline Params Read(const ImgPreview& d) {
    return {d.m_int_param1, d.m_int_param2, d.m_real_param1, d.m_real_param2, d.m_real_param3};
}

// The reduced copy the preview should work on: `input` itself when `size` is its own.
inline cv::Mat Reduced(const cv::Mat& input, cv::Size size) {
    if (size == input.size())
        return input;
    cv::Mat reduced;
    cv::resize(input, reduced, size, 0, 0, cv::INTER_LINEAR);
    return reduced;
}

// The mode's operation with these parameters on `reduced`, as the preview should show it.
// Image Size and modes outside the nine show the reduced copy itself; noise is random and
// comes back unchanged here.
inline cv::Mat Expected(int mode, const cv::Mat& reduced, const Params& p) {
    ImgProcessor processor;
    cv::Mat out = reduced.clone();
    switch (mode) {
    case ImgPreview::MODE_BRIGHTNESS:
        processor.AdjustBrightness(reduced, out, p.int1);
        break;
    case ImgPreview::MODE_CONTRAST:
        processor.AdjustContrast(reduced, out, p.real1);
        break;
    case ImgPreview::MODE_THRESHOLD:
        processor.ThresholdImage(reduced, out, p.int1);
        break;
    case ImgPreview::MODE_ROTATE:
        processor.RotateImage(reduced, out, p.real1);
        break;
    case ImgPreview::MODE_BLUR:
        processor.BlurImage(reduced, out, p.int1);
        break;
    case ImgPreview::MODE_DISTORT:
        processor.DistortImage(reduced, out, p.real1, p.real2, p.real3);
        break;
    case ImgPreview::MODE_EDGE:
        processor.DetectEdges(reduced, out, p.real1, p.real2);
        break;
    case ImgPreview::MODE_STRAIGHTEN:
        processor.StraightenImage(reduced, out, p.real1);
        break;
    default:
        break;
    }
    return out;
}

} // namespace dialog_test
