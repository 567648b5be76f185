// Scale Image and Straighten on the main window: the dialog answered by keys as a user would,
// the result against OpenCV's own calls, and Undo.

#include "EditorFixture.h"

#include <QAbstractSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace editor_test;

namespace {

// Keys into the widget that has the focus in `w`.
void TypeInto(QWidget* w, const QString& text, int then) {
    QWidget* focused = w->focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClicks(focused, text);
    QTest::keyClick(focused, Qt::Key(then));
}

} // namespace

// 50 typed and Return: half the size by the area average, one step, its line in the history.
TEST(EditorScale, FiftyTypedAndReturnHalvesThePicture) {
    Pictures pictures;
    const cv::Mat photo = Varied(64, 41);
    const std::string path = pictures.Write("photo.png", photo);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_VIEW_HISTORY);
        const cv::Mat before = dlg.m_image.clone();
        int max_side = 0;
        OnNextModal([&](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), "Scale Image");
            max_side = w->findChild<QSpinBox*>(QStringLiteral("width"))->maximum();
            TypeInto(w, "50", Qt::Key_Return);
        });
        Choose(dlg, ID_IMAGE_SCALE);
        EXPECT_EQ(max_side, 1 << 20) << "the loader's limit, not 2000";
        cv::Mat expected;
        cv::resize(before, expected, cv::Size(32, 21), 0, 0, cv::INTER_AREA);
        ASSERT_EQ(dlg.m_image.size(), expected.size());
        EXPECT_EQ(cv::norm(dlg.m_image, expected, cv::NORM_INF), 0);
        EXPECT_EQ(HistoryLines(dlg).back(), "Scale Image");
        EXPECT_EQ(dlg.GetMenu()->FindAction(ID_EDIT_UNDO)->text(), "Undo Scale Image");

        OnNextModal([](QWidget* w) { TypeInto(w, "", Qt::Key_Escape); });
        Choose(dlg, ID_IMAGE_SCALE);
        EXPECT_EQ(dlg.m_image.size(), expected.size()) << "cancelled: nothing changes";

        Choose(dlg, ID_EDIT_UNDO);
        EXPECT_EQ(cv::norm(dlg.m_image, before, cv::NORM_INF), 0);
    });
}

// Page Up turns by 18 degrees; the result is the largest crop of the picture's proportions that
// holds no pixel from outside it, so a picture of one colour stays that colour to its corners.
TEST(EditorStraighten, PageUpAndOkLeavesNoBlackCorner) {
    Pictures pictures;
    const cv::Mat flat(300, 400, CV_8UC3, cv::Scalar(40, 160, 220));
    const std::string path = pictures.Write("flat.png", flat);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_VIEW_HISTORY);
        OnNextModal([](QWidget* w) {
            auto* slider = qobject_cast<QSlider*>(w->focusWidget());
            ASSERT_NE(slider, nullptr) << "the slider has the focus";
            QTest::keyClick(slider, Qt::Key_PageUp);
            EXPECT_EQ(slider->value(), 450 + 180);
            EXPECT_TRUE(platform::testkit::ClickButton(w, "OK"));
        });
        Choose(dlg, ID_IMAGE_STRAIGHTEN);
        const cv::Size crop = StraightenSize(flat.size(), 18.0);
        EXPECT_EQ(dlg.m_image.size(), crop);
        EXPECT_LT(crop.width, 400);
        EXPECT_LE(std::abs(crop.width * 3 - crop.height * 4), 3) << "4:3, to the pixel";
        EXPECT_EQ(
            cv::norm(dlg.m_image, cv::Mat(crop, CV_8UC3, cv::Scalar(40, 160, 220)), cv::NORM_INF),
            0)
            << "no black corner";
        EXPECT_EQ(HistoryLines(dlg).back(), "Straighten Image");
        Choose(dlg, ID_EDIT_UNDO);
        EXPECT_EQ(dlg.m_image.size(), flat.size());
    });
}
