/*
 * Drives the real dialog through its menu commands and compares what comes out with results worked
 * out separately. A table of edits gives the expected pixels and follow-up steps for each command.
 * Further tests cover File > New, colour conversions that meet a one-channel picture, and whether
 * a command writes into a picture that something else still holds. The test bodies run inside the
 * dialog's modal loop through Drive, and Choose both triggers a command and lets its postponed
 * work finish, so expectations can follow directly. Handlers for modal windows have to be queued
 * before the command that opens the window.
 */
#include "EditorFixture.h"

#include <QApplication>
#include <QSlider>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <utility>

using namespace editor_test;

namespace {

// The dialog's four mode flags as one comparable value. ModesOf and the constants below fill it by
// position, so a change in the order of the fields has to be made in all of them.
struct Modes {
    bool bgr, gray, hsv, ycrcb;
    bool operator==(const Modes&) const = default;
};

Modes ModesOf(const CTarvioDlg& d) {
    return {d.m_mode_bgr, d.m_mode_gray, d.m_mode_hsv, d.m_mode_ycrcb};
}

constexpr Modes kBgr{true, false, false, false};
constexpr Modes kGray{false, true, false, false};
constexpr Modes kHsv{false, false, true, false};
constexpr Modes kYcrcb{false, false, false, true};

// Oracles: OpenCV's own calls and plain loops, never the ImgProcessor call under test.
cv::Mat Unchanged(const cv::Mat& m) {
    return m.clone();
}

// The code is captured by value because the returned function is stored in the test table and runs
// long after this call has ended.
std::function<cv::Mat(const cv::Mat&)> Converted(int code) {
    return [code](const cv::Mat& m) {
        cv::Mat out;
        cv::cvtColor(m, out, code);
        return out;
    };
}

// Works on 8-bit samples of any channel count, as the inner loop runs over cols * channels. In HSV
// the hue is inverted against 255 like the other samples: hue 10 becomes 245, although OpenCV's
// own 8-bit hues end at 179.
cv::Mat Inverted(const cv::Mat& m) {
    cv::Mat out = m.clone();
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols * out.channels(); ++x)
            out.ptr<uchar>(y)[x] = uchar(255 - out.ptr<uchar>(y)[x]);
    return out;
}

// equalizeHist accepts only 8-bit pictures with one channel, so a case that uses this must first
// prepare gray mode.
cv::Mat Equalized(const cv::Mat& m) {
    cv::Mat out;
    cv::equalizeHist(m, out);
    return out;
}

// Each channel from its (N/1000)-th smallest to its (N/1000)-th largest sample onto 0..255.
cv::Mat Stretched(const cv::Mat& m) {
    // Starting from a copy means that a channel the loop below skips comes out unchanged.
    cv::Mat out = m.clone();
    const int cn = m.channels();
    for (int c = 0; c < cn; ++c) {
        std::vector<int> samples;
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x)
                samples.push_back(m.ptr<uchar>(y)[x * cn + c]);
        std::sort(samples.begin(), samples.end());
        // The 41x30 photo has 1230 samples per channel and 1230 / 1000 is 1, so low is samples[1]
        // and high is samples[1228]: one extreme sample is passed over at either end. Below 1000
        // samples the plain minimum and maximum are used.
        const double low = samples[samples.size() / 1000];
        const double high = samples[samples.size() - 1 - samples.size() / 1000];
        // The high > low test keeps a flat channel from dividing by zero; such a channel stays as
        // it was.
        for (int y = 0; y < m.rows && high > low; ++y)
            for (int x = 0; x < m.cols; ++x) {
                uchar& v = out.ptr<uchar>(y)[x * cn + c];
                // With low 10 and high 210, a sample of 60 gives 63.75 and becomes 64, while 5
                // gives -6.375, rounds to -6 and is clamped to 0. The clamp must come before the
                // cast, or samples outside low..high would wrap round.
                v = uchar(std::clamp(std::nearbyint((v - low) * 255 / (high - low)), 0.0, 255.0));
            }
    }
    return out;
}

// About the centre in whole pixels, on the picture's own canvas.
std::function<cv::Mat(const cv::Mat&)> Turned(double angle) {
    return [angle](const cv::Mat& m) {
        // The integer division is part of the expected result. For 41x30 the centre is (20, 15),
        // so a half turn takes column x to 40 - x and row y to 30 - y. Output row 0 then falls on
        // source row 30, just outside the picture, and is filled with the border's black.
        const cv::Mat turn =
            cv::getRotationMatrix2D(cv::Point2f(m.cols / 2, m.rows / 2), angle, 1.0);
        cv::Mat out;
        cv::warpAffine(m, out, turn, m.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        return out;
    };
}

// The whole picture turned: width and height swap.
std::function<cv::Mat(const cv::Mat&)> Rotated(int code) {
    // A quarter turn moves whole pixels without interpolation, so 41x30 becomes 30x41 with no
    // border to fill.
    return [code](const cv::Mat& m) {
        cv::Mat out;
        cv::rotate(m, out, code);
        return out;
    };
}

// For cv::flip, code 1 mirrors left to right and code 0 turns the picture upside down.
std::function<cv::Mat(const cv::Mat&)> Flipped(int code) {
    return [code](const cv::Mat& m) {
        cv::Mat out;
        cv::flip(m, out, code);
        return out;
    };
}

} // namespace

// One row of the table: how to reach the starting state, which command to run, and which effects
// must or must not follow.
struct EditCase {
    const char* name;
    std::vector<int> prepare; // commands that reach the starting mode
    int command;
    // The result worked out without ImgProcessor, from the picture before the command.
    std::function<cv::Mat(const cv::Mat&)> expected;
    // Whether the command shows the picture again, refreshes the menu and redraws the plots. False
    // is checked as strictly as true: the step must then not have happened.
    bool show, menu, histogram;
    Modes modes_after;
    // Compared to the letter with the line added to the history list.
    const char* history;
    // GoogleTest prints a parameter through this operator, so a failure shows the case's name
    // instead of raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const EditCase& c) { return os << c.name; }
};

class EditorDirectEdit : public ::testing::TestWithParam<EditCase> {};

// Plants markers that a follow-up step would overwrite, runs the command once, then reads from the
// markers which steps took place.
TEST_P(EditorDirectEdit, RunsExactlyItsFollowUpSteps) {
    const EditCase& c = GetParam();
    Pictures pictures;
    // The sides differ, so a quarter turn that kept the old canvas would fail the size check.
    const std::string path = pictures.Write("photo.png", Varied(41, 30));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        // Both views have to be open before the command: the plots and the history lines are read
        // below, and nothing is logged while the history is off.
        Choose(dlg, ID_VIEW_HISTOGRAM);
        Choose(dlg, ID_VIEW_HISTORY);
        for (const int command : c.prepare)
            Choose(dlg, command);
        // A deep copy, because the expected result is computed from it after the command has run;
        // a shared header would show whatever the command wrote in place.
        const cv::Mat before = dlg.m_image.clone();
        const std::vector<std::string> lines_before = HistoryLines(dlg);

        // Markers that only the step itself replaces.
        const cv::Mat marker(3, 3, CV_8UC3, cv::Scalar(1, 2, 3));
        // The assignment shares the marker's buffer, so an unchanged data pointer later proves
        // that m_display was not replaced.
        dlg.m_display = marker;
        // Save is grayed behind the editor's back. Only a menu refresh enables it again, which is
        // how the test tells whether one happened.
        dlg.GetMenu()->EnableMenuItem(ID_FILE_SAVE, platform::MF_GRAYED);
        // The buffer's address reveals plots that were replaced, and the grabbed window reveals a
        // repaint.
        const void* plots_before = dlg.m_hist_images[0].data;
        const QImage histogram_before = Shown(kHistogramWindow);

        Choose(dlg, c.command);

        const cv::Mat expected = c.expected(before);
        // cv::norm throws when sizes or types differ, so both are asserted first. A failed ASSERT
        // returns from this lambda only, and Drive then ends the dialog.
        ASSERT_EQ(dlg.m_image.size(), expected.size());
        ASSERT_EQ(dlg.m_image.type(), expected.type());
        // NORM_INF is the largest difference of any sample, so 0 means that the pictures are
        // identical.
        EXPECT_EQ(cv::norm(dlg.m_image, expected, cv::NORM_INF), 0) << "the pixels";

        if (c.show) {
            const cv::Mat fitted = Fitted(expected);
            EXPECT_EQ(cv::norm(dlg.m_display, fitted, cv::NORM_INF), 0);
            EXPECT_EQ(Shown(kImageWindow), AsScreen(fitted));
        } else {
            EXPECT_EQ(dlg.m_display.data, marker.data) << "not shown again";
        }
        EXPECT_EQ(ModesOf(dlg), c.modes_after);
        EXPECT_EQ(dlg.GetMenu()->IsItemEnabled(ID_FILE_SAVE), c.menu) << "menu refreshed";
        if (c.histogram) {
            // The expected plot is drawn by ImgProcessor itself, so this checks that the dialog
            // plotted the new picture, not how a plot is drawn. Only the first of the three plots
            // is compared.
            std::vector<cv::Mat> plots{dlg.m_blank_hist, cv::Mat(), cv::Mat()};
            ImgProcessor().DrawHistogram(expected, plots);
            EXPECT_EQ(cv::norm(dlg.m_hist_images[0], plots[0], cv::NORM_INF), 0);
            EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plots[0]));
        } else {
            EXPECT_EQ(dlg.m_hist_images[0].data, plots_before) << "plots not redrawn";
            EXPECT_EQ(Shown(kHistogramWindow), histogram_before);
        }
        std::vector<std::string> lines = HistoryLines(dlg);
        ASSERT_EQ(lines.size(), lines_before.size() + 1);
        // The new line may stand anywhere in the list. Taking it out must leave the earlier lines,
        // in their earlier order.
        const auto added = std::find(lines.begin(), lines.end(), std::string(c.history));
        ASSERT_NE(added, lines.end()) << c.history;
        lines.erase(added);
        EXPECT_EQ(lines, lines_before);
    });
}

// The three booleans are show, menu and histogram, in that order. Mode commands refresh the menu
// and the other edits do not; rotations and flips also leave the plots as drawn. RGB on a picture
// already in that mode is the one row that expects no new display.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorDirectEdit,
    ::testing::Values(
        EditCase{"Grayscale",
                 {},
                 ID_MODE_GRAYSCALE,
                 Converted(cv::COLOR_BGR2GRAY),
                 true,
                 true,
                 true,
                 kGray,
                 "Graysacle Image"},
        EditCase{"GrayscaleOnGray",
                 {ID_MODE_GRAYSCALE},
                 ID_MODE_GRAYSCALE,
                 Unchanged,
                 true,
                 true,
                 true,
                 kGray,
                 "Graysacle Image"},
        EditCase{"Hsv",
                 {},
                 ID_MODE_HSV,
                 Converted(cv::COLOR_BGR2HSV),
                 true,
                 true,
                 true,
                 kHsv,
                 "HSV Image"},
        EditCase{"Ycrcb",
                 {},
                 ID_MODE_YCRCB,
                 Converted(cv::COLOR_BGR2YCrCb),
                 true,
                 true,
                 true,
                 kYcrcb,
                 "YCrCb Image"},
        EditCase{"RgbFromHsv",
                 {ID_MODE_HSV},
                 ID_MODE_RGB,
                 Converted(cv::COLOR_HSV2BGR),
                 true,
                 true,
                 true,
                 kBgr,
                 "RGB Image"},
        EditCase{"RgbFromYcrcb",
                 {ID_MODE_YCRCB},
                 ID_MODE_RGB,
                 Converted(cv::COLOR_YCrCb2BGR),
                 true,
                 true,
                 true,
                 kBgr,
                 "RGB Image"},
        EditCase{"RgbOnRgbConvertsNothing",
                 {},
                 ID_MODE_RGB,
                 Unchanged,
                 false,
                 true,
                 true,
                 kBgr,
                 "RGB Image"},
        EditCase{"Invert", {}, ID_ADJUST_INVERT, Inverted, true, false, true, kBgr, "Invert Image"},
        EditCase{"InvertInHsv",
                 {ID_MODE_HSV},
                 ID_ADJUST_INVERT,
                 Inverted,
                 true,
                 false,
                 true,
                 kHsv,
                 "Invert Image"},
        EditCase{"Equalize",
                 {ID_MODE_GRAYSCALE},
                 ID_ADJUST_EQUALIZE,
                 [](const cv::Mat& m) { return Equalized(m); },
                 true,
                 false,
                 true,
                 kGray,
                 "Histogram Equalization"},
        EditCase{"AutoLevels",
                 {},
                 ID_ADJUST_AUTO_LEVELS,
                 Stretched,
                 true,
                 false,
                 true,
                 kBgr,
                 "Auto Levels"},
        EditCase{"AutoLevelsOnGray",
                 {ID_MODE_GRAYSCALE},
                 ID_ADJUST_AUTO_LEVELS,
                 Stretched,
                 true,
                 false,
                 true,
                 kGray,
                 "Auto Levels"},
        EditCase{"Rotate180",
                 {},
                 ID_ROTATE_180,
                 Turned(180.0),
                 true,
                 false,
                 false,
                 kBgr,
                 "Rotate Image 180"},
        EditCase{"Rotate90Cw",
                 {},
                 ID_ROTATE_90CW,
                 Rotated(cv::ROTATE_90_CLOCKWISE),
                 true,
                 false,
                 false,
                 kBgr,
                 "Rotate Image 90CW"},
        EditCase{"Rotate90Ccw",
                 {ID_MODE_GRAYSCALE},
                 ID_ROTATE_90CCW,
                 Rotated(cv::ROTATE_90_COUNTERCLOCKWISE),
                 true,
                 false,
                 false,
                 kGray,
                 "Rotate Image 90 CCW"},
        EditCase{"FlipHorizontal",
                 {},
                 ID_IMAGE_FLIP_HORIZONTAL,
                 Flipped(1),
                 true,
                 false,
                 false,
                 kBgr,
                 "Flip Image Horizontal"},
        EditCase{"FlipVerticalInGray",
                 {ID_MODE_GRAYSCALE},
                 ID_IMAGE_FLIP_VERTICAL,
                 Flipped(0),
                 true,
                 false,
                 false,
                 kGray,
                 "Flip Image Vertical"},
        EditCase{"AutoWhiteBalance",
                 {},
                 ID_ADJUST_AUTO_WHITE_BALANCE,
                 [](const cv::Mat& m) {
                     // This expected result comes from ImgProcessor, on an instance of its own.
                     // The row therefore checks that the command applies the estimate made from
                     // the same picture, not the arithmetic of the balance.
                     cv::Mat dst;
                     ImgProcessor ip;
                     ip.BalanceWhite(m, dst, ip.EstimateWhiteBalance(m));
                     return dst;
                 },
                 true,
                 false,
                 true,
                 kBgr,
                 "Auto White Balance"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditorDirectEdit, NothingIsLoggedWhileTheHistoryIsOff) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(20, 12));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        // The order matters: HSV and YCrCb each go back through RGB before the next conversion,
        // and Grayscale comes just before Equalize, which needs a one-channel picture.
        for (const int id :
             {ID_MODE_HSV, ID_MODE_RGB, ID_MODE_YCRCB, ID_MODE_RGB, ID_ADJUST_INVERT, ID_ROTATE_180,
              ID_ROTATE_90CW, ID_ROTATE_90CCW, ID_IMAGE_FLIP_HORIZONTAL, ID_IMAGE_FLIP_VERTICAL,
              ID_MODE_GRAYSCALE, ID_ADJUST_EQUALIZE})
            Choose(dlg, id);
        EXPECT_TRUE(HistoryLines(dlg).empty());
    });
}

// A starting mode for File > New and the commands that must remain enabled after it.
struct NewCase {
    const char* name;
    std::vector<int> prepare;
    // Must be in menu order, since it is placed between the File and Help commands and compared as
    // an ordered list with what EnabledCommands finds.
    std::vector<int> still_enabled; // besides Open, New, Exit, Help and Author
    friend std::ostream& operator<<(std::ostream& os, const NewCase& c) { return os << c.name; }
};

class EditorNew : public ::testing::TestWithParam<NewCase> {};

TEST_P(EditorNew, ShowsTheBlankPictureAndKeepsTheModeCommandsOfItsFlags) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(30, 20));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_VIEW_HISTOGRAM);
        Choose(dlg, ID_VIEW_HISTORY);
        Choose(dlg, ID_VIEW_INFO);
        for (const int id : GetParam().prepare)
            Choose(dlg, id);
        const Snapshot before = Take(dlg);
        // Holding a second header keeps the buffer alive, so an equal address afterwards means the
        // same buffer and not a new one that happens to reuse the memory.
        const cv::Mat image = dlg.m_image;

        // The answer is queued only if the question will be asked; otherwise it would be left
        // waiting for some later window.
        if (dlg.IsModified())
            AnswerUnsaved("Discard");
        Choose(dlg, ID_FILE_NEW);

        EXPECT_FALSE(dlg.m_loaded);
        EXPECT_EQ(Shown(kImageWindow), AsScreen(dlg.m_blank_image));
        EXPECT_EQ(Shown(kHistogramWindow), before.histogram_window) << "the last plot stays";
        EXPECT_EQ(dlg.m_image.data, image.data) << "the image is kept";
        EXPECT_FALSE(SaveButtonEnabled(dlg));
        std::vector<int> expected{ID_FILE_OPEN, ID_FILE_NEW, ID_FILE_APPLY_OTHERS, ID_FILE_EXIT};
        expected.insert(expected.end(), GetParam().still_enabled.begin(),
                        GetParam().still_enabled.end());
        expected.insert(expected.end(), {ID_HELP_HELP, ID_HELP_AUTHOR});
        EXPECT_EQ(EnabledCommands(dlg), expected);

        Snapshot after = Take(dlg);
        EXPECT_EQ(after.history.size(), before.history.size() + 1);
        EXPECT_NE(std::find(after.history.begin(), after.history.end(), "New Image"),
                  after.history.end());
        // Everything else is as it was.
        EXPECT_EQ(after.flags[1], before.flags[1]);
        // flags[0] is m_loaded, which New clears, so the comparison starts at 1 and covers the
        // four modes and the three view switches.
        EXPECT_EQ(std::vector<bool>(after.flags.begin() + 1, after.flags.end()),
                  std::vector<bool>(before.flags.begin() + 1, before.flags.end()));
        EXPECT_EQ(after.checked, before.checked);
        EXPECT_EQ(after.labels, before.labels);
        EXPECT_EQ(after.hist_channel, before.hist_channel);
        EXPECT_EQ(after.path, before.path);
    });
}

// In gray mode only Equalize stays beside the fixed commands, and in HSV and YCrCb mode nothing
// does, not even the way back to RGB.
INSTANTIATE_TEST_SUITE_P(
    FromEachMode, EditorNew,
    ::testing::Values(
        NewCase{"BlueGreenRed", {}, {ID_MODE_GRAYSCALE, ID_MODE_HSV, ID_MODE_YCRCB, ID_MODE_RGB}},
        NewCase{"Gray", {ID_MODE_GRAYSCALE}, {ID_ADJUST_EQUALIZE}},
        NewCase{"Hsv", {ID_MODE_HSV}, {}}, NewCase{"Ycrcb", {ID_MODE_YCRCB}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// New clears m_loaded but keeps m_image, so a mode command that is still enabled converts the
// earlier picture and shows it again.
TEST(EditorNew, ModeCommandStillOfferedWorksOnTheImageFromBefore) {
    Pictures pictures;
    const cv::Mat image = Varied(30, 20);
    // PNG is lossless, so the opened picture equals `image` and results computed from `image` can
    // be compared exactly.
    const std::string path = pictures.Write("photo.png", image);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_FILE_NEW);
        Choose(dlg, ID_MODE_GRAYSCALE);
        EXPECT_FALSE(dlg.m_loaded);
        EXPECT_TRUE(dlg.m_mode_gray);
        // Applied works on a copy, so `image` stays in colour although ConvertToGray gets the same
        // Mat as source and target.
        const cv::Mat gray =
            Applied(image, [](ImgProcessor& p, cv::Mat& m) { p.ConvertToGray(m, m); });
        EXPECT_EQ(cv::norm(dlg.m_image, gray, cv::NORM_INF), 0);
        EXPECT_EQ(Shown(kImageWindow), AsScreen(gray));
        // Now only Equalize is left, and it works on the same image.
        Choose(dlg, ID_ADJUST_EQUALIZE);
        EXPECT_EQ(Shown(kImageWindow), AsScreen(Applied(gray, [](ImgProcessor& p, cv::Mat& m) {
                      p.EqualizeImage(m, m);
                  })));
    });
}

struct MismatchCase {
    const char* name;
    Modes flags; // what the flags still say about a one-channel image
    int command;
    // Opens the text of the box, as in "HSV Color needs a colour picture; this one is gray."; the
    // box's caption is checked by OneErrorsBox.
    const char* caption_word;
    friend std::ostream& operator<<(std::ostream& os, const MismatchCase& c) {
        return os << c.name;
    }
};

class EditorModeMismatch : public ::testing::TestWithParam<MismatchCase> {};

// Threshold and Edge Detection leave one channel under three-channel flags.
TEST_P(EditorModeMismatch, OneErrorsBoxAndTheEditorIsAsBefore) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(30, 20));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_VIEW_HISTOGRAM);
        Choose(dlg, ID_VIEW_HISTORY);
        cv::Mat one_channel;
        cv::cvtColor(dlg.m_image, one_channel, cv::COLOR_BGR2GRAY);
        // The mismatch is set up by hand, without going through a settings window. The buffer is
        // shared with one_channel, so the address check further down shows whether the failed
        // command replaced the picture.
        dlg.m_image = one_channel;
        const Modes f = GetParam().flags;
        dlg.m_mode_bgr = f.bgr;
        dlg.m_mode_gray = f.gray;
        dlg.m_mode_hsv = f.hsv;
        dlg.m_mode_ycrcb = f.ycrcb;
        // Brings the menu in line with the flags just set. It has to come before the snapshot,
        // whose list of enabled commands would otherwise describe the earlier flags.
        dlg.RefreshMenu();
        const Snapshot before = Take(dlg);

        const ModalCloser box = OneErrorsBox([&] { Choose(dlg, GetParam().command); });
        EXPECT_FALSE(box.busy_cursor) << "the wait cursor is gone before the box";
        EXPECT_EQ(box.text.toStdString(), std::string(GetParam().caption_word) +
                                              " needs a colour picture; this one is gray.");
        // The snapshot includes the history and a digest of the buffers, so the failed command may
        // neither log a line nor write into a picture it then keeps.
        EXPECT_EQ(Take(dlg), before);
        EXPECT_EQ(dlg.m_image.data, one_channel.data);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);

        // The editor goes on: a command that does fit the image still works.
        Choose(dlg, ID_ADJUST_INVERT);
        EXPECT_EQ(dlg.m_image.channels(), 1);
    });
}

// The rows pair three-channel flags with a conversion that reads three channels, while m_image
// holds only one.
INSTANTIATE_TEST_SUITE_P(
    AfterOneChannelResult, EditorModeMismatch,
    ::testing::Values(MismatchCase{"HsvInBgrMode", kBgr, ID_MODE_HSV, "HSV Color"},
                      MismatchCase{"YcrcbInBgrMode", kBgr, ID_MODE_YCRCB, "YCrCb Color"},
                      MismatchCase{"RgbInHsvMode", kHsv, ID_MODE_RGB, "RGB Color"},
                      MismatchCase{"RgbInYcrcbMode", kYcrcb, ID_MODE_RGB, "RGB Color"}),
    [](const auto& info) { return std::string(info.param.name); });

struct HeldCase {
    const char* name;
    int command;
    friend std::ostream& operator<<(std::ostream& os, const HeldCase& c) { return os << c.name; }
};

class EditorHeldImage : public ::testing::TestWithParam<HeldCase> {};

// The image a command replaces may still be shared, as a step to go back to: no command writes
// into it, whatever its settings. Tried on colour in every colour mode and on gray, wherever the
// menu offers the command, with every slider at its left and at its right end.
TEST_P(EditorHeldImage, IsNeverWrittenInto) {
    const int command = GetParam().command;
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(64, 48));
    // Each picture as the command that makes it from the opened photo, if any.
    const std::vector<std::pair<const char*, int>> starts{{"blue-green-red", 0},
                                                          {"HSV", ID_MODE_HSV},
                                                          {"YCrCb", ID_MODE_YCRCB},
                                                          {"gray", ID_MODE_GRAYSCALE}};
    int runs = 0;
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        for (const auto& [picture, make] : starts) {
            // Starts as true so that the left-end pass is always tried. After that it tells
            // whether the command's window had sliders; without them the right-end pass would only
            // repeat the first.
            bool has_sliders = true;
            for (const bool right_end : {false, true}) {
                if (!has_sliders)
                    break;
                SCOPED_TRACE(std::string(picture) +
                             (right_end ? ", at the right" : ", at the left"));
                // The picture is opened afresh for every pass, so the result of the pass before is
                // not the input of the next.
                OpenFile(dlg, path);
                if (!dlg.m_show_histogram)
                    Choose(dlg, ID_VIEW_HISTOGRAM); // so that the plots are drawn too
                if (make)
                    Choose(dlg, make);
                if (!dlg.GetMenu()->IsItemEnabled(command))
                    break;
                // `held` shares the buffer as an undo step would, and `kept` is an independent
                // copy to compare with. OpenCV reuses a target whose size and type already fit, so
                // an operation run in place on m_image would change `held` as well.
                const cv::Mat held = dlg.m_image;
                const cv::Mat kept = held.clone();
                // Cleared before the command, because only the handler below sets it, and that
                // runs only if a window opens.
                has_sliders = false;
                OnNextModal([&has_sliders, right_end](QWidget* w) {
                    for (QSlider* slider : w->findChildren<QSlider*>()) {
                        has_sliders = true;
                        // A disabled slider still counts as a slider but is not moved, as a user
                        // could not move it either.
                        if (slider->isEnabled())
                            slider->setSliderPosition(right_end ? slider->maximum()
                                                                : slider->minimum());
                    }
                    platform::testkit::ClickButton(w, "OK");
                });
                ModalCloser box;
                // Queued after the slider handler, so it catches a second window that follows the
                // settings window, such as an error box.
                box.Arm();
                Choose(dlg, command);
                // A command without a window leaves its handlers queued. They refer to locals of
                // this loop and would also answer the next pass's file dialog, so they are dropped
                // here.
                platform::testkit::ClearModalActions();
                EXPECT_FALSE(box.seen) << box.text.toStdString();
                ++runs;
                ASSERT_EQ(held.size(), kept.size());
                EXPECT_EQ(cv::norm(held, kept, cv::NORM_INF), 0) << "the held image was written";
            }
        }
    });
    // Without this count the test would pass without checking anything if the menu offered the
    // command for none of the pictures.
    EXPECT_GT(runs, 0) << "the command was offered somewhere";
}

// The test covers just the commands listed here, so a new one that replaces the picture needs a
// row of its own.
INSTANTIATE_TEST_SUITE_P(
    EveryImageCommand, EditorHeldImage,
    ::testing::Values(
        HeldCase{"Grayscale", ID_MODE_GRAYSCALE}, HeldCase{"Hsv", ID_MODE_HSV},
        HeldCase{"Ycrcb", ID_MODE_YCRCB}, HeldCase{"Rgb", ID_MODE_RGB},
        HeldCase{"Brightness", ID_ADJUST_BRIGHTNESS}, HeldCase{"Contrast", ID_ADJUST_CONTRAST},
        HeldCase{"Invert", ID_ADJUST_INVERT}, HeldCase{"Threshold", ID_ADJUST_THRESHOLD},
        HeldCase{"Equalize", ID_ADJUST_EQUALIZE}, HeldCase{"Rotate180", ID_ROTATE_180},
        HeldCase{"Rotate90Cw", ID_ROTATE_90CW}, HeldCase{"Rotate90Ccw", ID_ROTATE_90CCW},
        HeldCase{"Arbitrary", ID_ROTATE_ARBITRARY}, HeldCase{"ImageSize", ID_IMAGE_SIZE},
        HeldCase{"Blur", ID_FILTER_BLUR}, HeldCase{"Noise", ID_FILTER_NOISE},
        HeldCase{"Distort", ID_FILTER_DISTORT}, HeldCase{"EdgeDetection", ID_FILTER_EDGE}),
    [](const auto& info) { return std::string(info.param.name); });
