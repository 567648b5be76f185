// The dialogs of Levels and Curves, driven as a user drives them: keys on the sliders, clicks
// and drags on the curve, a channel chosen; the result against formulas written out here.

#include "EditorFixture.h"

#include "dialogs/ToneDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QSlider>
#include <cmath>
#include <gtest/gtest.h>

using namespace editor_test;

namespace {

// v through input black and white, gamma and the output range, rounded to the nearest.
int Level(int v, int black, int white, double gamma, int out_black = 0, int out_white = 255) {
    const double t = std::clamp(double(v - black) / (white - black), 0.0, 1.0);
    return int(std::nearbyint(out_black + (out_white - out_black) * std::pow(t, 1 / gamma)));
}

cv::Mat PerSample(const cv::Mat& m, const std::function<int(int, int)>& f) {
    cv::Mat out = m.clone();
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols * m.channels(); ++x)
            out.ptr<uchar>(y)[x] = uchar(f(m.ptr<uchar>(y)[x], x % m.channels()));
    return out;
}

QSlider* SliderNamed(QWidget* w, const char* name) {
    for (QSlider* slider : w->findChildren<QSlider*>())
        if (slider->accessibleName() == name)
            return slider;
    ADD_FAILURE() << "no slider " << name;
    return nullptr;
}

QWidget* CurveOf(QWidget* w) {
    for (QWidget* child : w->findChildren<QWidget*>())
        if (child->accessibleName() == "Curve")
            return child;
    ADD_FAILURE() << "no curve";
    return nullptr;
}

// Where value (x, y) of the curve lies in its square, 8 pixels in from the widget's corner.
QPointF At(int x, int y) {
    return {8 + x + 0.5, 8 + (255 - y) + 0.5};
}

void Mouse(QWidget* w, QEvent::Type type, QPointF pos) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void Drag(QWidget* w, QPointF from, QPointF to) {
    Mouse(w, QEvent::MouseButtonPress, from);
    Mouse(w, QEvent::MouseMove, (from + to) / 2);
    Mouse(w, QEvent::MouseMove, to);
    Mouse(w, QEvent::MouseButtonRelease, to);
}

struct ToneCase {
    const char* name;
    int command;
    const char* caption;
    bool gray;
    // What the user does in the dialog before OK.
    std::function<void(QWidget*)> act;
    // The result from the picture before.
    std::function<cv::Mat(const cv::Mat&)> expected;
    const char* history;
    friend std::ostream& operator<<(std::ostream& os, const ToneCase& c) { return os << c.name; }
};

class EditorTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(EditorTone, CancelledChangesNothingAndOkAppliesWhatWasShown) {
    const ToneCase& c = GetParam();
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(64, 48));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        if (c.gray)
            Choose(dlg, ID_MODE_GRAYSCALE);
        Choose(dlg, ID_VIEW_HISTOGRAM);
        Choose(dlg, ID_VIEW_HISTORY);
        const Snapshot before = Take(dlg);
        OnNextModal([&](QWidget* w) {
            EXPECT_EQ(w->windowTitle().toStdString(), c.caption);
            c.act(w);
            EXPECT_TRUE(platform::testkit::ClickButton(w, "Cancel"));
        });
        Choose(dlg, c.command);
        EXPECT_EQ(Take(dlg), before);

        const cv::Mat original = dlg.m_image.clone();
        OnNextModal([&](QWidget* w) {
            c.act(w);
            EXPECT_TRUE(platform::testkit::ClickButton(w, "OK"));
        });
        Choose(dlg, c.command);
        QApplication::processEvents();
        const cv::Mat expected = c.expected(original);
        ASSERT_EQ(dlg.m_image.type(), expected.type());
        EXPECT_EQ(cv::norm(dlg.m_image, expected, cv::NORM_INF), 0) << "the pixels";
        // The plots come from the old counts through the map: they must be the result's.
        std::vector<cv::Mat> plots{dlg.m_blank_hist, cv::Mat(), cv::Mat()};
        ImgProcessor().DrawHistogram(expected, plots);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plots[0]));
        EXPECT_EQ(HistoryLines(dlg).back(), c.history);
    });
}

void PressOn(QWidget* w, int key, int times = 1) {
    for (int i = 0; i < times; ++i)
        platform::testkit::PressKey(w, key);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditorTone,
    ::testing::Values(
        ToneCase{"LevelsUntouched", ID_ADJUST_LEVELS, "Levels", false, [](QWidget*) {},
                 [](const cv::Mat& m) { return m.clone(); }, "Adjust Image Levels"},
        // Tab from the first slider to the gamma's, then a page up: a fifth of its range.
        ToneCase{"LevelsGammaByKeyboard", ID_ADJUST_LEVELS, "Levels", false,
                 [](QWidget* w) {
                     ASSERT_EQ(w->focusWidget(), SliderNamed(w, "Input black"));
                     PressOn(w, Qt::Key_Tab);
                     ASSERT_EQ(w->focusWidget(), SliderNamed(w, "Gamma"));
                     PressOn(w, Qt::Key_PageUp);
                     PressOn(w, Qt::Key_Right, 2);
                 },
                 [](const cv::Mat& m) {
                     const double gamma = std::pow(10.0, 0.42);
                     return PerSample(m, [&](int v, int) { return Level(v, 0, 255, gamma); });
                 },
                 "Adjust Image Levels"},
        ToneCase{"LevelsOnGray", ID_ADJUST_LEVELS, "Levels", true,
                 [](QWidget* w) {
                     SliderNamed(w, "Input black")->setValue(40);
                     SliderNamed(w, "Input white")->setValue(200);
                     SliderNamed(w, "Output black")->setValue(10);
                 },
                 [](const cv::Mat& m) {
                     return PerSample(m, [](int v, int) { return Level(v, 40, 200, 1, 10); });
                 },
                 "Adjust Image Levels"},
        // All channels first, then red alone on top of them.
        ToneCase{"LevelsAllThenRed", ID_ADJUST_LEVELS, "Levels", false,
                 [](QWidget* w) {
                     SliderNamed(w, "Output white")->setValue(200);
                     auto* channel = w->findChild<QComboBox*>();
                     channel->setCurrentIndex(channel->findText("Red"));
                     SliderNamed(w, "Input black")->setValue(50);
                     EXPECT_EQ(SliderNamed(w, "Output white")->value(), 255) << "red's own";
                 },
                 [](const cv::Mat& m) {
                     return PerSample(m, [](int v, int c) {
                         const int all = Level(v, 0, 255, 1, 0, 200);
                         return c == 2 ? Level(all, 50, 255, 1) : all;
                     });
                 },
                 "Adjust Image Levels"},
        ToneCase{"CurvesUntouched", ID_ADJUST_CURVES, "Curves", false, [](QWidget*) {},
                 [](const cv::Mat& m) { return m.clone(); }, "Adjust Image Curves"},
        // A click adds a point, which a drag then moves.
        ToneCase{"CurvesPointAddedAndDragged", ID_ADJUST_CURVES, "Curves", false,
                 [](QWidget* w) { Drag(CurveOf(w), At(64, 64), At(64, 128)); },
                 [](const cv::Mat& m) {
                     const ToneTable t = CurveTable({{0, 0}, {64, 128}, {255, 255}});
                     return PerSample(m, [&](int v, int) { return t[v]; });
                 },
                 "Adjust Image Curves"},
        // Two points, one then dragged off the square: only the other stays.
        ToneCase{"CurvesPointDraggedOff", ID_ADJUST_CURVES, "Curves", true,
                 [](QWidget* w) {
                     QWidget* curve = CurveOf(w);
                     Drag(curve, At(200, 200), At(200, 240));
                     Drag(curve, At(60, 60), At(60, 30));
                     Drag(curve, At(200, 240), QPointF(curve->width() + 40, 20));
                 },
                 [](const cv::Mat& m) {
                     const ToneTable t = CurveTable({{0, 0}, {60, 30}, {255, 255}});
                     return PerSample(m, [&](int v, int) { return t[v]; });
                 },
                 "Adjust Image Curves"},
        // An end point keeps its side, and can only be dragged up or down.
        ToneCase{"CurvesEndDraggedKeepsItsSide", ID_ADJUST_CURVES, "Curves", false,
                 [](QWidget* w) { Drag(CurveOf(w), At(0, 0), At(90, 70)); },
                 [](const cv::Mat& m) {
                     const ToneTable t = CurveTable({{0, 70}, {255, 255}});
                     return PerSample(m, [&](int v, int) { return t[v]; });
                 },
                 "Adjust Image Curves"},
        // By keyboard: Right picks the white end, Page Down lowers it by a fifth; on green only.
        ToneCase{"CurvesByKeyboardOnGreen", ID_ADJUST_CURVES, "Curves", false,
                 [](QWidget* w) {
                     auto* channel = w->findChild<QComboBox*>();
                     channel->setCurrentIndex(channel->findText("Green"));
                     CurveOf(w)->setFocus();
                     PressOn(w, Qt::Key_Right);
                     PressOn(w, Qt::Key_PageDown);
                 },
                 [](const cv::Mat& m) {
                     const ToneTable t = CurveTable({{0, 0}, {255, 204}});
                     return PerSample(m, [&](int v, int c) { return c == 1 ? t[v] : v; });
                 },
                 "Adjust Image Curves"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
