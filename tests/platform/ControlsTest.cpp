/*
 * Checks the wrapped list box, static label and slider, the conversion of OpenCV matrices to Qt
 * images, and the translation of file filter strings. Tests that need live controls build a
 * TestDialog and hand Drive a lambda, which works on the dialog's own members while the dialog
 * runs. The conversion and slider movement tests are parameterised: a table row holds a name, an
 * input and the expected result, and one test body runs once per row. The slider tests reach below
 * the wrapper to the QSlider itself, so that synthetic keys, wheel turns and mouse drags take the
 * same route as a user's. They then compare the position with the (id, position) pairs the dialog
 * has recorded.
 */
#include "TestDialog.h"

#include "platform/ControlWidgets.h"
#include "platform/FileDialog.h"
#include "platform/ImageConversion.h"

#include <QApplication>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace tarvio_test;

namespace {

// The editor's history texts, in the order a case-insensitive sorted list keeps them.
const std::vector<std::string> kSortedHistory{
    "Adjust Image Brightness",
    "Adjust Image Contrast",
    "Blur Image",
    "Distort Image",
    "Graysacle Image",
    "Histogram Equalization",
    "HSV Image",
    "Image Edge Detection",
    "Image Rotation",
    "Image Threshold",
    "Invert Image",
    "Load Image",
    "New Image",
    "Noise Image",
    "Open Image",
    "Resize Image",
    "RGB Image",
    "Rotate Image 180",
    "Rotate Image 90 CCW",
    "Rotate Image 90CW",
    "YCrCb Image",
};

// Reads the list back through its public calls, so that a test can compare the whole content and
// order at once instead of line by line.
std::vector<std::string> Lines(const ListBox& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.GetCount(); ++i)
        lines.push_back(list.GetText(i));
    return lines;
}

} // namespace

// Three arrival orders must give the same list: already sorted, reversed, and shuffled. Comparing
// case matters for this data: byte by byte "HSV Image" would come before "Histogram Equalization",
// because a capital S sorts before a small i, while without case the i comes first.
TEST(SortedListBox, InsertsCaseInsensitivelyWhateverTheOrderOfArrival) {
    std::vector<std::string> arrival = kSortedHistory;
    // A fixed seed makes the shuffled round repeat the same order on every run with the same
    // library, so a failure can be reproduced.
    std::mt19937 rng(5);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round == 1)
            std::reverse(arrival.begin(), arrival.end());
        // The vector is carried over between rounds, so this shuffles the order that round 1
        // reversed.
        if (round == 2)
            std::shuffle(arrival.begin(), arrival.end(), rng);
        // A dialog for each round gives each round an empty list; a shared one would pile the
        // texts up.
        TestDialog dlg;
        dlg.Drive([&](TestDialog& d) {
            for (const std::string& line : arrival)
                d.m_list.AddString(line);
            EXPECT_EQ(Lines(d.m_list), kSortedHistory);
        });
    }
}

// AddString returns the index at which the line landed at that moment, and later insertions can
// shift it.
TEST(SortedListBox, KeepsEqualLinesTogetherAndReportsWhereTheLineWent) {
    TestDialog dlg;
    dlg.Drive([](TestDialog& d) {
        EXPECT_EQ(d.m_list.AddString("Invert Image"), 0);
        EXPECT_EQ(d.m_list.AddString("Open Image"), 1);
        // Equal apart from case to the line at 0, so it goes directly after that line, and "Open
        // Image" moves from 1 to 2.
        EXPECT_EQ(d.m_list.AddString("invert image"), 1);
        // Sorts before everything present, so the other three lines each move down by one.
        EXPECT_EQ(d.m_list.AddString("Graysacle Image"), 0);
        EXPECT_EQ(Lines(d.m_list), (std::vector<std::string>{"Graysacle Image", "Invert Image",
                                                             "invert image", "Open Image"}));
        // An index past the end yields an empty string rather than an error.
        EXPECT_EQ(d.m_list.GetText(99), "");
    });
}

// Three rules for the mark: a single ampersand disappears, a doubled one becomes one literal
// ampersand, and one at the very end, with no character after it to mark, stays.
TEST(StaticText, PrefixProcessingHidesMnemonicMarksUnlessTurnedOff) {
    EXPECT_EQ(StripMnemonic("&About Tarvio..."), "About Tarvio...");
    EXPECT_EQ(StripMnemonic("Fish && Chips"), "Fish & Chips");
    EXPECT_EQ(StripMnemonic("trailing&"), "trailing&");
    // The second argument switches the processing on or off. It affects only what is drawn,
    // text(), while dialogText() keeps the string as it was given.
    StaticLabel with_prefix("&Open", true, false, nullptr);
    StaticLabel without_prefix("&Open", false, false, nullptr);
    EXPECT_EQ(with_prefix.text(), "Open");
    EXPECT_EQ(without_prefix.text(), "&Open");
    EXPECT_EQ(with_prefix.dialogText(), "&Open") << "the program reads back what it set";
}

// A wrapper that has no window behind it must be harmless to call: setters are ignored and getters
// return a neutral value, here -1, 0 or an empty string.
TEST(Controls, UnboundHandlesDoNothing) {
    ListBox list;
    Slider slider;
    StaticText label;
    EXPECT_EQ(list.AddString("x"), -1);
    EXPECT_EQ(list.GetCount(), 0);
    // Nothing stores the 3 for later, which is why the next read still gives 0.
    slider.SetPos(3);
    EXPECT_EQ(slider.GetPos(), 0);
    label.SetWindowText("x");
    EXPECT_EQ(label.GetWindowText(), "");
}

// One row of the conversion table: an OpenCV element type and the Qt format that must come out of
// it. The name becomes the last part of the test's name.
struct ConversionCase {
    const char* name;
    int type;
    QImage::Format format;
    // Readable test names in CTest's listing.
    friend std::ostream& operator<<(std::ostream& os, const ConversionCase& c) {
        return os << c.name;
    }
};

class PictureConversion : public ::testing::TestWithParam<ConversionCase> {};

// The conversion must give an image with pixels of its own, and must respect the row stride of the
// source.
TEST_P(PictureConversion, DeepCopiesWithTheChannelOrderKept) {
    cv::Mat big(7, 9, GetParam().type);
    // The upper bound of randu is exclusive, so 256 lets all byte values from 0 to 255 occur.
    cv::randu(big, 0, 256);
    // Takes columns 1 to 5 and rows 2 to 4 of a matrix 9 wide. The view's rows are still 9 pixels
    // apart in memory, so a conversion that copied 15 pixels in one run would pick up pixels from
    // outside the view and fail below.
    const cv::Mat view = big(cv::Rect(1, 2, 5, 3)); // not continuous
    const QImage image = ToQImage(view);
    ASSERT_EQ(image.format(), GetParam().format);
    ASSERT_EQ(image.size(), QSize(5, 3));
    EXPECT_NE(image.constBits(), view.data);
    for (int y = 0; y < view.rows; ++y)
        for (int x = 0; x < view.cols; ++x) {
            const QColor c = image.pixelColor(x, y);
            // With one channel the gray value must turn up in the colour components; red and blue
            // are compared with it.
            if (view.channels() == 1) {
                EXPECT_EQ(c.red(), view.at<uchar>(y, x));
                EXPECT_EQ(c.blue(), view.at<uchar>(y, x));
            } else {
                // OpenCV's order within a pixel is blue, green, red. Multiplying by channels()
                // steps 3 or 4 bytes per pixel, so the same lines serve both colour types; the
                // alpha byte is not compared.
                const uchar* p = view.ptr<uchar>(y) + x * view.channels();
                EXPECT_EQ(c.blue(), p[0]);
                EXPECT_EQ(c.green(), p[1]);
                EXPECT_EQ(c.red(), p[2]);
            }
        }
}

// Unlike ToQImage, SharedQImage points into the matrix's memory, so the test has to show both that
// no copy is made and that writing to the image leaves the matrix's pixels as they were.
TEST_P(PictureConversion, SharedKeepsTheMatsPixelsAndIsNeverWrittenThrough) {
    cv::Mat big(7, 9, GetParam().type);
    cv::randu(big, 0, 256);
    // clone copies the pixels, whereas the plain assignment below it copies only the header. The
    // first is the reference to compare with, the second watches the shared memory.
    const cv::Mat before = big.clone();
    const cv::Mat other = big; // another holder of the same pixels
    QImage image = SharedQImage(big(cv::Rect(1, 2, 5, 3)));
    ASSERT_EQ(image.format(), GetParam().format);
    ASSERT_EQ(image.size(), QSize(5, 3));
    // The view begins at row 2, column 1 of the big matrix. With three channels that is 2 * 27 + 3
    // = 57 bytes from its start.
    EXPECT_EQ(image.constBits(), big.ptr(2) + big.elemSize()) << "no copy";
    big.release(); // the image keeps its part alive
    EXPECT_EQ(image, ToQImage(before(cv::Rect(1, 2, 5, 3))));
    // The non-const bits() makes a QImage detach before it hands out a pointer. Flipping all bits
    // of a byte is certain to change it, so a write that reached the shared pixels could not go
    // unseen.
    image.bits()[0] ^= 0xFF; // the image writes into a copy of its own
    // NORM_INF is the largest absolute difference, so 0 means that no byte changed.
    EXPECT_EQ(cv::norm(other, before, cv::NORM_INF), 0);
}

// The lambda builds the test names from the rows. GoogleTest accepts only letters, digits and
// underscores there, so a new row's name must have no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Types, PictureConversion,
    ::testing::Values(ConversionCase{"Gray", CV_8UC1, QImage::Format_Grayscale8},
                      ConversionCase{"BlueGreenRed", CV_8UC3, QImage::Format_BGR888},
                      ConversionCase{"WithAlpha", CV_8UC4, QImage::Format_ARGB32}),
    [](const auto& info) { return std::string(info.param.name); });

// Unsupported depths and an empty matrix are answered with a null image, not an exception, so
// callers have to test isNull().
TEST(PictureConversion, RejectsWhatItCannotShow) {
    EXPECT_TRUE(SharedQImage(cv::Mat(2, 2, CV_16UC1, cv::Scalar(1))).isNull());
    EXPECT_TRUE(ToQImage(cv::Mat()).isNull());
    EXPECT_TRUE(ToQImage(cv::Mat(2, 2, CV_16UC1, cv::Scalar(1))).isNull());
    EXPECT_TRUE(ToQImage(cv::Mat(2, 2, CV_32FC3, cv::Scalar(1))).isNull());
}

// The source string alternates label and pattern, separated by bars and closed by two. Labels pass
// through unchanged, even when they contain patterns themselves. In the patterns, semicolons
// become spaces and "*.*" becomes "*", since Qt would otherwise want a dot in the name.
TEST(FileDialog, TranslatesTheFilterNotation) {
    EXPECT_EQ(
        FileDialog::ToQtFilters("image files (*.bmp; *.jpg) |*.bmp;*.jpg|All Files (*.*)|*.*||"),
        "image files (*.bmp; *.jpg) (*.bmp *.jpg);;All Files (*.*) (*)");
    EXPECT_EQ(FileDialog::ToQtFilters(""), "");
}

namespace {

// Gives the Qt widget behind the wrapper, or null if the handle is null or not a QSlider.
QSlider* Widget(const Slider& slider) {
    return qobject_cast<QSlider*>(slider.GetSafeHwnd());
}

// Asks the style where it draws the thumb, because its place and size differ between styles.
// QSlider's own initStyleOption is protected, so the option is filled here from the public
// getters.
QRect HandleRect(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                           slider);
}

// One notch of a common mouse wheel is 120 units of angle delta; a positive count turns the wheel
// away from the user. sendEvent delivers at once, so the result can be checked right after the
// call.
void Wheel(QWidget* widget, int notches) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// The dialog's first slider starts with the range 0 to 50. SetPos clamps to the range, and
// SetRange pulls a position that has fallen outside to the nearer end.
TEST(Slider, PositionsStayWithinTheRangeAndAPageIsAFifthOfIt) {
    TestDialog dlg;
    dlg.Drive([](TestDialog& d) {
        Slider& s = d.m_slider1;
        s.SetPos(-5);
        EXPECT_EQ(s.GetPos(), 0);
        s.SetPos(99);
        EXPECT_EQ(s.GetPos(), 50);
        s.SetRange(30, 40);
        EXPECT_EQ(s.GetPos(), 40) << "past the new maximum";
        s.SetRange(45, 60);
        EXPECT_EQ(s.GetPos(), 45) << "below the new minimum";
        EXPECT_EQ(s.GetRangeMin(), 45);
        EXPECT_EQ(s.GetRangeMax(), 60);
        // The page follows the length of the range, not its maximum: (60 - 45) / 5 = 3.
        EXPECT_EQ(Widget(s)->pageStep(), 3);
        s.SetRange(0, 5000);
        EXPECT_EQ(Widget(s)->pageStep(), 1000);
        s.SetRange(0, 3);
        // 3 / 5 is 0 in whole numbers, so the page is raised to 1; with 0 the page keys would not
        // move the thumb.
        EXPECT_EQ(Widget(s)->pageStep(), 1) << "never a page of nothing";
    });
}

// One way of moving the thumb, starting from position 20. The exact end is given only where it
// does not depend on the style's geometry or the wheel settings.
struct SliderMove {
    const char* name;
    std::function<void(QSlider*)> act;
    int expected; // from 20 in 0..50; -1: anywhere above 20
    friend std::ostream& operator<<(std::ostream& os, const SliderMove& c) { return os << c.name; }
};

class SliderNotification : public ::testing::TestWithParam<SliderMove> {};

// A user's every way of moving the thumb reaches the handler, with the new position.
TEST_P(SliderNotification, EveryMoveByTheUserNotifiesWithTheNewPosition) {
    TestDialog dlg;
    dlg.Drive([](TestDialog& d) {
        QSlider* slider = Widget(d.m_slider1);
        slider->setFocus();
        // Showing the dialog has already produced notifications; without this the checks below
        // could pass on those alone.
        d.m_slider_events.clear();
        GetParam().act(slider);
        const int pos = d.m_slider1.GetPos();
        if (GetParam().expected >= 0)
            EXPECT_EQ(pos, GetParam().expected);
        else
            EXPECT_GT(pos, 20);
        ASSERT_FALSE(d.m_slider_events.empty());
        // A drag may notify several times on its way, so only the last event has to match the
        // final position.
        EXPECT_EQ(d.m_slider_events.back(), std::make_pair(kSlider1, pos));
        for (const auto& [id, at] : d.m_slider_events)
            EXPECT_EQ(id, kSlider1);
    });
}

// The exact numbers follow from 20 in the range 0 to 50: an arrow key moves by 1 and a page by 50
// / 5 = 10, giving 30.
INSTANTIATE_TEST_SUITE_P(
    Moves, SliderNotification,
    ::testing::Values(
        SliderMove{"RightKey", [](QSlider* s) { QTest::keyClick(s, Qt::Key_Right); }, 21},
        SliderMove{"LeftKey", [](QSlider* s) { QTest::keyClick(s, Qt::Key_Left); }, 19},
        SliderMove{"PageUp", [](QSlider* s) { QTest::keyClick(s, Qt::Key_PageUp); }, 30},
        SliderMove{"End", [](QSlider* s) { QTest::keyClick(s, Qt::Key_End); }, 50},
        SliderMove{"Home", [](QSlider* s) { QTest::keyClick(s, Qt::Key_Home); }, 0},
        SliderMove{"Wheel", [](QSlider* s) { Wheel(s, 1); }, -1},
        SliderMove{"DragThumb",
                   [](QSlider* s) {
                       // The press must hit the thumb itself, since beside it the slider treats it
                       // as a click in the channel.
                       const QPoint from = HandleRect(s).center();
                       QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, from);
                       QTest::mouseMove(s, from + QPoint(30, 0));
                       QTest::mouseMove(s, from + QPoint(60, 0));
                       QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 0));
                   },
                   -1},
        SliderMove{"ClickInChannel",
                   [](QSlider* s) {
                       // Beside the thumb, on the channel's line.
                       const QPoint at(s->width() - 4, HandleRect(s).center().y());
                       // At 20 of 50 the thumb lies left of the middle, so a point near the right
                       // edge is beyond it and the click must raise the position.
                       QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, at);
                   },
                   -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Tries a key, the wheel and a click in turn, each of which moves an enabled slider.
TEST(Slider, ADisabledSliderStaysVisibleKeepsItsPositionAndIgnoresTheUser) {
    TestDialog dlg;
    dlg.Drive([](TestDialog& d) {
        d.m_slider1.EnableWindow(false);
        QSlider* slider = Widget(d.m_slider1);
        d.m_slider_events.clear();
        QTest::keyClick(slider, Qt::Key_End);
        Wheel(slider, 1);
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                          QPoint(slider->width() - 4, HandleRect(slider).center().y()));
        EXPECT_FALSE(d.m_slider1.IsWindowEnabled());
        EXPECT_TRUE(slider->isVisible());
        EXPECT_EQ(d.m_slider1.GetPos(), 20);
        EXPECT_TRUE(d.m_slider_events.empty());
        // The program may still move it.
        d.m_slider1.SetPos(5);
        EXPECT_EQ(d.m_slider1.GetPos(), 5);
    });
}
