/*
 * Checks what the editor shows and offers without opening a picture, and two pieces of layout: the
 * origin of an icon and the fixed places of the controls. The tests of the dialog each build their
 * own CTarvioDlg and make their checks inside the callback given to Drive, so no dialog state
 * passes from one test to the next. Availability of commands is checked twice: against a fixed
 * list right after the start, and against the rules of the model once the state flags are set by
 * hand. The icon test calls a plain function and needs no dialog.
 */
#include "EditorFixture.h"
#include "EditorModel.h"

#include "editor/IconPlacement.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace editor_test;

namespace {
// Compared as a whole vector with what EnabledCommands returns, so the order counts as well as the
// members.
const std::vector<int> kAlwaysAvailable{ID_FILE_OPEN, ID_FILE_NEW,  ID_FILE_APPLY_OTHERS,
                                        ID_FILE_EXIT, ID_HELP_HELP, ID_HELP_AUTHOR};
}

TEST(EditorStart, StateRightAfterStart) {
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        EXPECT_FALSE(dlg.m_loaded);
        EXPECT_FALSE(dlg.m_mode_bgr || dlg.m_mode_gray || dlg.m_mode_hsv || dlg.m_mode_ycrcb);
        EXPECT_FALSE(dlg.m_show_histogram || dlg.m_show_info || dlg.m_show_history);
        EXPECT_EQ(dlg.m_hist_channel, 1);
        // An assertion that stops the callback, because the next lines index into the vector.
        ASSERT_EQ(dlg.m_hist_images.size(), 3u);
        // Compares addresses, not contents: a separate copy with equal pixels would fail here.
        EXPECT_EQ(dlg.m_hist_images[0].data, dlg.m_blank_hist.data) << "shares the pixels";
        EXPECT_TRUE(dlg.m_hist_images[1].empty());
        EXPECT_TRUE(dlg.m_hist_images[2].empty());
        EXPECT_TRUE(dlg.m_image.empty());

        EXPECT_EQ(dlg.m_blank_hist.size(), cv::Size(220, 180));
        EXPECT_EQ(dlg.m_blank_hist.type(), CV_8UC3);
        // countNonZero takes one channel only, so reshape(1) lays the three channels side by side.
        // The comparison marks each sample that differs from 200, and a count of 0 means the whole
        // picture is that grey.
        EXPECT_EQ(cv::countNonZero(dlg.m_blank_hist.reshape(1) != 200), 0);
        EXPECT_EQ(dlg.m_blank_image.size(), cv::Size(610, 400));
        EXPECT_EQ(cv::countNonZero(dlg.m_blank_image.reshape(1) != 150), 0);

        for (const auto* label : {&dlg.m_info_width, &dlg.m_info_height, &dlg.m_info_pixels,
                                  &dlg.m_info_type, &dlg.m_info_path})
            EXPECT_EQ(label->GetWindowText(), "Not Available");
        EXPECT_EQ(dlg.m_history_list.GetCount(), 0);
        EXPECT_FALSE(SaveButtonEnabled(dlg));
        EXPECT_EQ(EnabledCommands(dlg), kAlwaysAvailable);
        // Only the selection's ratio is marked: Free.
        for (const int id : kAllCommands)
            EXPECT_EQ(dlg.GetMenu()->IsItemChecked(id), id == ID_EDIT_RATIO_FREE) << id;

        EXPECT_FALSE(dlg.m_icon.isNull()) << "the icon resource did not load";
        EXPECT_FALSE(dlg.GetSafeHwnd()->windowIcon().isNull());
        EXPECT_EQ(dlg.GetSafeHwnd()->windowTitle(), "Tarvio");
        EXPECT_EQ(dlg.GetSafeHwnd()->focusWidget(), dlg.GetDlgItem(IDC_OPEN))
            << "the first tab stop";
    });
}

TEST(EditorStart, BlankPicturesFillTheFramesFromTheirTopLeftCorner) {
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        const QImage image = Grab(dlg.GetDlgItem(IDC_IMAGE_VIEW));
        // The probes at column 610 and row 400 below need a view larger than the blank picture.
        // Outside the image pixelColor gives an invalid colour, which differs from any grey, so
        // those checks would pass without proving anything.
        ASSERT_GT(image.width(), 610);
        ASSERT_GT(image.height(), 400);
        for (const QPoint p : {QPoint(0, 0), QPoint(609, 0), QPoint(0, 399), QPoint(609, 399)})
            EXPECT_EQ(image.pixelColor(p), QColor(150, 150, 150));
        EXPECT_NE(image.pixelColor(610, 10), QColor(150, 150, 150));
        EXPECT_NE(image.pixelColor(10, 400), QColor(150, 150, 150));

        const QImage hist = Grab(dlg.GetDlgItem(IDC_HIST_VIEW));
        // The four corners of a 220 by 180 picture placed at the origin, so the last column is 219
        // and the last row 179.
        for (const QPoint p : {QPoint(0, 0), QPoint(219, 0), QPoint(0, 179), QPoint(219, 179)})
            EXPECT_EQ(hist.pixelColor(p), QColor(200, 200, 200));
        EXPECT_NE(hist.pixelColor(221, 90), QColor(200, 200, 200));
    });
}

// What the editor enables in each loaded state and colour mode, against the walk's model.
struct AvailabilityRow {
    const char* name;
    bool loaded;
    model::Mode mode;
    // Readable test names in CTest's listing.
    friend std::ostream& operator<<(std::ostream& os, const AvailabilityRow& c) {
        return os << c.name;
    }
};

class RefreshMenuTable : public ::testing::TestWithParam<AvailabilityRow> {};

TEST_P(RefreshMenuTable, SetsTheMenuAndTheSaveButton) {
    const AvailabilityRow& row = GetParam();
    model::Model expected;
    expected.loaded = row.loaded;
    expected.mode = row.mode;
    expected.file = model::Model::kNoFile; // the flags are set below, with no file opened
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        // The flags are written straight into the dialog, at most one mode at a time, which also
        // reaches pairs such as a colour mode with no image loaded.
        dlg.m_loaded = row.loaded;
        dlg.m_mode_bgr = row.mode == model::Mode::Bgr;
        dlg.m_mode_gray = row.mode == model::Mode::Gray;
        dlg.m_mode_hsv = row.mode == model::Mode::Hsv;
        dlg.m_mode_ycrcb = row.mode == model::Mode::Ycrcb;
        // The second call starts from a menu the first has already set, so a refresh that toggled
        // items instead of setting them would fail on it.
        for (int call = 1; call <= 2; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            dlg.RefreshMenu();
            platform::Menu* menu = dlg.GetMenu();
            EXPECT_EQ(SaveButtonEnabled(dlg), model::ButtonEnabled(expected, IDC_SAVE));
            for (const int id : kAllCommands) {
                if (id == ID_EDIT_PASTE)
                    continue; // follows the clipboard
                EXPECT_EQ(menu->IsItemEnabled(id), model::Enabled(expected, id)) << id;
            }
        }
    });
}

using model::Mode;

// Each colour mode appears with and without an image, and Mode::None only without one. The names
// become part of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(AllStates, RefreshMenuTable,
                         ::testing::Values(AvailabilityRow{"NoImageAtStart", false, Mode::None},
                                           AvailabilityRow{"LoadedBlueGreenRed", true, Mode::Bgr},
                                           AvailabilityRow{"LoadedGray", true, Mode::Gray},
                                           AvailabilityRow{"LoadedHsv", true, Mode::Hsv},
                                           AvailabilityRow{"LoadedYCrCb", true, Mode::Ycrcb},
                                           AvailabilityRow{"NotLoadedBlueGreenRed", false,
                                                           Mode::Bgr},
                                           AvailabilityRow{"NotLoadedGray", false, Mode::Gray},
                                           AvailabilityRow{"NotLoadedHsv", false, Mode::Hsv},
                                           AvailabilityRow{"NotLoadedYCrCb", false, Mode::Ycrcb}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sizes of the client area and the icon, then the expected top left corner of the icon, which
// is negative where the icon is the larger.
struct IconCase {
    int client_w, client_h, icon_w, icon_h, x, y;
};

// The expected values agree with (client - icon + 1) / 2 in integer division: 37 - 32 leaves 5
// spare pixels, 3 before the icon and 2 after. For a client of 0 the sum is -31 / 2, which
// truncates towards zero to -15; rounding down would give -16.
TEST(MinimisedIcon, IsCentredWithTheOddPixelInTheLeftAndTopMargins) {
    for (const IconCase c : {IconCase{37, 37, 32, 32, 3, 3}, IconCase{36, 36, 32, 32, 2, 2},
                             IconCase{32, 32, 32, 32, 0, 0}, IconCase{160, 27, 32, 32, 64, -2},
                             IconCase{0, 0, 32, 32, -15, -15}}) {
        SCOPED_TRACE(std::to_string(c.client_w) + "x" + std::to_string(c.client_h));
        const IconOrigin origin = CenteredIconOrigin(c.client_w, c.client_h, c.icon_w, c.icon_h);
        EXPECT_EQ(origin.x, c.x);
        EXPECT_EQ(origin.y, c.y);
    }
}

TEST(EditorStart, ResizingTheWindowMovesNoControl) {
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        // Geometry is relative to the parent widget, so a move of the window itself does not show
        // up here.
        const auto geometries = [&] {
            std::vector<QRect> all;
            for (const int id : {IDC_OPEN, IDC_SAVE, IDC_EXIT, IDC_IMAGE_VIEW, IDC_HIST_VIEW,
                                 IDC_HISTORY_LIST, IDC_INFO_PATH})
                all.push_back(dlg.GetDlgItem(id)->geometry());
            return all;
        };
        const std::vector<QRect> before = geometries();
        // At 600 by 300 the window is smaller than the image view, which must then be cut off
        // rather than shrunk.
        for (const QSize size : {QSize(600, 300), QSize(1600, 900)}) {
            dlg.GetSafeHwnd()->resize(size);
            // Without this check a window that refused the new size would pass the comparison
            // below for the wrong reason.
            EXPECT_EQ(dlg.GetSafeHwnd()->size(), size) << "the border can resize it";
            EXPECT_EQ(geometries(), before);
        }
    });
}
