// Opening, editing, zooming, Undo and the clipboard, end to end.

#include "E2EFixture.h"

using namespace e2e_test;
using namespace xtest;
namespace fs = std::filesystem;

// The steps form one session, each starting from the screen the one before left. An ASSERT
// therefore guards whatever later steps rely on, and an EXPECT a result they can do without.
TEST_F(E2E, InstalledEditorOpensEditsWithBothViewsSavesAPngAndQuits) {
    // Installed as a user would, into a prefix that nothing else has touched.
    const fs::path prefix = m_dir.path() / "prefix";
    const std::optional<int> install =
        RunProgram({TARVIO_CMAKE, "--install", TARVIO_BUILD_DIR, "--prefix", prefix}, {},
                   m_desktop->Log("install"), 120s);
    // The exit code is optional, and an empty one does not equal 0, so an install that yields no
    // exit code fails here as well.
    ASSERT_EQ(install, 0) << "cmake --install failed; see " << m_desktop->Log("install");
    const fs::path binary = prefix / "bin" / "tarvio";
    ASSERT_TRUE(fs::exists(binary));

    const fs::path input_path = m_dir.path() / "picture.bmp";
    const fs::path output_path = m_dir.path() / "edited.png";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    // The expected pictures start from the pixels as read back from the file, the same ones the
    // editor will load.
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(input.type(), CV_8UC3);

    // What the two edits must give, from the editor's own operations. Slider 1 runs 0..450 from
    // 225, and the brightness is its position less 225.
    constexpr int kSteps = 40;
    ImgProcessor processor;
    cv::Mat inverted, expected;
    processor.InvertImage(input, inverted);
    processor.AdjustBrightness(inverted, expected, kSteps);
    // The preview works on a copy reduced to 150 wide.
    cv::Mat expected_preview;
    // Reduced first and brightened afterwards, in the order the dialog works. The other way round
    // could give other pixels, since brightness stops at 255 before the average is taken.
    cv::resize(inverted, expected_preview, cv::Size(150, 100), 0, 0, cv::INTER_LINEAR);
    processor.AdjustBrightness(expected_preview, expected_preview, kSteps);

    m_app = m_desktop->Start({binary.string()}, {"QT_QPA_PLATFORM=xcb"}, "tarvio");
    const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    const std::optional<cv::Rect> main_rect = m_desktop->Rect(*main);
    ASSERT_TRUE(main_rect.has_value());
    // The client area is 810 x 377 dialog units; the menu bar takes the rest of the height.
    const cv::Point client = main_rect->tl() + cv::Point(0, main_rect->height - Pixels(0, 377).y);
    // Measured up from the window's bottom edge, so the height of the menu bar does not matter.
    // The inset of 3 keeps the list's edge out of the checks for solid white and for ink.
    const cv::Rect history_list =
        Inset(cv::Rect(client + Pixels(646, 271), cv::Size(Pixels(152, 85))), 3);

    // The blank picture marks the image frame's corner; the blank histogram its panel.
    std::optional<cv::Rect> frame, histogram;
    // Both rectangles are searched for anew in each grab and must be found in the same one, so
    // they describe a single state of the screen. Grey 150 marks the blank picture and grey 200
    // the blank histogram.
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        frame = FindSolid(s, {610, 400}, 150);
        histogram = FindSolid(s, {220, 180}, 200);
        return frame && histogram;
    });
    const std::string started = Shot(shot, "started");
    ASSERT_TRUE(frame && histogram) << "no blank picture and histogram; see " << started;
    // An empty list is the baseline: later checks take anything that is not background there as a
    // line of history.
    ASSERT_TRUE(IsSolid(shot, history_list, cv::Scalar::all(255)))
        << "the history list is not where the layout puts it; see " << started;

    // Open through the file dialog.
    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
    ASSERT_TRUE(load.has_value()) << "Ctrl+O opened no Load Image dialog";
    // The dialog is activated before the path is typed, so that the keys reach it and not the main
    // window.
    ASSERT_TRUE(Activate(*load));
    ASSERT_TRUE(Type(input_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Load Image"));
    // The picture must start at the very corner where the blank one did, so no search is needed
    // and a shifted picture counts as wrong.
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, input, frame->tl()); });
    const std::string opened = Shot(shot, "opened");
    ASSERT_TRUE(Shows(shot, input, frame->tl())) << "the picture is not shown; see " << opened;

    // View > Histogram and View > History. F10 opens File; Right opens Edit, the next Image
    // with Mode, its first item, selected, so the next Right opens Mode's submenu and the one
    // after moves on to Filter; the fifth reaches View, whose first item is Image Information.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Right", "Right", "Right", "Down", "Return"}));
    // The blank panel is a solid 200, so any other content means that something has been plotted.
    shot =
        GrabUntil([&](const cv::Mat& s) { return !IsSolid(s, *histogram, cv::Scalar::all(200)); });
    const std::string histogram_on = Shot(shot, "histogram-on");
    ASSERT_FALSE(IsSolid(shot, *histogram, cv::Scalar::all(200)))
        << "View > Histogram plotted nothing; see " << histogram_on;
    ASSERT_TRUE(
        Keys({"F10", "Right", "Right", "Right", "Right", "Right", "Down", "Down", "Return"}));

    // Image > Adjustments > Invert, applied at once and written into the history.
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Down", "Down", "Return"}));
    // From Mode, Down selects Adjustments and Right opens its submenu on Brightness; two more
    // Downs reach Invert. The grab must show both the inverted picture and a first line of
    // history, as one may be painted before the other. LowestInk is negative while the list is
    // empty.
    shot = GrabUntil([&](const cv::Mat& s) {
        return Shows(s, inverted, frame->tl()) && LowestInk(s, history_list) >= 0;
    });
    const std::string after_invert = Shot(shot, "inverted");
    ASSERT_TRUE(Shows(shot, inverted, frame->tl())) << "not inverted; see " << after_invert;
    // Remembered so that a second entry can be recognised later by ink further down.
    const int first_line = LowestInk(shot, history_list);
    ASSERT_GE(first_line, 0) << "the history is still empty; see " << after_invert;
    EXPECT_FALSE(IsSolid(shot, *histogram, cv::Scalar::all(200)));

    // Image > Adjustments > Brightness through its preview, by keys, then a click on OK.
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Return"}));
    const std::optional<xcb_window_t> preview = WaitForWindow("Image Preview");
    ASSERT_TRUE(preview.has_value()) << "Brightness opened no Image Preview";
    ASSERT_TRUE(Activate(*preview));
    const std::optional<cv::Rect> preview_rect = m_desktop->Rect(*preview);
    ASSERT_TRUE(preview_rect.has_value());
    // Each Right moves the slider one step, so 40 of them take it from 225 to 265, which is a
    // brightness of +40. This needs the slider to have the focus when the dialog opens.
    ASSERT_TRUE(Keys(std::vector<std::string>(kSteps, "Right")));
    // Where the picture sits inside the dialog is not given here, so it is searched for within the
    // window's rectangle instead of being compared at one place.
    shot = GrabUntil([&](const cv::Mat& s) {
        return FindPicture(s, expected_preview, *preview_rect).has_value();
    });
    const std::string previewed = Shot(shot, "preview");
    ASSERT_TRUE(FindPicture(shot, expected_preview, *preview_rect).has_value())
        << "the preview does not show the brightened copy; see " << previewed;
    // The position of OK is given in dialog units from the window's corner and converted, so the
    // click follows the size of the font.
    ASSERT_TRUE(Click(preview_rect->tl() + Pixels(68, 170)));
    ASSERT_TRUE(WaitUntilGone("Image Preview"));
    // The picture alone would not show that the edit was recorded; the ink must also reach below
    // the first line.
    shot = GrabUntil([&](const cv::Mat& s) {
        return Shows(s, expected, frame->tl()) && LowestInk(s, history_list) > first_line;
    });
    const std::string brightened = Shot(shot, "brightened");
    ASSERT_TRUE(Shows(shot, expected, frame->tl())) << "not brightened; see " << brightened;
    EXPECT_GT(LowestInk(shot, history_list), first_line)
        << "the history has no second line; see " << brightened;

    // Save as PNG: the file dialog, then Save Option at the quality it starts with.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+s"}));
    const std::optional<xcb_window_t> save = WaitForWindow("Save As");
    ASSERT_TRUE(save.has_value()) << "Ctrl+S opened no Save As dialog";
    ASSERT_TRUE(Activate(*save));
    ASSERT_TRUE(Type(output_path.string()));
    // A screenshot for whoever looks into a failure; nothing is checked on it.
    Shot(m_desktop->Grab(), "save-as");
    ASSERT_TRUE(Keys({"Return"}));
    const std::optional<xcb_window_t> options = WaitForWindow("Save Option");
    ASSERT_TRUE(options.has_value()) << "no Save Option dialog after Save As";
    ASSERT_TRUE(Activate(*options));
    Shot(m_desktop->Grab(), "save-option");
    // The slider has the focus; OK is next.
    ASSERT_TRUE(Keys({"Tab", "space"}));
    ASSERT_TRUE(WaitUntilGone("Save Option"));
    // The file is written after the dialog has closed, and renamed into place once whole.
    const auto save_end = Clock::now() + 30s;
    // Ends when the file appears, when the editor has stopped, or after 30 seconds. Because the
    // file is renamed into place once whole, its existence is enough to start reading it.
    while (!fs::exists(output_path) && Running() && Clock::now() < save_end)
        std::this_thread::sleep_for(50ms);
    const std::string saved_shot = Shot(m_desktop->Grab(), "saved");

    // The file holds exactly the edited pixels.
    ASSERT_TRUE(fs::exists(output_path)) << "nothing was saved; see " << saved_shot;
    const cv::Mat saved = cv::imread(output_path.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(saved.type(), CV_8UC3);
    ASSERT_EQ(saved.size(), expected.size());
    // The infinity norm is the largest difference in any channel of any pixel, so 0 means that the
    // pictures are identical. Type and size are asserted first because cv::norm throws if they
    // differ. PNG is lossless, so no tolerance is needed.
    EXPECT_EQ(cv::norm(saved, expected, cv::NORM_INF), 0.0) << "the saved pixels differ";

    // Saving over a named pipe is refused with one Errors box, and the pipe stays a pipe.
    const fs::path pipe_path = m_dir.path() / "pipe.png";
    // The pipe has an image's name, so what the save meets is an existing path that is not a
    // regular file.
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0644), 0);
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+s"}));
    const std::optional<xcb_window_t> save_again = WaitForWindow("Save As");
    ASSERT_TRUE(save_again.has_value()) << "Ctrl+S opened no Save As dialog";
    ASSERT_TRUE(Activate(*save_again));
    ASSERT_TRUE(Type(pipe_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    // Whether to replace it is asked under the dialog's own title.
    const std::optional<xcb_window_t> replace = WaitForWindow("Save As", *save_again);
    // The file dialog, still open under the same title, is passed to the search so that it is not
    // taken for the question.
    ASSERT_TRUE(replace.has_value())
        << "no question before replacing; see " << Shot(m_desktop->Grab(), "no-question");
    ASSERT_TRUE(Activate(*replace));
    ASSERT_TRUE(Keys({"y"}));
    const std::optional<xcb_window_t> options_again = WaitForWindow("Save Option");
    ASSERT_TRUE(options_again.has_value()) << "no Save Option dialog after the question";
    ASSERT_TRUE(Activate(*options_again));
    ASSERT_TRUE(Keys({"Tab", "space"}));
    const std::optional<xcb_window_t> errors = WaitForWindow("Errors");
    const std::string refused = Shot(m_desktop->Grab(), "pipe-refused");
    ASSERT_TRUE(errors.has_value()) << "no Errors box; see " << refused;
    ASSERT_TRUE(Activate(*errors));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Errors"));
    // Looks at the entry itself without following a link. Opening the path to check it would
    // block, as a pipe waits for its other end.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe_path))) << "the pipe was replaced";

    // Saved, so Ctrl+Q quits without a question.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+q"}));
    WaitForExit();
    // The exit code stays empty if the editor does not end, so it has to be asserted before it is
    // read.
    ASSERT_TRUE(m_exit_code.has_value())
        << "Ctrl+Q did not end tarvio; see " << Shot(m_desktop->Grab(), "not-quit");
    EXPECT_EQ(*m_exit_code, 0);
}

TEST_F(E2E, LargePictureIsSeenWholeThenAtItsOwnPixelsAndZoomedIn) {
    // 1500 x 1000 of noise with a red band along the bottom, which the fit must show.
    cv::Mat picture(1000, 1500, CV_8UC3);
    // A fixed seed gives the same picture in each run, so a failure can be repeated.
    cv::RNG rng(1500);
    // In noise each patch is practically unique, which is what lets the searches below find out
    // which part of the picture is on the screen.
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    picture.rowRange(960, 1000).setTo(cv::Scalar(0, 0, 255));
    const fs::path input_path = m_dir.path() / "large.png";
    ASSERT_TRUE(cv::imwrite(input_path.string(), picture));

    m_app = m_desktop->Start({TARVIO_BUILD_DIR "/app/tarvio"}, {"QT_QPA_PLATFORM=xcb"}, "tarvio");
    const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    std::optional<cv::Rect> blank;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        blank = FindSolid(s, {610, 400}, 150);
        return blank.has_value();
    });
    ASSERT_TRUE(blank.has_value()) << "no blank picture; see " << Shot(shot, "zoom-started");
    const cv::Point frame = blank->tl();

    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
    ASSERT_TRUE(load.has_value()) << "Ctrl+O opened no Load Image dialog";
    ASSERT_TRUE(Activate(*load));
    ASSERT_TRUE(Type(input_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Load Image"));

    // Fitted: 900 x 600 for the display, shown whole as 724 x 483 in the 903 x 483 frame.
    const cv::Rect bottom(frame + cv::Point(4, 476), cv::Size(716, 7));
    // The red band is the last 40 of 1000 rows, about 19 of the 483 rows on the screen, starting
    // near row 464. The strip at rows 476 to 482 lies well inside it, away from the edge where red
    // blends with the noise, and it would not be red if the bottom were cut off.
    shot = GrabUntil([&](const cv::Mat& s) { return IsSolid(s, bottom, cv::Scalar(0, 0, 255)); });
    const std::string fitted = Shot(shot, "zoom-fitted");
    ASSERT_TRUE(IsSolid(shot, bottom, cv::Scalar(0, 0, 255)))
        << "the bottom rows are not shown; see " << fitted;
    // Kept as the reference for Fit in Window at the end of the test.
    const cv::Mat fit_view = shot(cv::Rect(frame, cv::Size(724, 483))).clone();

    // Actual Pixels: the screen holds the image's own pixels, centred.
    const cv::Size seen(600, 400);
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+1"}));
    std::optional<cv::Point> corner;
    // Takes 32 x 32 pixels from the frame's corner and looks for them in the picture; with squared
    // differences the best match is the smallest score. The corner is cleared for each grab, so a
    // match from an earlier one is not carried over, and it is accepted only if 600 x 400 pixels
    // fit to its right and below.
    const auto find_at_100 = [&](const cv::Mat& s) {
        cv::Mat score;
        cv::matchTemplate(picture, s(cv::Rect(frame, cv::Size(32, 32))), score, cv::TM_SQDIFF);
        double best = 0;
        cv::Point at;
        cv::minMaxLoc(score, &best, nullptr, &at);
        corner.reset();
        // The best match, checked pixel for pixel below: the sums are not exact.
        if (at.x + seen.width <= picture.cols && at.y + seen.height <= picture.rows)
            corner = at;
        return corner && Shows(s, picture(cv::Rect(*corner, seen)), frame);
    };
    shot = GrabUntil(find_at_100);
    const std::string actual = Shot(shot, "zoom-100");
    ASSERT_TRUE(corner.has_value()) << "no image pixels at 100 %; see " << actual;
    EXPECT_TRUE(Shows(shot, picture(cv::Rect(*corner, seen)), frame))
        << "the screen differs from the image region; see " << actual;
    // The middle of the picture is (750, 500). Half of a visible area of 886 x 466, 17 less each
    // way than the frame, is 443 and 233, so the corner should be near (307, 267). A difference of
    // up to 12 is accepted.
    EXPECT_NEAR(corner->x, 750 - 443, 12) << "centred; see " << actual;
    EXPECT_NEAR(corner->y, 500 - 233, 12) << "centred; see " << actual;

    // Zoom In: every image pixel a square of 2 x 2 screen pixels.
    ASSERT_TRUE(Keys({"ctrl+plus"}));
    std::optional<cv::Mat> expected;
    // The frame's corner may fall on the first or the second screen pixel of a 2 x 2 square, so
    // the four possible offsets are tried. Taking every second pixel of a 64 x 64 patch brings it
    // back to 32 x 32 image pixels, which can be searched for as at 100 %.
    const auto find_at_200 = [&](const cv::Mat& s) {
        expected.reset();
        for (int py = 0; py < 2 && !expected; ++py)
            for (int px = 0; px < 2 && !expected; ++px) {
                cv::Mat sampled;
                cv::resize(s(cv::Rect(frame + cv::Point(px, py), cv::Size(64, 64))), sampled,
                           cv::Size(32, 32), 0, 0, cv::INTER_NEAREST);
                cv::Mat score;
                cv::matchTemplate(picture, sampled, score, cv::TM_SQDIFF);
                double best = 0;
                cv::Point at;
                cv::minMaxLoc(score, &best, nullptr, &at);
                // The block cut out below starts one pixel before the match and is 302 x 202, so a
                // match too near an edge is skipped; a region reaching outside the picture would
                // make OpenCV throw.
                if (at.x < 1 || at.y < 1 || at.x + 302 > picture.cols || at.y + 202 > picture.rows)
                    continue;
                cv::Mat squares;
                cv::resize(picture(cv::Rect(at - cv::Point(1, 1), cv::Size(302, 202))), squares,
                           cv::Size(604, 404), 0, 0, cv::INTER_NEAREST);
                // In the enlarged block the matched pixel starts at 2, after the spare pixel
                // before it. With px = 1 the cut starts at 1, so the screen begins with the second
                // half of that spare pixel and the match follows one screen pixel later. With px =
                // 0 it starts exactly at the match. A wrong offset gives squares shifted by one,
                // which Shows rejects.
                const cv::Mat candidate = squares(cv::Rect(cv::Point(2 - px, 2 - py), seen));
                if (Shows(s, candidate, frame))
                    expected = candidate.clone();
            }
        return expected && Shows(s, *expected, frame);
    };
    shot = GrabUntil(find_at_200);
    const std::string zoomed = Shot(shot, "zoom-200");
    ASSERT_TRUE(expected.has_value()) << "Ctrl++ shows no 200 % view; see " << zoomed;
    EXPECT_TRUE(Shows(shot, *expected, frame)) << "not squares of 2 x 2; see " << zoomed;

    // Fit in Window: back to the whole picture.
    ASSERT_TRUE(Keys({"ctrl+0"}));
    // Compared with the view saved after opening, so zooming in and back must restore the same
    // pixels at the same place.
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, fit_view, frame); });
    EXPECT_TRUE(Shows(shot, fit_view, frame)) << "not fitted again; see " << Shot(shot, "zoom-fit");

    ASSERT_TRUE(Keys({"ctrl+q"}));
    WaitForExit();
    EXPECT_TRUE(m_exit_code.has_value()) << "Ctrl+Q did not end tarvio";
}

TEST_F(E2E, UndoAndRedoByKeysAndNothingLostUnasked) {
    const fs::path input_path = m_dir.path() / "picture.bmp";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);
    cv::Mat inverted;
    ImgProcessor().InvertImage(input, inverted);

    const std::optional<Opened> opened = StartAndOpenByKeys(input_path, "undo");
    ASSERT_TRUE(opened.has_value());
    const std::optional<xcb_window_t> main = opened->main;
    const std::optional<cv::Rect> frame = opened->frame;
    cv::Mat shot;
    const std::string clean_title = "picture.bmp \u2013 Tarvio";
    const std::string marked_title = "picture.bmp* \u2013 Tarvio";
    EXPECT_EQ(WaitForTitle(*main, clean_title), clean_title);
    auto shows = [&](const cv::Mat& picture, const std::string& step) {
        const cv::Mat s =
            GrabUntil([&](const cv::Mat& g) { return Shows(g, picture, frame->tl()); });
        const std::string saved = Shot(s, step);
        EXPECT_TRUE(Shows(s, picture, frame->tl())) << step << "; see " << saved;
    };
    shows(input, "undo-opened");

    // Image > Adjustments > Invert through the menu: File, Edit, then Image.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Down", "Down", "Return"}));
    shows(inverted, "undo-inverted");
    EXPECT_EQ(WaitForTitle(*main, marked_title), marked_title) << "the modified mark";

    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(input, "undo-undone");
    EXPECT_EQ(WaitForTitle(*main, clean_title), clean_title) << "back at the opened picture";
    ASSERT_TRUE(Keys({"ctrl+shift+z"}));
    shows(inverted, "undo-redone");
    EXPECT_EQ(WaitForTitle(*main, marked_title), marked_title);
    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(input, "undo-undone-again");
    ASSERT_TRUE(Keys({"ctrl+y"}));
    shows(inverted, "undo-redone-by-ctrl-y");

    // Open over the edit asks first; Escape is Cancel, and nothing else comes.
    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> question = WaitForWindow("Tarvio");
    ASSERT_TRUE(question.has_value())
        << "Ctrl+O over an edit asked nothing; see " << Shot(m_desktop->Grab(), "undo-no-question");
    EXPECT_FALSE(m_desktop->Find("Load Image").has_value()) << "the question comes first";
    ASSERT_TRUE(Activate(*question));
    Shot(m_desktop->Grab(), "undo-question");
    ASSERT_TRUE(Keys({"Escape"}));
    ASSERT_TRUE(WaitUntilGone("Tarvio"));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(m_desktop->Find("Load Image").has_value()) << "Cancel opens nothing";
    shows(inverted, "undo-kept");

    // Undone back to the opened picture, Ctrl+Q ends at once.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(input, "undo-before-quit");
    EXPECT_EQ(WaitForTitle(*main, clean_title), clean_title);
    ASSERT_TRUE(Keys({"ctrl+q"}));
    WaitForExit();
    ASSERT_TRUE(m_exit_code.has_value())
        << "Ctrl+Q did not end tarvio; see " << Shot(m_desktop->Grab(), "undo-not-quit");
    EXPECT_EQ(*m_exit_code, 0);
}

// A selection dragged with the mouse, cropped, copied into another program (xclip), undone;
// then a picture that program offers is pasted in, and undone.
TEST_F(E2E, CropCopyAndPasteWithAnotherProgramOnTheClipboard) {
    const fs::path input_path = m_dir.path() / "picture.bmp";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);
    const cv::Rect kept(100, 50, 200, 150);
    const cv::Mat cropped = input(kept).clone();
    cv::Mat offered;
    ImgProcessor().InvertImage(input(cv::Rect(250, 100, 320, 240)), offered);
    const fs::path offered_path = m_dir.path() / "offered.png";
    ASSERT_TRUE(cv::imwrite(offered_path.string(), offered));

    std::optional<Shown> shown;
    StartShowing(input_path, input, "clip", shown);
    ASSERT_TRUE(shown.has_value());
    const std::optional<xcb_window_t> main = shown->main;
    const std::optional<cv::Point> at = shown->at;
    auto shows = [&](const cv::Mat& picture, const std::string& step) {
        const cv::Mat s = GrabUntil([&](const cv::Mat& g) { return Shows(g, picture, *at); });
        const std::string saved = Shot(s, step);
        EXPECT_TRUE(Shows(s, picture, *at)) << step << "; see " << saved;
    };
    auto xclip = [&](const std::string& command) {
        return RunProgram({"/bin/sh", "-c", command}, m_desktop->Env(), m_desktop->Log("xclip"),
                          10s);
    };

    // Shown at its own size, so a screen pixel is a picture pixel.
    const cv::Point from = *at + kept.tl();
    const cv::Point to = *at + kept.br() - cv::Point(1, 1);
    ASSERT_TRUE(m_desktop->Xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y),
                                    "mousedown", "1", "mousemove", std::to_string(from.x + 40),
                                    std::to_string(from.y + 30), "mousemove", std::to_string(to.x),
                                    std::to_string(to.y), "mouseup", "1"}));
    std::this_thread::sleep_for(200ms);
    Shot(m_desktop->Grab(), "clip-selected");
    ASSERT_TRUE(Keys({"ctrl+shift+x"}));
    shows(cropped, "clip-cropped");
    EXPECT_EQ(WaitForTitle(*main, "picture.bmp* \u2013 Tarvio"), "picture.bmp* \u2013 Tarvio");

    ASSERT_TRUE(Keys({"ctrl+c"}));
    const fs::path pasted_path = m_dir.path() / "from-tarvio.png";
    cv::Mat read;
    for (int attempt = 0; attempt < 50 && read.empty(); ++attempt) {
        std::this_thread::sleep_for(100ms);
        xclip("xclip -selection clipboard -t image/png -o > '" + pasted_path.string() + "'");
        read = cv::imread(pasted_path.string(), cv::IMREAD_UNCHANGED);
    }
    ASSERT_FALSE(read.empty()) << "xclip read no PNG; see " << m_desktop->Log("xclip");
    EXPECT_EQ(read.size(), cropped.size());
    EXPECT_TRUE(read.size() == cropped.size() && cv::norm(read, cropped, cv::NORM_INF) == 0)
        << "the copy is the crop";

    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(input, "clip-crop-undone");

    ASSERT_EQ(xclip("xclip -selection clipboard -t image/png -i '" + offered_path.string() + "'"),
              0);
    std::this_thread::sleep_for(300ms); // Paste follows the clipboard's owner
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+v"}));
    shows(offered, "clip-pasted");
    EXPECT_EQ(WaitForTitle(*main, "Pasted Image* \u2013 Tarvio"), "Pasted Image* \u2013 Tarvio");
    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(input, "clip-paste-undone");
    EXPECT_EQ(WaitForTitle(*main, "picture.bmp \u2013 Tarvio"), "picture.bmp \u2013 Tarvio");

    // Taking the clipboard back ends xclip, which served it until now.
    ASSERT_TRUE(Keys({"ctrl+c"}));
    std::this_thread::sleep_for(300ms);
}

TEST_F(E2E, AutoLevelsSpansTheRangeAndLevelsTakesItsGammaByKeys) {
    // A dim, flat picture: every channel within 90..170, in smooth ramps.
    cv::Mat picture(200, 300, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec3b>(y, x) =
                cv::Vec3b(uchar(90 + x * 80 / 299), uchar(100 + y * 60 / 199),
                          uchar(110 + (x + y) * 50 / 498));
    const fs::path input_path = m_dir.path() / "dim.png";
    ASSERT_TRUE(cv::imwrite(input_path.string(), picture));
    ImgProcessor processor;
    cv::Mat stretched, brightened;
    processor.AutoLevels(picture, stretched);
    // The gamma slider runs 0..200 from 100; Page Up moves it by a fifth, to 140.
    LevelsSettings levels;
    levels.levels[0].gamma = std::pow(10.0, 0.4);
    processor.AdjustLevels(stretched, brightened, levels);

    const std::optional<Opened> opened = StartAndOpenByKeys(input_path, "levels");
    ASSERT_TRUE(opened.has_value());
    const std::optional<xcb_window_t> main = opened->main;
    const std::optional<cv::Rect> frame = opened->frame;
    cv::Mat shot;
    auto shows = [&](const cv::Mat& expected, const std::string& step) {
        const cv::Mat s =
            GrabUntil([&](const cv::Mat& g) { return Shows(g, expected, frame->tl()); });
        const std::string saved = Shot(s, step);
        EXPECT_TRUE(Shows(s, expected, frame->tl())) << step << "; see " << saved;
        return s;
    };
    shows(picture, "levels-opened");

    // Image > Adjustments > Auto Levels: the fourth step down from Brightness, as the keys skip
    // Equalize, greyed on a colour picture.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(
        Keys({"F10", "Right", "Right", "Down", "Right", "Down", "Down", "Down", "Down", "Return"}));
    shot = shows(stretched, "auto-levels");
    // What the screen shows spans 0..255 in every channel.
    std::vector<cv::Mat> planes;
    cv::split(shot(cv::Rect(frame->tl(), picture.size())), planes);
    for (const cv::Mat& plane : planes) {
        double low = 0, high = 0;
        cv::minMaxLoc(plane, &low, &high);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 255);
    }

    // Levels…, the next item: the first slider has the focus, Tab reaches the gamma's, Page Up
    // moves it and Return accepts.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Down", "Down", "Down", "Down",
                      "Down", "Return"}));
    const std::optional<xcb_window_t> dialog = WaitForWindow("Levels");
    ASSERT_TRUE(dialog.has_value())
        << "no Levels dialog; see " << Shot(m_desktop->Grab(), "no-levels");
    ASSERT_TRUE(Activate(*dialog));
    ASSERT_TRUE(Keys({"Tab", "Prior"}));
    Shot(m_desktop->Grab(), "levels-gamma");
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Levels"));
    shows(brightened, "levels-applied");
}

// Filter > Sharpen… by keys, its amount raised by Page Up, applied with Return.
TEST_F(E2E, SharpenTakesItsAmountByKeysAndReturnApplies) {
    const fs::path input_path = m_dir.path() / "picture.bmp";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);
    // Page Up moves the amount from 100 % by a fifth of its range, to 200 %.
    cv::Mat sharpened;
    ImgProcessor().SharpenImage(input, sharpened, 200, 1.0, 0);

    const std::optional<Opened> opened = StartAndOpenByKeys(input_path, "sharpen");
    ASSERT_TRUE(opened.has_value());
    const std::optional<xcb_window_t> main = opened->main;
    const std::optional<cv::Rect> frame = opened->frame;
    cv::Mat shot;
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, input, frame->tl()); });
    ASSERT_TRUE(Shows(shot, input, frame->tl()))
        << "not opened; see " << Shot(shot, "sharpen-opened");

    // File, Edit, Image and its Mode, then Filter: Blur, Sharpen….
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Right", "Right", "Down", "Return"}));
    const std::optional<xcb_window_t> preview = WaitForWindow("Image Preview");
    ASSERT_TRUE(preview.has_value())
        << "no Sharpen preview; see " << Shot(m_desktop->Grab(), "sharpen-no-preview");
    ASSERT_TRUE(Activate(*preview));
    ASSERT_TRUE(Keys({"Prior"}));
    Shot(m_desktop->Grab(), "sharpen-preview");
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Image Preview"));
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, sharpened, frame->tl()); });
    ASSERT_TRUE(Shows(shot, sharpened, frame->tl()))
        << "Return did not apply the sharpening; see " << Shot(shot, "sharpened");
    EXPECT_EQ(WaitForTitle(*main, "picture.bmp* \u2013 Tarvio"), "picture.bmp* \u2013 Tarvio");
    ASSERT_TRUE(Keys({"ctrl+z"}));
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, input, frame->tl()); });
    ASSERT_TRUE(Shows(shot, input, frame->tl()))
        << "not undone; see " << Shot(shot, "sharpen-undone");
    ASSERT_TRUE(Keys({"ctrl+q"}));
    WaitForExit();
    ASSERT_TRUE(m_exit_code.has_value());
    EXPECT_EQ(*m_exit_code, 0);
}
