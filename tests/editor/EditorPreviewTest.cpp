/*
 * Drives the editor dialog through its previewed adjustment, rotation, size and filter commands
 * and checks what Cancel and OK leave behind. A handler for the coming modal dialog is queued
 * first, then the command is chosen, so the handler answers the preview that the command opens.
 * The table test compares pixels, screen, history, menu and labels with snapshots taken around the
 * command. The later tests move sliders: to one chosen size, to both ends of their range on a
 * large picture, and through clicks that pick a neutral point.
 */
#include "EditorFixture.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QObject>
#include <QPaintEvent>
#include <QSlider>
#include <algorithm>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace editor_test;

namespace {

// Counts paint events that cover the whole window, as a full repaint does.
class FullRepaints : public QObject {
public:
    // The destructor uses the window again to remove the filter, so the window must outlive this
    // counter.
    explicit FullRepaints(QWidget* window) : m_window(window) { window->installEventFilter(this); }
    ~FullRepaints() override { m_window->removeEventFilter(this); }
    int count = 0;

protected:
    // Partial updates have a smaller rectangle and are not counted. The cast is valid only because
    // the event type is tested first.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            static_cast<QPaintEvent*>(event)->rect().contains(m_window->rect()))
            ++count;
        // False lets the event go on to the window, so counting does not stop the painting.
        return false;
    }

private:
    QWidget* m_window;
};

// Answers the next preview dialog with one of its buttons, leaving the sliders at their start.
void AnswerPreview(const char* button, const char* title = "Image Preview") {
    // This only queues the answer, so it must come before the command that opens the dialog. The
    // lambda keeps bare pointers, which must still be valid when the dialog appears; the callers
    // here pass string literals.
    OnNextModal([button, title](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), title);
        EXPECT_TRUE(platform::testkit::ClickButton(w, button)) << button;
    });
}

} // namespace

struct PreviewCase {
    const char* name;
    // Menu command that opens the preview.
    int command;
    // The operation at the dialog's start values, as the editor must apply it.
    std::function<cv::Mat(const cv::Mat&)> expected;
    // Whether accepting redraws the histogram plot, and whether it repaints the whole editor
    // window.
    bool histogram, repaint;
    // The one history line expected after the cancelled and the accepted run together.
    const char* history;
    // Lets a failing test print the case by its name.
    friend std::ostream& operator<<(std::ostream& os, const PreviewCase& c) { return os << c.name; }
};

class EditorPreviewed : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(EditorPreviewed, AcceptedAtTheStartValuesAndCancelled) {
    const PreviewCase& c = GetParam();
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(64, 48));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        // Both views are opened before the first snapshot, so they belong to the state being
        // compared and the histogram window has a plot to read.
        Choose(dlg, ID_VIEW_HISTOGRAM);
        Choose(dlg, ID_VIEW_HISTORY);

        // Cancelled: nothing changes, nothing is logged, nothing is marked as changed.
        const Snapshot before = Take(dlg);
        const char* title =
            c.command == ID_ADJUST_WHITE_BALANCE ? "White Balance" : "Image Preview";
        AnswerPreview("Cancel", title);
        Choose(dlg, c.command);
        EXPECT_EQ(Take(dlg), before);
        EXPECT_FALSE(dlg.IsModified());

        // A copy of the pixels from before the accepted run; the expected result is worked out
        // from it, independently of what the dialog does to its own image.
        const cv::Mat original = dlg.m_image.clone();
        const cv::Mat expected = c.expected(original);
        // The buffer's address, not its contents: a plot redrawn into another buffer would show up
        // even if it looked the same.
        const void* plots_before = dlg.m_hist_images[0].data;
        const QImage histogram_before = Shown(kHistogramWindow);
        // Installed after the cancelled run, so only repaints from the accepted one are counted.
        FullRepaints repaints(dlg.GetSafeHwnd());
        AnswerPreview("OK", title);
        Choose(dlg, c.command);
        // Lets paint events still waiting in the queue arrive before the counter and the windows
        // are read.
        QApplication::processEvents();

        // Size and type are asserted first because cv::norm throws when the two pictures differ in
        // either.
        ASSERT_EQ(dlg.m_image.size(), expected.size());
        ASSERT_EQ(dlg.m_image.type(), expected.type());
        // NORM_INF is the largest difference of any sample, so 0 means identical pixels.
        EXPECT_EQ(cv::norm(dlg.m_image, expected, cv::NORM_INF), 0) << "the pixels";
        const cv::Mat fitted = Fitted(expected);
        EXPECT_EQ(Shown(kImageWindow), AsScreen(fitted)) << "shown again";
        if (c.histogram) {
            // Drawn from the same blank plot the dialog uses, so only the curve of the expected
            // picture can make a difference.
            std::vector<cv::Mat> plots{dlg.m_blank_hist, cv::Mat(), cv::Mat()};
            ImgProcessor().DrawHistogram(expected, plots);
            EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plots[0]));
        } else {
            EXPECT_EQ(dlg.m_hist_images[0].data, plots_before);
            EXPECT_EQ(Shown(kHistogramWindow), histogram_before);
        }
        // Only whether a full repaint happened matters, not how many there were.
        EXPECT_EQ(repaints.count > 0, c.repaint) << "whole window repainted";
        const std::vector<std::string> lines = HistoryLines(dlg);
        // Comparing the whole list also proves that the cancelled run logged nothing.
        EXPECT_EQ(lines, std::vector<std::string>{c.history});
        // The previewed commands leave the modes, the menu and the panel alone; only Undo and
        // Save Edits as Recipe become available, for this step.
        EXPECT_EQ(Take(dlg).flags, before.flags);
        // The comparison depends on order, so the new entries go right behind Exit and Save. Both
        // must already be in the list, since the position after a missing one would lie past its
        // end. The second search starts afresh because the first insertion invalidates iterators.
        std::vector<int> enabled = before.enabled;
        enabled.insert(std::find(enabled.begin(), enabled.end(), ID_FILE_EXIT) + 1, ID_EDIT_UNDO);
        enabled.insert(std::find(enabled.begin(), enabled.end(), ID_FILE_SAVE) + 1,
                       ID_FILE_SAVE_RECIPE);
        EXPECT_EQ(Take(dlg).enabled, enabled);
        EXPECT_EQ(Take(dlg).labels, before.labels);
        EXPECT_TRUE(dlg.IsModified());
    });
}

// The name of a row becomes the end of its test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorPreviewed,
    ::testing::Values(
        PreviewCase{"Brightness", ID_ADJUST_BRIGHTNESS, [](const cv::Mat& m) { return m.clone(); },
                    true, false, "Adjust Image Brightness"},
        PreviewCase{"Contrast", ID_ADJUST_CONTRAST, [](const cv::Mat& m) { return m.clone(); },
                    true, false, "Adjust Image Contrast"},
        PreviewCase{"Threshold", ID_ADJUST_THRESHOLD,
                    [](const cv::Mat& m) {
                        // 128 is the slider's start value, so this row does change pixels although
                        // no slider is moved.
                        return Applied(
                            m, [](ImgProcessor& p, cv::Mat& x) { p.ThresholdImage(x, x, 128); });
                    },
                    true, false, "Image Threshold"},
        PreviewCase{"Arbitrary", ID_ROTATE_ARBITRARY,
                    [](const cv::Mat& m) {
                        return Applied(
                            m, [](ImgProcessor& p, cv::Mat& x) { p.RotateImage(x, x, 0.0); });
                    },
                    false, false, "Image Rotation"},
        PreviewCase{"ImageSize", ID_IMAGE_SIZE,
                    [](const cv::Mat& m) {
                        // The size sliders start at 10 by 10, so accepting them untouched shrinks
                        // the picture. This is the one row that expects a full repaint.
                        return Applied(m, [](ImgProcessor& p, cv::Mat& x) {
                            p.ResizeImage(x, x, cv::Size(10, 10));
                        });
                    },
                    false, true, "Resize Image"},
        PreviewCase{"Blur", ID_FILTER_BLUR, [](const cv::Mat& m) { return m.clone(); }, false,
                    false, "Blur Image"},
        PreviewCase{"Noise", ID_FILTER_NOISE, [](const cv::Mat& m) { return m.clone(); }, false,
                    false, "Noise Image"},
        PreviewCase{"Distort", ID_FILTER_DISTORT,
                    [](const cv::Mat& m) {
                        // The destination starts as a copy of the source here, while the edge and
                        // sharpen rows start from an empty one.
                        cv::Mat dst = m.clone();
                        ImgProcessor().DistortImage(m, dst, 0.0, 0.0, 0.0);
                        return dst;
                    },
                    false, false, "Distort Image"},
        PreviewCase{"EdgeDetection", ID_FILTER_EDGE,
                    [](const cv::Mat& m) {
                        cv::Mat dst;
                        ImgProcessor().DetectEdges(m, dst, 0.0, 0.0);
                        return dst;
                    },
                    false, false, "Image Edge Detection"},
        // At their start values Hue / Saturation and White Balance change nothing.
        PreviewCase{"HueSaturation", ID_ADJUST_HUE_SATURATION,
                    [](const cv::Mat& m) { return m.clone(); }, true, false,
                    "Adjust Hue and Saturation"},
        PreviewCase{"WhiteBalance", ID_ADJUST_WHITE_BALANCE,
                    [](const cv::Mat& m) { return m.clone(); }, true, false, "White Balance"},
        PreviewCase{"Sharpen", ID_FILTER_SHARPEN,
                    [](const cv::Mat& m) {
                        cv::Mat dst;
                        ImgProcessor().SharpenImage(m, dst, 100, 1.0, 0);
                        return dst;
                    },
                    true, false, "Sharpen Image"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST runs once under this suite name; the table's cases run under Table/EditorPreviewed.
TEST(EditorPreviewed, ImageSizeTo320By240RefitsTheDisplayOnly) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(640, 480));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_VIEW_INFO);
        Choose(dlg, ID_VIEW_HISTOGRAM);
        const Snapshot before = Take(dlg);
        OnNextModal([](QWidget* w) {
            const QList<QSlider*> sliders = w->findChildren<QSlider*>();
            // Guards the indexing below. The third slider is left at its start value.
            ASSERT_EQ(sliders.size(), 3);
            // As a drag does: the thumb moves and the value follows.
            sliders[0]->setSliderPosition(320);
            sliders[1]->setSliderPosition(240);
            platform::testkit::ClickButton(w, "OK");
        });
        Choose(dlg, ID_IMAGE_SIZE);
        EXPECT_EQ(dlg.m_image.size(), cv::Size(320, 240));
        EXPECT_EQ(dlg.m_display.size(), cv::Size(320, 240));
        std::vector<std::string> labels = before.labels;
        // The first three labels are width, height and pixel count: 320 * 240 = 76800. The others
        // must stay as they were.
        labels[0] = "320", labels[1] = "240", labels[2] = "76800";
        EXPECT_EQ(Take(dlg).labels, labels) << "the size follows; the file stays the snapshot";
        EXPECT_EQ(Take(dlg).histogram_window, before.histogram_window);
    });
}

TEST(EditorPreviewed, EdgeDetectionOnColourLeavesOneChannelAndTheOldPlot) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(64, 48));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_VIEW_HISTOGRAM);
        // The plot of the colour picture, kept to show that the one-channel result does not
        // replace it.
        const QImage plot = Shown(kHistogramWindow);
        AnswerPreview("OK");
        Choose(dlg, ID_FILTER_EDGE);
        EXPECT_EQ(dlg.m_image.channels(), 1);
        EXPECT_TRUE(dlg.m_mode_bgr) << "the flags stay";
        EXPECT_EQ(Shown(kHistogramWindow), plot);
    });
}

TEST(EditorPreviewed, ExtremeSettingsOnALargeImageCompleteOrFailCleanly) {
    Pictures pictures;
    const cv::Mat large = Varied(6000, 4000);
    const std::string path = pictures.Write("large.bmp", large);
    // Each previewed command with its sliders all at the left or all at the right end.
    std::vector<int> commands;
    for (const EditCommand& row : EditCommands())
        if (row.Previewed())
            commands.push_back(row.id);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_VIEW_HISTOGRAM);
        for (const int command : commands) {
            for (const bool right_end : {false, true}) {
                SCOPED_TRACE(std::to_string(command) +
                             (right_end ? " at the right" : " at the left"));
                // A fresh copy for each round, so that results do not build on one another and a
                // size change does not carry over. The snapshot follows it, so it records this
                // buffer.
                dlg.m_image = large.clone();
                const Snapshot before = Take(dlg);
                OnNextModal([right_end](QWidget* w) {
                    // Disabled sliders are left alone, as a user could not move them.
                    for (QSlider* slider : w->findChildren<QSlider*>())
                        if (slider->isEnabled())
                            slider->setSliderPosition(right_end ? slider->maximum()
                                                                : slider->minimum());
                    platform::testkit::ClickButton(w, "OK");
                });
                // Armed for a box that may follow the preview; whether it was seen tells a failed
                // command from a completed one.
                ModalCloser box;
                box.Arm();
                Choose(dlg, command);
                const bool failed = box.seen;
                // Drops whatever is still queued, so that it cannot answer the next round's
                // preview.
                platform::testkit::ClearModalActions();
                if (failed) {
                    EXPECT_EQ(box.caption, "Errors");
                    EXPECT_EQ(Take(dlg), before) << "nothing half applied";
                } else {
                    EXPECT_FALSE(dlg.m_image.empty());
                    // A completed command must have put its result into a new buffer rather than
                    // written over the old one.
                    EXPECT_NE(dlg.m_image.data, before.buffers[0]);
                }
                if (command == ID_IMAGE_SIZE && !failed) {
                    // The ends of the size sliders' range: 10 on the left, 2000 on the right.
                    EXPECT_EQ(dlg.m_image.size(),
                              right_end ? cv::Size(2000, 2000) : cv::Size(10, 10));
                }
            }
        }
    });
}

namespace {

// Takes a position in the target's own coordinates. sendEvent delivers at once, so the effect of
// the click can be checked as soon as this returns.
void Press(QWidget* target, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Returns temperature, then tint, in slider units. Both sliders must exist under these object
// names.
std::pair<int, int> Sliders(QWidget* w) {
    return {w->findChild<QSlider*>("temperature")->value(),
            w->findChild<QSlider*>("tint")->value()};
}

} // namespace

// A click on the preview, or with Pick on the picture itself, makes that point neutral; Escape
// leaves Pick without a change; OK applies what the sliders say.
TEST(EditorWhiteBalance, ClickedPointsBecomeNeutral) {
    Pictures pictures;
    cv::Mat picture(90, 160, CV_8UC3, cv::Scalar(100, 130, 170));
    // Two flat halves, 80 pixels wide each: blue is strongest on the left, red on the right.
    picture(cv::Rect(0, 0, 80, 90)).setTo(cv::Scalar(150, 120, 90));
    const std::string path = pictures.Write("cast.png", picture);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        ImgProcessor ip;
        const ImgProcessor::Balance left = ip.NeutralBalance(picture, {20, 45});
        const ImgProcessor::Balance right = ip.NeutralBalance(picture, {140, 45});
        // The halves must give different temperatures, or the slider checks below could not tell
        // which point was used.
        ASSERT_NE(left.temperature, right.temperature);
        OnNextModal([&](QWidget* w) {
            // The preview shows each pixel of the reduced copy (here the picture) twice over.
            Press(w->findChild<QLabel*>("preview"), {2 * 20, 2 * 45});
            // Sliders count in tenths: a balance of 1.2 stands at 12.
            EXPECT_EQ(Sliders(w), std::make_pair(int(std::lround(left.temperature * 10)),
                                                 int(std::lround(left.tint * 10))));
            auto* view =
                qobject_cast<QAbstractScrollArea*>(platform::GetWindowHandle(kImageWindow));
            ASSERT_TRUE(view);
            QWidget* viewport = view->viewport();
            // Seven eighths of the width lies well inside the right half; on a picture 160 wide
            // that is column 140, the point used for the right balance.
            const QPoint right_half(viewport->width() * 7 / 8, viewport->height() / 2);
            ASSERT_TRUE(platform::testkit::ClickButton(w, "Pick"));
            // The dialog is disabled while Pick waits for a click on the picture, and enabled
            // again once Pick ends.
            EXPECT_FALSE(w->isEnabled());
            platform::testkit::PressKey(w, Qt::Key_Escape);
            EXPECT_TRUE(w->isEnabled()) << "Escape leaves Pick";
            EXPECT_EQ(Sliders(w).first, int(std::lround(left.temperature * 10)));
            ASSERT_TRUE(platform::testkit::ClickButton(w, "Pick"));
            Press(viewport, right_half);
            EXPECT_TRUE(w->isEnabled());
            EXPECT_EQ(Sliders(w), std::make_pair(int(std::lround(right.temperature * 10)),
                                                 int(std::lround(right.tint * 10))));
            EXPECT_TRUE(platform::testkit::ClickButton(w, "OK"));
        });
        Choose(dlg, ID_ADJUST_WHITE_BALANCE);
        cv::Mat expected;
        // The last pick decides, so the right half's balance is expected on the untouched picture,
        // with nothing left of the first click.
        ip.BalanceWhite(picture, expected, right);
        EXPECT_EQ(cv::norm(dlg.m_image, expected, cv::NORM_INF), 0);
        // Mat::at takes row, then column, so this is the point given as {140, 45} above.
        const cv::Vec3b p = dlg.m_image.at<cv::Vec3b>(45, 140);
        // Largest channel minus smallest: 128, 129, 128 gives 1 and passes, leaving room for
        // rounding.
        EXPECT_LE(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}), 1) << "neutral";
        // Two picks and an abandoned one still make a single undo step, because only OK applies
        // them.
        EXPECT_EQ(dlg.m_edits.UndoCount(), 1u);
    });
}
