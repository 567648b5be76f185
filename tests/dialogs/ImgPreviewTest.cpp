// The preview dialog beyond its mode table: the reduction, later runs, modes outside the nine
// and sliders moved one after another.

#include "DialogFixture.h"

#include "res/resource.h"

#include <QApplication>
#include <string>
#include <utility>
#include <vector>

using namespace dialog_test;

namespace {

// Each row pairs a source size and pixel type with the preview size expected from it. The printing
// operator makes GoogleTest report a failing row by its name instead of a dump of its bytes.
struct ReductionCase {
    const char* name;
    int cols, rows, type;
    int preview_cols, preview_rows;
    friend std::ostream& operator<<(std::ostream& os, const ReductionCase& c) {
        return os << c.name;
    }
};

class PreviewReduction : public ::testing::TestWithParam<ReductionCase> {};

// Image Size previews nothing, so the window shows the reduced copy itself.
TEST_P(PreviewReduction, ShowsTheReducedCopyInAnImageOfItsOwn) {
    const ReductionCase& c = GetParam();
    const cv::Mat input = Varied(c.cols, c.rows, c.type);
    // The target size comes from the table, so the expected picture does not lean on the size the
    // dialog worked out for itself.
    const cv::Mat reduced = Reduced(input, {c.preview_cols, c.preview_rows});
    ImgPreview dlg;
    dlg.SetMode(ImgPreview::MODE_RESIZE);
    dlg.m_input = input;
    Drive(dlg, [&] {
        EXPECT_EQ(dlg.m_preview_src.size(), cv::Size(c.preview_cols, c.preview_rows));
        EXPECT_TRUE(SameBytes(dlg.m_preview_src, reduced));
        EXPECT_EQ(Shown(), AsScreen(reduced));
        EXPECT_TRUE(SameBytes(dlg.m_preview_dst, reduced));
        // Equal bytes alone would not show a copy, because assigning a cv::Mat shares its pixel
        // buffer. Comparing the data pointers shows that the result has a buffer apart from both
        // the reduced copy and the caller's picture.
        EXPECT_NE(dlg.m_preview_dst.data, dlg.m_preview_src.data);
        EXPECT_NE(dlg.m_preview_dst.data, input.data);
    });
}

// The expected sizes follow the longer side: 640x480 becomes 150 wide and 480 * 150 / 640 = 112.5,
// cut to 112, high, while 480x640 becomes 120 high and 480 * 120 / 640 = 90 wide. A square counts
// as wide, hence 150x150. With under 150 columns or under 120 rows the size stays, as in 100x1000.
// For 20000x120 the height would be 0.9, which is raised to 1.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PreviewReduction,
    ::testing::Values(ReductionCase{"Landscape640x480", 640, 480, CV_8UC3, 150, 112},
                      ReductionCase{"Wide1920x1080", 1920, 1080, CV_8UC3, 150, 84},
                      ReductionCase{"Portrait480x640", 480, 640, CV_8UC3, 90, 120},
                      ReductionCase{"Tall300x900Gray", 300, 900, CV_8UC1, 40, 120},
                      ReductionCase{"Square1000", 1000, 1000, CV_8UC3, 150, 150},
                      ReductionCase{"Exactly150x120", 150, 120, CV_8UC3, 150, 120},
                      ReductionCase{"Narrow100x1000", 100, 1000, CV_8UC3, 100, 1000},
                      ReductionCase{"Low2000x100", 2000, 100, CV_8UC3, 2000, 100},
                      ReductionCase{"Strip2000x5", 2000, 5, CV_8UC3, 2000, 5},
                      ReductionCase{"Strip5x2000Gray", 5, 2000, CV_8UC1, 5, 2000},
                      ReductionCase{"OnePixel", 1, 1, CV_8UC3, 1, 1},
                      // A reduced side that would come out as 0 keeps one pixel.
                      ReductionCase{"Band20000x120", 20000, 120, CV_8UC3, 150, 1},
                      ReductionCase{"Band150x20000Gray", 150, 20000, CV_8UC1, 1, 120}),
    [](const auto& info) { return std::string(info.param.name); });

// The visible top-level windows titled like the preview window, other than `dialog`.
int StrayPreviewWindows(const platform::Dialog& dialog) {
    // The dialog is left out by its pointer, not by its title, and hidden windows do not count, so
    // a preview window kept hidden between runs is no stray.
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != dialog.GetSafeHwnd() && w->isVisible() && w->windowTitle() == kPreviewWindow)
            ++count;
    return count;
}

TEST(ImgPreview, EveryRunShowsItsPreviewInItsOwnFrame) {
    // The inputs differ in shape and channels from run to run, and 120x90 is already below the
    // reduction size, so a picture left over from an earlier run would not match the next one's
    // expectation.
    const std::pair<int, cv::Mat> runs[] = {{ImgPreview::MODE_THRESHOLD, Varied(640, 480)},
                                            {ImgPreview::MODE_BLUR, Varied(300, 900, CV_8UC1)},
                                            {ImgPreview::MODE_ROTATE, Varied(120, 90)}};
    for (const auto& run : runs) {
        const int mode = run.first;
        const cv::Mat& input = run.second;
        SCOPED_TRACE("mode " + std::to_string(mode));
        ImgPreview dlg;
        dlg.SetMode(mode);
        dlg.m_input = input;
        Drive(dlg, [&] {
            QWidget* picture = platform::GetWindowHandle(kPreviewWindow);
            // A failed ASSERT returns from this lambda, so the null pointer is not used by the
            // checks below.
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(platform::GetParent(picture), dlg.GetDlgItem(IDC_PREVIEW_VIEW));
            EXPECT_TRUE(picture->isVisible());
            // The position of a child widget is relative to its parent, so (0, 0) means the top
            // left corner of the frame.
            EXPECT_EQ(picture->pos(), QPoint(0, 0));
            EXPECT_EQ(StrayPreviewWindows(dlg), 0);
            // The expectation starts from the dialog's own reduced copy and current slider values,
            // so it tests the mode's operation and the display. The reduction has its own test
            // above.
            EXPECT_EQ(Shown(), AsScreen(Expected(mode, dlg.m_preview_src, Read(dlg))));
            platform::testkit::ClickButton(dlg.GetSafeHwnd(), "Cancel");
        });
        // The window can still be found by its title after the dialog has closed, yet it must not
        // have turned into a visible top-level window.
        EXPECT_NE(platform::GetWindowHandle(kPreviewWindow), nullptr) << "kept for the next run";
        EXPECT_EQ(StrayPreviewWindows(dlg), 0);
    }
}

TEST(ImgPreview, AModeOfNoCommandKeepsTheTemplateAndChangesNothing) {
    // One value lies below the modes and one above them, so both ends of the mode lookup are
    // covered.
    for (const int mode : {-1, 99}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const cv::Mat input = Varied(640, 480);
        ImgPreview dlg;
        dlg.SetMode(mode);
        dlg.m_input = input;
        Drive(dlg, [&] {
            // Both arrays run in parallel: index k stands for the label and the slider of the same
            // row.
            const platform::StaticText* labels[] = {&dlg.m_param_label1, &dlg.m_param_label2,
                                                    &dlg.m_param_label3};
            const platform::Slider* sliders[] = {&dlg.m_slider1, &dlg.m_slider2, &dlg.m_slider3};
            for (int k = 0; k < 3; ++k) {
                // These are the values a mode would otherwise replace: texts Param1 to Param3,
                // range 0 to 450 and the middle position 225, with only the first slider enabled.
                EXPECT_EQ(labels[k]->GetWindowText(), "Param" + std::to_string(k + 1));
                EXPECT_EQ(sliders[k]->GetRangeMin(), 0);
                EXPECT_EQ(sliders[k]->GetRangeMax(), 450);
                EXPECT_EQ(sliders[k]->GetPos(), 225);
                EXPECT_EQ(sliders[k]->IsWindowEnabled(), k == 0);
            }
            // End takes the one enabled slider from 225 to its maximum. The parameters, the value
            // label and the picture must ignore that move.
            Press(SliderOf(dlg, IDC_SLIDER1), Qt::Key_End);
            EXPECT_EQ(Read(dlg), Params{});
            EXPECT_EQ(dlg.m_value_label1.GetWindowText(), "0");
            EXPECT_EQ(Shown(), AsScreen(Reduced(input, {150, 112})));
        });
    }
}

// The drags run in the order listed and may name one slider twice. Fields of `want` that a row
// does not set keep their defaults, so a slider that was not moved is checked as well.
struct Sequence {
    const char* name;
    int mode;
    std::vector<std::pair<int, int>> drags; // slider id, position
    Params want;
    friend std::ostream& operator<<(std::ostream& os, const Sequence& c) { return os << c.name; }
};

class PreviewSequence : public ::testing::TestWithParam<Sequence> {};

// Each notification computes from the unchanged reduced copy with the latest values of all the
// mode's sliders; the caller reads those after OK.
TEST_P(PreviewSequence, ShowsTheLatestValuesOfEverySliderAndHandsThemBack) {
    const Sequence& s = GetParam();
    const cv::Mat input = Varied(640, 480);
    // Kept outside the dialog, this copy serves both as the base of the expected result and as the
    // proof that the drags left the dialog's source alone.
    const cv::Mat reduced = Reduced(input, {150, 112});
    ImgPreview dlg;
    dlg.SetMode(s.mode);
    dlg.m_input = input;
    Drive(dlg, [&] {
        for (const auto& [id, pos] : s.drags)
            DragTo(SliderOf(dlg, id), pos);
        EXPECT_EQ(Read(dlg), s.want);
        EXPECT_EQ(Shown(), AsScreen(Expected(s.mode, reduced, s.want)));
        // If a notification wrote its result into the source, the next one would start from a
        // picture already processed and the effects would pile up.
        EXPECT_TRUE(SameBytes(dlg.m_preview_src, reduced));
        platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
    });
    // The values are read again once the dialog has closed, because the caller gets them from the
    // object and not from the sliders.
    EXPECT_TRUE(dlg.m_accepted);
    EXPECT_EQ(Read(dlg), s.want);
}

// Positions turn into parameters by a rule of each mode. Distort, edge and contrast count in
// tenths, so 25 gives 2.5 and 1500 gives 150.0; resize takes the position as it is; brightness 100
// gives -125, and the earlier drag to 300 leaves no trace. Moving the third slider before the
// first shows that the order does not matter and that a later drag keeps the earlier value.
INSTANTIATE_TEST_SUITE_P(
    Drags, PreviewSequence,
    ::testing::Values(
        Sequence{"DistortThirdThenFirst",
                 ImgPreview::MODE_DISTORT,
                 {{IDC_SLIDER3, 25}, {IDC_SLIDER1, 40}},
                 {.real1 = 4.0, .real3 = 2.5}},
        Sequence{"DistortAllThree",
                 ImgPreview::MODE_DISTORT,
                 {{IDC_SLIDER1, 10}, {IDC_SLIDER2, 20}, {IDC_SLIDER3, 30}},
                 {.real1 = 1.0, .real2 = 2.0, .real3 = 3.0}},
        Sequence{"EdgeSecondThenFirst",
                 ImgPreview::MODE_EDGE,
                 {{IDC_SLIDER2, 1500}, {IDC_SLIDER1, 500}},
                 {.real1 = 50.0, .real2 = 150.0}},
        Sequence{"ResizeOnlyTheLabels",
                 ImgPreview::MODE_RESIZE,
                 {{IDC_SLIDER1, 640}, {IDC_SLIDER2, 480}},
                 {640, 480}},
        Sequence{"BrightnessLastPositionWins",
                 ImgPreview::MODE_BRIGHTNESS,
                 {{IDC_SLIDER1, 300}, {IDC_SLIDER1, 100}},
                 {-125}},
        Sequence{"ContrastHalf", ImgPreview::MODE_CONTRAST, {{IDC_SLIDER1, 5}}, {.real1 = 0.5}},
        Sequence{"RotateQuarter", ImgPreview::MODE_ROTATE, {{IDC_SLIDER1, 450}}, {.real1 = 90.0}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
