// The geometry a photographer expects, end to end: a selection drawn to a ratio and cropped.

#include "E2EFixture.h"

using namespace e2e_test;
using namespace xtest;
namespace fs = std::filesystem;

namespace {

std::string Str(int v) {
    return std::to_string(v);
}

} // namespace

TEST_F(E2E, ADragHeldTo3By2IsCroppedTo3By2) {
    const fs::path input_path = m_dir.path() / "picture.bmp";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);

    std::optional<Shown> shown;
    StartShowing(input_path, input, "ratio", shown);
    ASSERT_TRUE(shown.has_value());
    const std::optional<cv::Point> at = shown->at;

    // Edit > Selection Ratio (the menu's last item: Up from the first wraps to it) > 3:2.
    ASSERT_TRUE(Keys({"F10", "Right", "Up", "Right", "Down", "Down", "Down", "Down", "Return"}));
    std::this_thread::sleep_for(200ms);

    // Shown at its own size, so a screen pixel is a picture pixel. The drag spans 151 x 40
    // pixels: the wider span decides, and the height follows it.
    const cv::Point from = *at + cv::Point(100, 50);
    const cv::Point to = from + cv::Point(150, 39);
    ASSERT_TRUE(m_desktop->Xdotool({"mousemove", Str(from.x), Str(from.y), "mousedown", "1",
                                    "mousemove", Str(from.x + 40), Str(from.y + 10), "mousemove",
                                    Str(to.x), Str(to.y), "mouseup", "1"}));
    std::this_thread::sleep_for(200ms);
    Shot(m_desktop->Grab(), "ratio-selected");
    ASSERT_TRUE(Keys({"ctrl+shift+x"}));
    const cv::Mat cropped = input(cv::Rect(100, 50, 151, 101)).clone();
    const cv::Mat shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, cropped, *at); });
    const std::string saved = Shot(shot, "ratio-cropped");
    EXPECT_TRUE(Shows(shot, cropped, *at)) << "not the 151 x 101 crop; see " << saved;
}

// A 300 x 400 picture turned by 90 CW shows whole as 400 x 300; 50 typed into Scale Image
// halves it; Straighten by 10 degrees, a hundred steps of the arrow key, leaves no black corner.
TEST_F(E2E, TurnedWholeScaledByTypingAndStraightenedWithoutBlackCorners) {
    const fs::path input_path = m_dir.path() / "upright.bmp";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()(cv::Rect(150, 0, 300, 400))));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(input.size(), cv::Size(300, 400));
    cv::Mat turned, scaled, straightened;
    cv::rotate(input, turned, cv::ROTATE_90_CLOCKWISE);
    cv::resize(turned, scaled, cv::Size(200, 150), 0, 0, cv::INTER_AREA);
    ImgProcessor().StraightenImage(scaled, straightened, 10.0);

    std::optional<Shown> shown;
    StartShowing(input_path, input, "geo", shown);
    ASSERT_TRUE(shown.has_value());
    const std::optional<xcb_window_t> main = shown->main;
    const std::optional<cv::Point> at = shown->at;
    auto shows = [&](const cv::Mat& picture, const std::string& step) {
        const cv::Mat s = GrabUntil([&](const cv::Mat& g) { return Shows(g, picture, *at); });
        const std::string saved = Shot(s, step);
        EXPECT_TRUE(Shows(s, picture, *at)) << step << "; see " << saved;
    };

    // Image > Image Rotation > 90 CW.
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Down", "Right", "Down", "Return"}));
    shows(turned, "geo-turned");

    // Image > Scale Image (the second item from the end that is offered: Crop waits for a
    // selection), 50 and Return.
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Up", "Up", "Return"}));
    const std::optional<xcb_window_t> scale = WaitForWindow("Scale Image");
    ASSERT_TRUE(scale.has_value()) << "no Scale Image; see " << Shot(m_desktop->Grab(), "geo-no");
    ASSERT_TRUE(Activate(*scale));
    Shot(m_desktop->Grab(), "geo-scale-dialog");
    ASSERT_TRUE(Type("50"));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Scale Image"));
    shows(scaled, "geo-scaled");

    // Image > Straighten, the angle by a hundred tenths, Return.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Up", "Return"}));
    const std::optional<xcb_window_t> preview = WaitForWindow("Image Preview");
    ASSERT_TRUE(preview.has_value()) << "no Straighten preview";
    ASSERT_TRUE(Activate(*preview));
    ASSERT_TRUE(Keys(std::vector<std::string>(100, "Right")));
    Shot(m_desktop->Grab(), "geo-straighten-preview");
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Image Preview"));
    shows(straightened, "geo-straightened");
    for (const cv::Point corner :
         {cv::Point(0, 0), cv::Point(straightened.cols - 1, 0), cv::Point(0, straightened.rows - 1),
          cv::Point(straightened.cols - 1, straightened.rows - 1)})
        EXPECT_NE(straightened.at<cv::Vec3b>(corner), cv::Vec3b(0, 0, 0)) << corner;
}

// Flip Horizontal, then Flip Vertical, through the menu; each undone by Ctrl+Z in turn.
TEST_F(E2E, FlipsByTheMenuAndUndoneByKeys) {
    const fs::path input_path = m_dir.path() / "flip.bmp";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()(cv::Rect(150, 0, 300, 400))));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);
    cv::Mat mirrored, upside_down;
    cv::flip(input, mirrored, 1);
    cv::flip(mirrored, upside_down, 0);

    std::optional<Shown> shown;
    StartShowing(input_path, input, "flip", shown);
    ASSERT_TRUE(shown.has_value());
    const std::optional<cv::Point> at = shown->at;
    auto shows = [&](const cv::Mat& picture, const std::string& step) {
        const cv::Mat s = GrabUntil([&](const cv::Mat& g) { return Shows(g, picture, *at); });
        const std::string saved = Shot(s, step);
        EXPECT_TRUE(Shows(s, picture, *at)) << step << "; see " << saved;
    };

    // Image > Image Rotation, after 180, 90 CW and 90 CCW: Flip Horizontal, then Flip Vertical.
    ASSERT_TRUE(
        Keys({"F10", "Right", "Right", "Down", "Down", "Right", "Down", "Down", "Down", "Return"}));
    shows(mirrored, "flip-horizontal");
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Down", "Right", "Down", "Down", "Down",
                      "Down", "Return"}));
    shows(upside_down, "flip-vertical");
    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(mirrored, "flip-vertical-undone");
    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(input, "flip-horizontal-undone");
}
