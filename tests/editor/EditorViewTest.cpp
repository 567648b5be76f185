/*
 * Drives the editor's dialog through its menu, buttons, keys and wheel, and checks what its views
 * then show: the history list, the histogram window, the information panel and the zoom of the
 * image window. Expected plots are drawn anew from the image, and expected labels are built from
 * the picture's size and path, so the dialog is compared with values worked out beside it. The
 * tests are sequences: the plot index, the check marks and the scroll position carry over from one
 * step to the next, so a step moved or removed changes what the later checks should find.
 */
#include "EditorFixture.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

using namespace editor_test;

namespace {

std::vector<cv::Mat> PlotsOf(const CTarvioDlg& d, const cv::Mat& image) {
    // The first entry shares its pixels with the dialog's own blank picture. Drawing must
    // therefore replace that entry and not write into it; the refresh test below checks that the
    // blank one stays plain.
    std::vector<cv::Mat> plots{d.m_blank_hist, cv::Mat(), cv::Mat()};
    ImgProcessor().DrawHistogram(image, plots);
    return plots;
}

bool Checked(const CTarvioDlg& d, int id) {
    return d.GetMenu()->IsItemChecked(id);
}

} // namespace

TEST(EditorHistory, KeepsItsLinesSortedAndLogsOnlyWhileOn) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(20, 10));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        // Switched on after the first Open, which is therefore missing from the list. The Open
        // that is expected further down is the second one.
        Choose(dlg, ID_VIEW_HISTORY);
        EXPECT_TRUE(Checked(dlg, ID_VIEW_HISTORY));
        EXPECT_TRUE(HistoryLines(dlg).empty());
        OpenFile(dlg, path);
        Choose(dlg, ID_MODE_GRAYSCALE);
        Choose(dlg, ID_ADJUST_INVERT);
        Choose(dlg, ID_ADJUST_INVERT);
        // In sorted order, not in the order of the commands: Open came first and stands last. The
        // two equal lines are both kept. The texts have to match the logged ones letter by letter.
        const std::vector<std::string> expected{"Graysacle Image", "Invert Image", "Invert Image",
                                                "Open Image"};
        EXPECT_EQ(HistoryLines(dlg), expected);

        Choose(dlg, ID_VIEW_HISTORY);
        EXPECT_FALSE(Checked(dlg, ID_VIEW_HISTORY));
        Choose(dlg, ID_ADJUST_INVERT);
        EXPECT_EQ(HistoryLines(dlg), expected) << "the lines stay, nothing is added";
        Choose(dlg, ID_VIEW_HISTORY);
        EXPECT_TRUE(Checked(dlg, ID_VIEW_HISTORY));
        EXPECT_EQ(HistoryLines(dlg), expected) << "nothing is logged afterwards";
        Choose(dlg, ID_ROTATE_180);
        // The new line is last because it sorts after "Open Image", not because it is the newest.
        EXPECT_EQ(HistoryLines(dlg).back(), "Rotate Image 180");
        // The view items never check Image Information.
        Choose(dlg, ID_VIEW_INFO);
        EXPECT_FALSE(Checked(dlg, ID_VIEW_INFO));
    });
}

TEST(EditorHistogram, ButtonsStepWithoutWrappingAndShowNothingWhileOff) {
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        const QImage blank = Shown(kHistogramWindow);
        EXPECT_EQ(blank, AsScreen(dlg.m_blank_hist));
        // The index starts at 1, so the first click reaches 2 and the second stays there. Three
        // clicks back go 2, 1, 0 and then stay at 0.
        Click(dlg, IDC_HIST_NEXT);
        EXPECT_EQ(dlg.m_hist_channel, 2);
        Click(dlg, IDC_HIST_NEXT);
        EXPECT_EQ(dlg.m_hist_channel, 2);
        for (int i = 0; i < 3; ++i)
            Click(dlg, IDC_HIST_PREV);
        EXPECT_EQ(dlg.m_hist_channel, 0);
        EXPECT_EQ(Shown(kHistogramWindow), blank);
    });
}

TEST(EditorHistogram, RefreshShowsPlotZeroWhileTheIndexStays) {
    Pictures pictures;
    const cv::Mat image = Varied(40, 30);
    const std::string path = pictures.Write("photo.png", image);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_VIEW_HISTOGRAM);
        EXPECT_TRUE(Checked(dlg, ID_VIEW_HISTOGRAM));
        // Computed from the array that was written to the file. PNG is lossless, so the opened
        // picture must give the same plots.
        std::vector<cv::Mat> plots = PlotsOf(dlg, image);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plots[0]));
        EXPECT_EQ(dlg.m_hist_channel, 1) << "the start value";
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(cv::norm(dlg.m_hist_images[k], plots[k], cv::NORM_INF), 0) << k;

        // Plot 0 is on show while the index is 1. The button steps from the index and not from the
        // visible plot, so plot 1 is passed over here and appears only on the way back.
        Click(dlg, IDC_HIST_NEXT);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plots[2])) << "index 1 steps to 2";
        Click(dlg, IDC_HIST_NEXT);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plots[2]));
        Click(dlg, IDC_HIST_PREV);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plots[1]));

        // A command that does not refresh leaves the old plots for the buttons.
        Choose(dlg, ID_ROTATE_180);
        // Turning by 180 degrees moves pixels without changing how often each value occurs, so the
        // old plots still describe the picture.
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plots[1]));
        Click(dlg, IDC_HIST_PREV);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plots[0]));
        // One that does shows plot 0 of the new image.
        Click(dlg, IDC_HIST_NEXT);
        // Brings the index from 1 to 2, so that the refresh by Invert can be seen to show plot 0
        // without setting the index back.
        Click(dlg, IDC_HIST_NEXT);
        Choose(dlg, ID_ADJUST_INVERT);
        plots = PlotsOf(dlg, dlg.m_image);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plots[0]));
        EXPECT_EQ(dlg.m_hist_channel, 2);

        // Off: the blank picture, the buttons only move the index; on: recomputed, plot 0.
        Choose(dlg, ID_VIEW_HISTOGRAM);
        EXPECT_FALSE(Checked(dlg, ID_VIEW_HISTOGRAM));
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(dlg.m_blank_hist));
        Click(dlg, IDC_HIST_PREV);
        EXPECT_EQ(dlg.m_hist_channel, 1);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(dlg.m_blank_hist));
        // countNonZero takes one channel only, so the picture is first viewed as a single-channel
        // one. The comparison marks each value other than 200, and none may be found.
        EXPECT_EQ(cv::countNonZero(dlg.m_blank_hist.reshape(1) != 200), 0) << "never drawn into";
        Choose(dlg, ID_ROTATE_90CW);
        // The rotation took place while the histogram was off. Switching it on has to draw from
        // the current image and not show the plots kept from before.
        Choose(dlg, ID_VIEW_HISTOGRAM);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(PlotsOf(dlg, dlg.m_image)[0]));

        // After New the last plot and the check mark stay, and the buttons still step.
        AnswerUnsaved("Discard");
        Choose(dlg, ID_FILE_NEW);
        EXPECT_TRUE(Checked(dlg, ID_VIEW_HISTOGRAM));
        // The index was left at 1, so this click goes to 2 and shows the kept third plot, although
        // no picture is loaded any more.
        Click(dlg, IDC_HIST_NEXT);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(dlg.m_hist_images[2]));
    });
}

// A command shows its picture first; the window's next turn of the event loop draws the plots,
// counted or mapped from the counts before.
TEST(EditorHistogram, PlotsFollowThePictureOnTheNextTurnOfTheLoop) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(40, 30));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_VIEW_HISTOGRAM);
        const QImage colour_plot = Shown(kHistogramWindow);
        // Fires the action and returns without turning the event loop. That leaves a moment in
        // which the picture is new and the plots are still old, and each processEvents below ends
        // it.
        auto trigger = [&](int id) { dlg.GetMenu()->FindAction(id)->trigger(); };

        trigger(ID_MODE_GRAYSCALE);
        EXPECT_EQ(Shown(kImageWindow), AsScreen(Fitted(dlg.m_image)));
        EXPECT_EQ(Shown(kHistogramWindow), colour_plot) << "not yet";
        QCoreApplication::processEvents();
        // Drawn from the image itself, as the reference for the plots that the dialog may have
        // derived by mapping its counts.
        const std::vector<cv::Mat> gray_plots = PlotsOf(dlg, dlg.m_image);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(gray_plots[0]));

        // Twice before the loop turns: the second maps the counts the first mapped.
        trigger(ID_ADJUST_INVERT);
        trigger(ID_ADJUST_INVERT);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(gray_plots[0])) << "not yet";
        QCoreApplication::processEvents();
        // The two inversions cancel: the count of value v goes to 255 - v and back again. Mapping
        // the first counts only once would show a mirrored plot here.
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(gray_plots[0]));
        trigger(ID_ADJUST_INVERT);
        QCoreApplication::processEvents();
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(PlotsOf(dlg, dlg.m_image)[0])) << "mapped";

        // Undo counts again; turned off before the loop turns, nothing is drawn.
        trigger(ID_EDIT_UNDO);
        // The plots from Undo are still waiting at this point. Once the histogram is off, the
        // waiting work must not draw over the blank picture.
        trigger(ID_VIEW_HISTOGRAM);
        QCoreApplication::processEvents();
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(dlg.m_blank_hist));
        trigger(ID_VIEW_HISTOGRAM);
        // No turn of the loop comes between, so switching on draws at once, unlike a command. Undo
        // took the third inversion back, hence the plot of the gray picture.
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(gray_plots[0]));
    });
}

TEST(EditorHistogram, GrayImageHasPlainSecondAndThirdPlots) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(40, 30));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_MODE_GRAYSCALE);
        Choose(dlg, ID_VIEW_HISTOGRAM);
        // The index starts at 1, so one step back shows plot 0, and the loop then walks through 1
        // and 2.
        Click(dlg, IDC_HIST_PREV);
        EXPECT_EQ(Shown(kHistogramWindow), AsScreen(PlotsOf(dlg, dlg.m_image)[0]));
        for (int k = 1; k <= 2; ++k) {
            Click(dlg, IDC_HIST_NEXT);
            EXPECT_EQ(Shown(kHistogramWindow), AsScreen(dlg.m_blank_hist)) << "plot " << k;
        }
    });
}

TEST(EditorHistogram, TheBarOfTwoHundredFiftyFiveIsShown) {
    Pictures pictures;
    const std::string path =
        pictures.Write("white.png", cv::Mat(10, 10, CV_8UC3, cv::Scalar(255, 255, 255)));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_VIEW_HISTOGRAM);
        const QImage shown = Shown(kHistogramWindow);
        // All hundred pixels have the value 255, so a single bar takes the full height and reaches
        // row 0, the top of the plot. It is the last bar, the one a range ending too early would
        // lose.
        EXPECT_EQ(shown.pixelColor(219, 0), QColor(255, 0, 0)) << "full-height bar at x = 219";
        EXPECT_EQ(shown.pixelColor(100, 0), QColor(200, 200, 200));
    });
}

TEST(EditorInfo, IsASnapshotTakenWhenSwitchedOn) {
    Pictures pictures;
    const std::string photo = pictures.Write("photo.bmp", Varied(30, 20));
    const std::string wide = pictures.Write("wide.JPG", Varied(64, 8));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        auto labels = [&] { return Take(dlg).labels; };
        OpenFile(dlg, photo);
        // The five labels are width, height, number of pixels, type and path, in that order.
        const std::vector<std::string> start(5, "Not Available");
        EXPECT_EQ(labels(), start) << "nothing until switched on";
        Choose(dlg, ID_VIEW_INFO);
        const std::vector<std::string> first{"30", "20", "600", "bmp", photo};
        EXPECT_EQ(labels(), first);
        Choose(dlg, ID_VIEW_INFO);
        EXPECT_EQ(labels(), first) << "off keeps the texts";

        // The panel is off by now, so neither the new picture nor the edit may reach the labels.
        // The next switch to on reads all five again: 64 * 8 = 512, and the extension with its
        // capitals kept.
        OpenFile(dlg, wide);
        Choose(dlg, ID_MODE_GRAYSCALE);
        EXPECT_EQ(labels(), first) << "a snapshot: edits do not change it";
        Choose(dlg, ID_VIEW_INFO);
        EXPECT_EQ(labels(), (std::vector<std::string>{"64", "8", "512", "JPG", wide}));
    });
}

namespace {

// A command that gives the picture another size, with whatever its dialog needs answered.
struct ResizingCase {
    const char* name;
    int command;
    // Left empty for a command that needs nothing. The test asks before it calls, because calling
    // an empty std::function throws.
    std::function<void(CTarvioDlg&)> prepare; // before the command: a dialog's answer, say
};

// Has to be queued before the command that opens the dialog. The position is rounded down by
// integer division: a range from 1 to 300 gives 1 + 299 / 3 = 100.
void AnswerSlidersAThirdAlong() {
    OnNextModal([](QWidget* w) {
        for (QSlider* slider : w->findChildren<QSlider*>())
            slider->setSliderPosition(slider->minimum() +
                                      (slider->maximum() - slider->minimum()) / 3);
        EXPECT_TRUE(platform::testkit::ClickButton(w, "OK"));
    });
}

} // namespace

// While the panel is on, its size follows every command that changes the size, and Undo and
// Redo of it; the type and the path stay the snapshot, and a panel that is off is left alone.
TEST(EditorInfo, ShowsTheSizeAfterEveryCommandThatChangesIt) {
    const ResizingCase cases[] = {
        {"90 CW", ID_ROTATE_90CW, {}},
        {"90 CCW", ID_ROTATE_90CCW, {}},
        {"Image Size", ID_IMAGE_SIZE, [](CTarvioDlg&) { AnswerSlidersAThirdAlong(); }},
        {"Scale Image", ID_IMAGE_SCALE,
         [](CTarvioDlg&) {
             // Typed into whichever widget has the focus when the dialog opens, and Return accepts
             // it, so this depends on the number field being focused first.
             OnNextModal([](QWidget* w) {
                 QTest::keyClicks(w->focusWidget(), "50");
                 QTest::keyClick(w->focusWidget(), Qt::Key_Return);
             });
         }},
        {"Straighten", ID_IMAGE_STRAIGHTEN, [](CTarvioDlg&) { AnswerSlidersAThirdAlong(); }},
        {"Crop", ID_IMAGE_CROP,
         [](CTarvioDlg& d) {
             // Crop takes its size from the selection and not from a dialog. The selection is set
             // after the picture is opened, because prepare runs on the loaded picture.
             d.SetSelection({2, 3, 11, 7});
         }},
    };
    Pictures pictures;
    const std::string photo = pictures.Write("photo.bmp", Varied(30, 20));
    // Only the first three labels follow the size. A quarter turn of 30 by 20 gives "20", "30" and
    // again "600", so there the width and height alone show the change.
    auto sized = [&](cv::Size size) {
        return std::vector<std::string>{std::to_string(size.width), std::to_string(size.height),
                                        std::to_string(size.area()), "bmp", photo};
    };
    for (const ResizingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so that the steps and labels of one command cannot affect
        // the next.
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            auto labels = [&] { return Take(dlg).labels; };
            OpenFile(dlg, photo);
            Choose(dlg, ID_VIEW_INFO);
            const cv::Size before = dlg.m_image.size();
            ASSERT_EQ(labels(), sized(before));
            if (c.prepare)
                c.prepare(dlg);
            Choose(dlg, c.command);
            const cv::Size after = dlg.m_image.size();
            // If the size stayed the same, the label checks below would pass even for a panel that
            // is never updated.
            ASSERT_NE(after, before) << "the command changes the size";
            EXPECT_EQ(labels(), sized(after));
            Choose(dlg, ID_EDIT_UNDO);
            EXPECT_EQ(labels(), sized(before)) << "undone";
            Choose(dlg, ID_EDIT_REDO);
            EXPECT_EQ(labels(), sized(after)) << "redone";

            // The panel goes off while the picture has its new size. Undo then gives the picture
            // its old size, and the labels must keep the new one.
            Choose(dlg, ID_VIEW_INFO);
            Choose(dlg, ID_EDIT_UNDO);
            EXPECT_EQ(labels(), sized(after)) << "off: the labels stay";
        });
    }
}

namespace {

QAbstractScrollArea* ImageView() {
    return qobject_cast<QAbstractScrollArea*>(platform::GetWindowHandle(kImageWindow));
}

// The image pixel at the top-left corner of the view at 100 %.
QPoint Corner() {
    // At this zoom one screen pixel is one image pixel, so the scroll positions are image
    // coordinates. At another zoom they would have to be scaled first.
    return {ImageView()->horizontalScrollBar()->value(), ImageView()->verticalScrollBar()->value()};
}

// Mat::at takes the row before the column, and OpenCV stores blue, green, red, so both orders are
// turned round here. The image must have three 8-bit channels.
QColor ImageColour(const cv::Mat& image, QPoint at) {
    const cv::Vec3b p = image.at<cv::Vec3b>(at.y(), at.x());
    return QColor(p[2], p[1], p[0]);
}

} // namespace

TEST(EditorZoom, ByKeysAndWheelAndAcrossEdits) {
    Pictures pictures;
    const cv::Mat photo = Varied(1500, 1000);
    const std::string path = pictures.Write("photo.png", photo);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        QWidget* w = dlg.GetSafeHwnd();
        // Keys act as shortcuts only in the active window, so it is activated before each press.
        // The ASSERT leaves this lambda and not the test.
        const auto press = [w](int key) {
            w->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(w));
            platform::testkit::PressKey(w, key, Qt::ControlModifier);
        };
        const std::pair<int, const char*> items[] = {{ID_VIEW_ZOOM_IN, "Zoom In"},
                                                     {ID_VIEW_ZOOM_OUT, "Zoom Out"},
                                                     {ID_VIEW_ACTUAL_PIXELS, "Actual Pixels"},
                                                     {ID_VIEW_FIT_WINDOW, "Fit in Window"}};
        for (const auto& [id, caption] : items) {
            EXPECT_EQ(dlg.GetMenu()->FindAction(id)->text(), caption);
            EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(id)) << caption << " needs an image";
        }
        EXPECT_EQ(dlg.GetMenu()->FindAction(ID_VIEW_ZOOM_IN)->shortcuts(),
                  QKeySequence::listFromString("Ctrl++; Ctrl+="));
        // The key for 100 % is pressed while its menu item is disabled, so the shortcut must be
        // dead as well.
        press(Qt::Key_1);
        EXPECT_TRUE(platform::isWindowFitted(kImageWindow)) << "greyed: the blank picture stays";

        OpenFile(dlg, path);
        ASSERT_TRUE(dlg.m_loaded);
        EXPECT_TRUE(platform::isWindowFitted(kImageWindow));
        // The picture is half as wide again as it is high, and the width is the limit: 724 / 1.5 =
        // 482.7, rounded to 483.
        EXPECT_EQ(Shown(kImageWindow).size(), QSize(724, 483)) << "the whole picture";
        press(Qt::Key_1);
        EXPECT_EQ(platform::getWindowZoom(kImageWindow), 1);
        EXPECT_EQ(Grab(ImageView()->viewport()).pixelColor(0, 0), ImageColour(photo, Corner()));
        press(Qt::Key_Equal);
        EXPECT_EQ(platform::getWindowZoom(kImageWindow), 2);
        press(Qt::Key_Plus);
        EXPECT_EQ(platform::getWindowZoom(kImageWindow), 3);
        press(Qt::Key_Minus);
        EXPECT_EQ(platform::getWindowZoom(kImageWindow), 2);
        press(Qt::Key_0);
        EXPECT_TRUE(platform::isWindowFitted(kImageWindow));
        QWidget* viewport = ImageView()->viewport();
        // 120 is one notch of a usual wheel. Fitted, the zoom is 724 / 1500, about 0.48, so the
        // next step up is 0.5.
        QWheelEvent wheel(QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), {}, {0, 120},
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        EXPECT_DOUBLE_EQ(platform::getWindowZoom(kImageWindow), 0.5) << "Ctrl+wheel zooms in";

        // Edits that keep the size keep the zoom and the place; another size starts whole.
        Choose(dlg, ID_VIEW_ACTUAL_PIXELS);
        // Scrolled away from the start position, so that a view which is reset by the edit cannot
        // pass for one that kept its place.
        ImageView()->horizontalScrollBar()->setValue(111);
        const QPoint corner = Corner();
        Choose(dlg, ID_ADJUST_INVERT);
        EXPECT_EQ(platform::getWindowZoom(kImageWindow), 1);
        EXPECT_EQ(Corner(), corner);
        EXPECT_EQ(Grab(ImageView()->viewport()).pixelColor(0, 0), ImageColour(dlg.m_image, corner))
            << "the inverted pixels";
        Choose(dlg, ID_ROTATE_180);
        EXPECT_EQ(platform::getWindowZoom(kImageWindow), 1) << "rotated on the same canvas";
        OnNextModal([](QWidget* w) {
            const QList<QSlider*> sliders = w->findChildren<QSlider*>();
            // The sliders are taken by position, the first for the width and the second for the
            // height, so their number is checked before they are indexed.
            ASSERT_EQ(sliders.size(), 3);
            sliders[0]->setSliderPosition(320);
            sliders[1]->setSliderPosition(240);
            platform::testkit::ClickButton(w, "OK");
        });
        Choose(dlg, ID_IMAGE_SIZE);
        ASSERT_EQ(dlg.m_image.size(), cv::Size(320, 240));
        EXPECT_TRUE(platform::isWindowFitted(kImageWindow)) << "Image Size starts whole";
        // Leaves the fitted state on purpose; otherwise the check after Open would hold without
        // Open doing anything. Actual Pixels does the same before New.
        Choose(dlg, ID_VIEW_ZOOM_IN);
        OpenFile(dlg, path);
        EXPECT_TRUE(platform::isWindowFitted(kImageWindow)) << "Open starts whole";
        Choose(dlg, ID_VIEW_ACTUAL_PIXELS);
        Choose(dlg, ID_FILE_NEW);
        EXPECT_TRUE(platform::isWindowFitted(kImageWindow));
        EXPECT_EQ(Shown(kImageWindow), AsScreen(dlg.m_blank_image));
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_VIEW_ZOOM_IN));
    });
}
