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

    m_app = m_desktop->Start({std::string(TARVIO_BUILD_DIR) + "/app/tarvio", input_path.string()},
                             {"QT_QPA_PLATFORM=xcb"}, "tarvio-ratio");
    const std::optional<xcb_window_t> main = WaitForMain();
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    std::optional<cv::Point> at;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        return (at = FindPicture(s, input, cv::Rect(0, 0, s.cols, s.rows))).has_value();
    });
    ASSERT_TRUE(at.has_value()) << "the picture is not shown; see " << Shot(shot, "ratio-opened");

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
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, cropped, *at); });
    const std::string saved = Shot(shot, "ratio-cropped");
    EXPECT_TRUE(Shows(shot, cropped, *at)) << "not the 151 x 101 crop; see " << saved;
}
