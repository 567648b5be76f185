// Each of the ten modes: its layout and start values, each slider at both ends, and a
// preview that fails.

#include "DialogFixture.h"

#include "res/resource.h"

#include <QAbstractScrollArea>

#include <array>
#include <string>
#include <vector>

using namespace dialog_test;

namespace {

// The numbers are raw slider positions, not parameter values: Contrast starts at position 10,
// which the dialog hands back as 1.0.
struct SliderStart {
    int min, max, pos;
    bool enabled;
};

// One slider moved to either end while the others stay at their start.
struct SliderEnds {
    // The tests compare all five fields at once, so the fields of the sliders that did not move
    // are listed too: Resize's width at its maximum is {2000, 10}, with the height still at 10.
    Params at_min, at_max;
    const char* label_min;
    const char* label_max;
};

// One row of the table drives a whole test run. The order inside `ends` counts: entry k belongs to
// the slider with id IDC_SLIDER1 + k, and it is checked against `sliders[k]` as well.
struct ModeCase {
    const char* name;
    int mode;
    std::array<const char*, 3> labels;
    std::array<SliderStart, 3> sliders;
    // Text as the dialog formats it: integer parameters appear as "128", real ones with six
    // decimals as "1.000000". An unused slider's label reads "0".
    std::array<const char*, 3> values; // the value labels once shown
    Params start;
    std::vector<SliderEnds> ends; // one for each slider the mode uses
    friend std::ostream& operator<<(std::ostream& os, const ModeCase& c) { return os << c.name; }
};

// What a slider the mode does not use looks like: greyed, but still with this range and with its
// thumb in the middle.
constexpr SliderStart kIdle{0, 450, 225, false};

const std::vector<ModeCase> kModes{
    {"Brightness",
     ImgPreview::MODE_BRIGHTNESS,
     {"Brightness", "Param2", "Param3"},
     {{{0, 450, 225, true}, kIdle, kIdle}},
     {"0", "0", "0"},
     {},
     {{{-225}, {225}, "-225", "225"}}},
    {"Contrast",
     ImgPreview::MODE_CONTRAST,
     {"Contrast", "Param2", "Param3"},
     {{{0, 100, 10, true}, kIdle, kIdle}},
     {"1.000000", "0", "0"},
     {.real1 = 1.0},
     {{{.real1 = 0.0}, {.real1 = 10.0}, "0.000000", "10.000000"}}},
    {"Threshold",
     ImgPreview::MODE_THRESHOLD,
     {"Threshold", "Param2", "Param3"},
     {{{0, 255, 128, true}, kIdle, kIdle}},
     {"128", "0", "0"},
     {128},
     {{{0}, {255}, "0", "255"}}},
    {"Rotate",
     ImgPreview::MODE_ROTATE,
     {"Angle", "Param2", "Param3"},
     {{{0, 720, 360, true}, kIdle, kIdle}},
     {"0.000000", "0", "0"},
     {},
     {{{.real1 = -360.0}, {.real1 = 360.0}, "-360.000000", "360.000000"}}},
    {"Resize",
     ImgPreview::MODE_RESIZE,
     {"Width (Pixel)", "Height (Pixel)", "Param3"},
     {{{10, 2000, 10, true}, {10, 2000, 10, true}, kIdle}},
     {"10", "10", "0"},
     {10, 10},
     {{{10, 10}, {2000, 10}, "10", "2000"}, {{10, 10}, {10, 2000}, "10", "2000"}}},
    {"Blur",
     ImgPreview::MODE_BLUR,
     {"Blur", "Param2", "Param3"},
     {{{1, 100, 1, true}, kIdle, kIdle}},
     {"1", "0", "0"},
     {1},
     {{{1}, {100}, "1", "100"}}},
    {"Noise",
     ImgPreview::MODE_NOISE,
     {"Noise", "Param2", "Param3"},
     {{{0, 5000, 0, true}, kIdle, kIdle}},
     {"0", "0", "0"},
     {},
     {{{0}, {5000}, "0", "5000"}}},
    {"Distort",
     ImgPreview::MODE_DISTORT,
     {"Coef1", "Coef2", "Coef3"},
     {{{0, 100, 0, true}, {0, 100, 0, true}, {0, 100, 0, true}}},
     {"0.000000", "0.000000", "0.000000"},
     {},
     {{{}, {.real1 = 10.0}, "0.000000", "10.000000"},
      {{}, {.real2 = 10.0}, "0.000000", "10.000000"},
      {{}, {.real3 = 10.0}, "0.000000", "10.000000"}}},
    {"Edge",
     ImgPreview::MODE_EDGE,
     {"Threshold1", "Threshold2", "Param3"},
     {{{0, 2000, 0, true}, {0, 2000, 0, true}, kIdle}},
     {"0.000000", "0.000000", "0"},
     {},
     {{{}, {.real1 = 200.0}, "0.000000", "200.000000"},
      {{}, {.real2 = 200.0}, "0.000000", "200.000000"}}},
    {"Straighten",
     ImgPreview::MODE_STRAIGHTEN,
     {"Angle", "Param2", "Param3"},
     {{{0, 900, 450, true}, kIdle, kIdle}},
     {"0.000000", "0", "0"},
     {},
     {{{.real1 = -45.0}, {.real1 = 45.0}, "-45.000000", "45.000000"}}},
};

// `k` counts from 0 and must be below 3, here and in the two lookups that follow.
const platform::StaticText& ParamLabel(const ImgPreview& d, int k) {
    const platform::StaticText* labels[] = {&d.m_param_label1, &d.m_param_label2,
                                            &d.m_param_label3};
    return *labels[k];
}

const platform::StaticText& ValueLabel(const ImgPreview& d, int k) {
    const platform::StaticText* labels[] = {&d.m_value_label1, &d.m_value_label2,
                                            &d.m_value_label3};
    return *labels[k];
}

const platform::Slider& SliderControl(const ImgPreview& d, int k) {
    const platform::Slider* sliders[] = {&d.m_slider1, &d.m_slider2, &d.m_slider3};
    return *sliders[k];
}

// The preview window against the mode's operation on the reduced copy; returns the expected
// picture. Noise is random: every changed pixel is white, and about as many as were asked for.
cv::Mat ExpectPreview(int mode, const cv::Mat& reduced, const Params& p) {
    // For Noise this is just the reduced copy, since random output cannot be predicted; the pixel
    // checks further down take over for that mode.
    const cv::Mat expected = Expected(mode, reduced, p);
    // The picture itself, without the grid that lies over Straighten's.
    platform::setWindowGrid(kPreviewWindow, false);
    // The grab has to happen between the two grid calls, or the grid lines would count as
    // differences in Straighten.
    const QImage shown = Shown();
    // Puts the grid back for Straighten and leaves it off for the other modes, so the window is as
    // the dialog had it when the next slider moves.
    platform::setWindowGrid(kPreviewWindow, mode == ImgPreview::MODE_STRAIGHTEN);
    if (mode != ImgPreview::MODE_NOISE) {
        EXPECT_EQ(shown, AsScreen(expected)) << "the preview differs from ImgProcessor";
        return expected;
    }
    // The starting picture holds no white, because Varied stays below 250, so each pixel that
    // noise turns white also counts as changed.
    const QImage before = AsScreen(reduced);
    EXPECT_EQ(shown.size(), before.size());
    int changed = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != before.pixel(x, y)) {
                ++changed;
                EXPECT_EQ(shown.pixel(x, y), qRgb(255, 255, 255));
            }
    // Several hits on one pixel change it once, so the count may fall short of the number asked
    // for but not exceed it. For 5000 hits spread evenly at random, about 4300 of the 16800 pixels
    // of a 150x112 copy change, and about 3700 of the 8000 of a 100x80 one, both well above the
    // lower bound of 2500. With 0 hits both bounds are 0, so nothing may change.
    EXPECT_LE(changed, p.int1);
    // Hits land on distinct pixels often enough on these sizes.
    EXPECT_GE(changed, p.int1 / 2);
    return expected;
}

// Holds no state of its own; each test builds a fresh dialog from the table row it is given.
class PreviewMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PreviewMode, OpensWithItsLayoutAndStartValuesAndOkHandsThemBack) {
    const ModeCase& c = GetParam();
    const cv::Mat input = Varied(640, 480);
    // The width sets the scale: 640 becomes 150, and 480 * 150 / 640 = 112.5 is expected to be cut
    // to 112.
    const cv::Mat reduced = Reduced(input, {150, 112});
    ImgPreview dlg;
    dlg.SetMode(c.mode);
    dlg.m_input = input;
    // Before the dialog runs, the fields are all zero, not the mode's start values; those are
    // expected once it is open.
    EXPECT_FALSE(dlg.m_accepted);
    EXPECT_EQ(Read(dlg), Params{});

    const int result = Drive(dlg, [&] {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("slider " + std::to_string(k + 1));
            const platform::Slider& slider = SliderControl(dlg, k);
            EXPECT_EQ(ParamLabel(dlg, k).GetWindowText(), c.labels[k]);
            EXPECT_EQ(slider.GetRangeMin(), c.sliders[k].min);
            EXPECT_EQ(slider.GetRangeMax(), c.sliders[k].max);
            EXPECT_EQ(slider.GetPos(), c.sliders[k].pos);
            EXPECT_EQ(slider.IsWindowEnabled(), c.sliders[k].enabled);
            EXPECT_TRUE(slider.GetSafeHwnd()->isVisible()) << "greyed, not hidden";
            EXPECT_EQ(ValueLabel(dlg, k).GetWindowText(), c.values[k]);
        }
        EXPECT_EQ(Read(dlg), c.start);
        EXPECT_FALSE(dlg.m_accepted);
        // The preview shows the start values at once, inside frame 1013.
        QWidget* picture = platform::GetWindowHandle(kPreviewWindow);
        // A failed ASSERT leaves the lambda, not the test. Drive then ends the dialog with -1, so
        // the result check below fails as well.
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(platform::GetParent(picture), dlg.GetDlgItem(IDC_PREVIEW_VIEW));
        EXPECT_TRUE(picture->isVisible());
        ExpectPreview(c.mode, reduced, c.start);
        EXPECT_TRUE(platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK"));
    });
    // OK closes the dialog with IDCANCEL too, so a caller has to look at m_accepted to learn
    // whether the values were confirmed. The check also shows that the button closed the dialog,
    // as Drive would have ended it with -1.
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_TRUE(dlg.m_accepted);
    EXPECT_EQ(Read(dlg), c.start);
}

// On a reduced and on a small, unreduced picture (whose preview shares the input's pixels),
// which the dialog must leave as it was.
TEST_P(PreviewMode, EachSliderAtBothEndsPreviewsTheOperationOnTheReducedCopy) {
    const ModeCase& c = GetParam();
    // The first picture is scaled down, the second is small enough to keep its size, so both ways
    // of making the preview source are covered.
    const std::pair<cv::Mat, cv::Size> inputs[] = {{Varied(640, 480), {150, 112}},
                                                   {Varied(100, 80), {100, 80}}};
    for (const auto& [input, size] : inputs) {
        SCOPED_TRACE("input " + std::to_string(input.cols) + "x" + std::to_string(input.rows));
        // A deep copy is needed here: assigning a cv::Mat shares its pixels, so a plain copy would
        // change along with the input and hide a stray write.
        const cv::Mat original = input.clone();
        const cv::Mat reduced = Reduced(input, size);
        ImgPreview dlg;
        dlg.SetMode(c.mode);
        dlg.m_input = input;
        Drive(dlg, [&] {
            // The expected pictures below are all computed from `reduced`, so there is no point in
            // going on if the dialog works on something else.
            ASSERT_TRUE(SameBytes(dlg.m_preview_src, reduced));
            for (size_t k = 0; k < c.ends.size(); ++k) {
                // Relies on the three slider ids being consecutive numbers.
                QSlider* slider = SliderOf(dlg, IDC_SLIDER1 + int(k));
                // The maximum comes first so that both keys really move the thumb. Blur, for
                // example, starts at its minimum of 1, where Home pressed first would change
                // nothing and so test nothing.
                for (const bool at_max : {true, false}) {
                    SCOPED_TRACE("slider " + std::to_string(k + 1) +
                                 (at_max ? " at max" : " at min"));
                    Press(slider, at_max ? Qt::Key_End : Qt::Key_Home);
                    const SliderEnds& end = c.ends[k];
                    const Params& want = at_max ? end.at_max : end.at_min;
                    EXPECT_EQ(slider->value(), at_max ? c.sliders[k].max : c.sliders[k].min);
                    EXPECT_EQ(Read(dlg), want);
                    EXPECT_EQ(ValueLabel(dlg, int(k)).GetWindowText(),
                              at_max ? end.label_max : end.label_min);
                    const cv::Mat expected = ExpectPreview(c.mode, reduced, want);
                    // Sliders 2 and 3 leave their result in m_preview_dst.
                    if (k > 0) {
                        const bool shows = c.mode != ImgPreview::MODE_RESIZE;
                        EXPECT_TRUE(SameBytes(dlg.m_preview_dst, shows ? expected : reduced));
                    }
                }
                DragTo(slider, c.sliders[k].pos); // back to the start for the next slider
            }
        });
        EXPECT_TRUE(SameBytes(input, original)) << "the dialog wrote into its input";
    }
}

// The row's name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, PreviewMode, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// `command` is the word that opens the error text, which can differ from the mode's name: Rotate
// reports "Rotation".
struct FailureCase {
    const char* name;
    int mode;
    int type; // -1: an empty input
    int cols, rows;
    const char* command;
    friend std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }
};

class PreviewFailure : public ::testing::TestWithParam<FailureCase> {};

// Inputs the editor never passes, on which every step of the preview fails: one box per run,
// the sliders keep working and the caller still reads what they show.
TEST_P(PreviewFailure, ShowsOneErrorsBoxPerRunAndTheFieldsFollowTheSliders) {
    const FailureCase& f = GetParam();
    // Borrows the slider labels and end values from the mode table, using the mode's number as the
    // index.
    const ModeCase& c = kModes[f.mode];
    const cv::Mat input = f.type < 0 ? cv::Mat() : Varied(f.cols, f.rows, f.type);
    const cv::Mat original = input.clone();
    // The second run uses a new dialog on the same input, so a failure that was reported once must
    // be reported again.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ImgPreview dlg;
        dlg.SetMode(f.mode);
        dlg.m_input = input;
        Boxes boxes;
        const int result = Drive(
            dlg,
            [&] {
                // Drive holds the body back while message boxes appear, so the box raised during
                // opening is already recorded here.
                EXPECT_EQ(boxes.size(), 1u) << "the failure shows when the dialog opens";
                QWidget* picture = platform::GetWindowHandle(kPreviewWindow);
                // The window is found by its name, so one left from another run could turn up; it
                // may exist but must not be visible.
                EXPECT_TRUE(!picture || !picture->isVisible()) << "a picture of an earlier run";
                for (size_t k = 0; k < c.ends.size(); ++k) {
                    SCOPED_TRACE("slider " + std::to_string(k + 1));
                    QSlider* slider = SliderOf(dlg, IDC_SLIDER1 + int(k));
                    Press(slider, Qt::Key_End);
                    EXPECT_EQ(ValueLabel(dlg, int(k)).GetWindowText(), c.ends[k].label_max);
                    // Ending on Home leaves the slider at its minimum. For modes with several
                    // sliders the table's start equals the minimum, which is why the last slider's
                    // `at_min` describes the state of them all.
                    Press(slider, Qt::Key_Home);
                    EXPECT_EQ(ValueLabel(dlg, int(k)).GetWindowText(), c.ends[k].label_min);
                }
                // Every slider is back at its minimum: the last one's "at min" holds them all.
                EXPECT_EQ(Read(dlg), c.ends.back().at_min);
                platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
            },
            boxes);
        // Still one box after all the slider moves: later failures in the same run must stay
        // silent. The ASSERT also protects the indexing of boxes[0] below.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.captions[0], "Errors");
        const std::string prefix = std::string(f.command) + " preview failed: ";
        // rfind with position 0 can match at the very beginning only, which makes it a "starts
        // with" test.
        EXPECT_EQ(boxes.texts[0].rfind(prefix, 0), 0u) << boxes.texts[0];
        EXPECT_GT(boxes.texts[0].size(), prefix.size() + 2) << "no reason given";
        EXPECT_EQ(result, platform::IDCANCEL);
        EXPECT_TRUE(dlg.m_accepted);
        EXPECT_TRUE(SameBytes(input, original));
    }
}

// The inputs vary in depth, channel count and size, and one is empty. The 100x80 picture needs no
// reducing, so it covers a failure without that step.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PreviewFailure,
    ::testing::Values(
        FailureCase{"SixteenBitBrightness", ImgPreview::MODE_BRIGHTNESS, CV_16UC3, 640, 480,
                    "Brightness"},
        FailureCase{"TwoChannelRotate", ImgPreview::MODE_ROTATE, CV_8UC2, 640, 480, "Rotation"},
        FailureCase{"SixteenBitUnreducedDistort", ImgPreview::MODE_DISTORT, CV_16UC1, 100, 80,
                    "Distort"},
        FailureCase{"EmptyThreshold", ImgPreview::MODE_THRESHOLD, -1, 0, 0, "Threshold"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Straighten's preview lies under a grid, Page Up and Page Down move its angle by a fifth of
// the range, and a line drawn along a tilted edge sets the angle that levels it.
TEST(StraightenPreview, GridPagesAndALineDrawnLevelsIt) {
    const cv::Mat input = Varied(300, 200);
    ImgPreview dlg;
    dlg.SetMode(ImgPreview::MODE_STRAIGHTEN);
    dlg.m_input = input;
    Drive(dlg, [&] {
        QSlider* slider = SliderOf(dlg, IDC_SLIDER1);
        EXPECT_EQ(dlg.GetSafeHwnd()->focusWidget(), slider) << "the slider has the focus";
        // Taken while the grid is on, to compare with a grab after switching it off; the grid is
        // then turned on again for the rest of the test.
        const QImage with_grid = Shown();
        platform::setWindowGrid(kPreviewWindow, false);
        EXPECT_NE(Shown(), with_grid) << "a grid over the preview";
        platform::setWindowGrid(kPreviewWindow, true);

        Press(slider, Qt::Key_PageUp);
        // A page is 900 / 5 = 180 positions, so 450 becomes 630 and the angle (630 - 450) / 10 =
        // 18.0. Two pages down lead through 450 to 270, which is -18.0.
        EXPECT_EQ(slider->value(), 450 + 180);
        EXPECT_DOUBLE_EQ(dlg.m_real_param1, 18.0);
        Press(slider, Qt::Key_PageDown);
        Press(slider, Qt::Key_PageDown);
        EXPECT_DOUBLE_EQ(dlg.m_real_param1, -18.0);

        // A line that falls 10 pixels over 100 to the right: levelled by atan(0.1) more.
        QWidget* view =
            qobject_cast<QAbstractScrollArea*>(platform::GetWindowHandle(kPreviewWindow))
                ->viewport();
        // The events go to the viewport, as that is the widget that receives the mouse in a scroll
        // area. The drag runs from (10, 20) to (110, 30), 100 across and 10 down.
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 20));
        QTest::mouseMove(view, QPoint(60, 25));
        QTest::mouseMove(view, QPoint(110, 30));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(110, 30));
        // The slider moves in tenths of a degree, so 5.71 becomes 5.7, and the tight tolerance
        // would reject the unrounded angle. The line's angle is added to the one already set:
        // -18.0 + 5.7 = -12.3.
        EXPECT_NEAR(dlg.m_real_param1, -18.0 + 5.7, 1e-9) << "atan(0.1) is 5.71 degrees";
        EXPECT_EQ(dlg.m_value_label1.GetWindowText(), "-12.300000");
    });
}

// Sharpen's radius is in picture pixels: the preview blurs the reduced copy by the radius
// scaled as the copy is, and OK still hands back the radius chosen.
TEST(SharpenPreview, ScalesItsRadiusAsTheCopyIsReduced) {
    struct Case {
        cv::Size input, reduced;
        double scale;
    };
    // The side that hits its limit first sets the scale: the width for 640x480, the height for
    // 300x600. A radius of 100 then becomes 23.4375, 20 and 100 in the three cases.
    const Case cases[] = {{{640, 480}, {150, 112}, 150.0 / 640},
                          {{300, 600}, {60, 120}, 120.0 / 600},
                          {{100, 80}, {100, 80}, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input.width) + "x" + std::to_string(c.input.height));
        const cv::Mat input = Varied(c.input.width, c.input.height);
        const cv::Mat reduced = Reduced(input, c.reduced);
        ImgPreview dlg;
        dlg.SetMode(ImgPreview::MODE_SHARPEN);
        dlg.m_input = input;
        Drive(dlg, [&] {
            Press(SliderOf(dlg, IDC_SLIDER2), Qt::Key_End);
            // In this mode the second slider feeds the first real parameter, so slider and field
            // numbers do not line up.
            EXPECT_DOUBLE_EQ(dlg.m_real_param1, 100.0);
            cv::Mat expected;
            // Only the radius is scaled; the leading 100 and the final 0 are the values expected
            // from the two sliders the test leaves alone.
            ImgProcessor().SharpenImage(reduced, expected, 100, 100.0 * c.scale, 0);
            EXPECT_EQ(Shown(), AsScreen(expected));
            EXPECT_TRUE(platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK"));
        });
        // The scaled radius must stay inside the preview. If it leaked into the field, the 640x480
        // case would hand back 23.4375 and the full picture would be sharpened with too small a
        // radius.
        EXPECT_DOUBLE_EQ(Read(dlg).real1, 100.0) << "the full image takes the radius chosen";
    }
}
