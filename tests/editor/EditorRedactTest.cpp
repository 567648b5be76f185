// Edit > Redact Selection: a solid box of the colour mode's black over the selection.

#include "EditorFixture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace editor_test;

namespace {

struct ModeCase {
    const char* name;
    int command; // the mode command run after opening; 0 for none
    int back;    // the conversion back to blue-green-red; -1 for gray, 0 for none
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

// What the samples show, in blue-green-red.
cv::Mat AsShown(const cv::Mat& image, int back) {
    cv::Mat shown;
    if (back > 0)
        cv::cvtColor(image, shown, back);
    else
        shown = image;
    return shown;
}

bool Same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

} // namespace

class EditorRedact : public ::testing::TestWithParam<ModeCase> {};

// A single pixel and the whole picture: the box shows black in every mode, the rest of the
// picture keeps every sample, the history says "Redact Selection", and Undo gives back every
// sample while Redo brings the box again.
TEST_P(EditorRedact, FillsTheSelectionWithTheModesBlackInOneStep) {
    const ModeCase& c = GetParam();
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(12, 8));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_VIEW_HISTORY);
        if (c.command)
            Choose(dlg, c.command);
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_REDACT)) << "no selection";
        const cv::Rect whole(0, 0, dlg.m_image.cols, dlg.m_image.rows);
        for (const cv::Rect selection : {cv::Rect(7, 3, 1, 1), whole}) {
            SCOPED_TRACE(selection.area() == 1 ? "one pixel" : "whole picture");
            const cv::Mat before = dlg.m_image.clone();
            dlg.SetSelection(selection);
            ASSERT_TRUE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_REDACT));
            Choose(dlg, ID_EDIT_REDACT);

            const cv::Mat after = dlg.m_image.clone();
            ASSERT_EQ(after.size(), before.size());
            ASSERT_EQ(after.type(), before.type());
            const cv::Mat shown = AsShown(after, c.back);
            EXPECT_EQ(cv::countNonZero(shown(selection).reshape(1)), 0) << "not black";
            cv::Mat untouched_outside = before.clone();
            after(selection).copyTo(untouched_outside(selection));
            EXPECT_TRUE(Same(after, untouched_outside)) << "changed outside the selection";
            const std::vector<std::string> lines = HistoryLines(dlg);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Redact Selection"),
                      selection == whole ? 2 : 1);
            EXPECT_EQ(dlg.GetMenu()->FindAction(ID_EDIT_UNDO)->text(), "Undo Redact Selection");
            EXPECT_EQ(dlg.Selection(), selection) << "the selection stays";

            Choose(dlg, ID_EDIT_UNDO);
            EXPECT_TRUE(Same(dlg.m_image, before)) << "Undo";
            Choose(dlg, ID_EDIT_REDO);
            EXPECT_TRUE(Same(dlg.m_image, after)) << "Redo";
        }
        Choose(dlg, ID_EDIT_DESELECT);
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_REDACT));
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, EditorRedact,
                         ::testing::Values(ModeCase{"Colour", 0, 0},
                                           ModeCase{"Gray", ID_MODE_GRAYSCALE, -1},
                                           ModeCase{"Hsv", ID_MODE_HSV, cv::COLOR_HSV2BGR},
                                           ModeCase{"YCrCb", ID_MODE_YCRCB, cv::COLOR_YCrCb2BGR}),
                         [](const auto& info) { return std::string(info.param.name); });
