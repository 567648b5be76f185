// Stepping through a folder by keys, full screen and back, and the look before the changes.

#include "E2EFixture.h"

namespace e2e_test {

TEST_F(E2E, PageDownThroughAFolderFullScreenAndBackAndBackslashForBefore) {
    // Three pictures of one colour each, in an order only a natural sort gives.
    const std::vector<std::pair<std::string, cv::Scalar>> files{
        {"p1.png", cv::Scalar(200, 40, 40)},
        {"p2.png", cv::Scalar(40, 200, 40)},
        {"p10.png", cv::Scalar(40, 40, 200)}};
    const cv::Size size(300, 200);
    for (const auto& [name, colour] : files)
        ASSERT_TRUE(cv::imwrite((m_dir.path() / name).string(), cv::Mat(size, CV_8UC3, colour)));

    const fs::path binary = Install();
    m_app = m_desktop->Start({binary.string(), (m_dir.path() / "p1.png").string()},
                             {"QT_QPA_PLATFORM=xcb"}, "tarvio");
    const std::optional<xcb_window_t> main = WaitForMain();
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    const auto find = [&](const cv::Mat& shot, const cv::Scalar& colour) {
        return FindPicture(shot, cv::Mat(size, CV_8UC3, colour),
                           cv::Rect(0, 0, shot.cols, shot.rows));
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Named, since a lambda cannot capture a structured binding in every compiler.
        const std::string& name = files[i].first;
        const cv::Scalar colour = files[i].second;
        SCOPED_TRACE(name);
        if (i > 0) {
            ASSERT_TRUE(Keys({"Next"}));
        }
        EXPECT_EQ(WaitForTitle(*main, name + " \u2013 Tarvio"), name + " \u2013 Tarvio");
        const cv::Mat shot =
            GrabUntil([&](const cv::Mat& s) { return find(s, colour).has_value(); });
        EXPECT_TRUE(find(shot, colour).has_value()) << "not shown; see " << Shot(shot, name);
    }
    const cv::Scalar last = files.back().second;
    const std::optional<cv::Point> in_window = find(m_desktop->Grab(), last);
    ASSERT_TRUE(in_window.has_value());

    // F11: the picture alone, on black, at the centre of the screen.
    ASSERT_TRUE(Keys({"F11"}));
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        const std::optional<cv::Point> at = find(s, last);
        return at && *at == cv::Point((s.cols - size.width) / 2, (s.rows - size.height) / 2) &&
               IsSolid(s, cv::Rect(0, 0, s.cols, 20), cv::Scalar::all(0));
    });
    const std::string full = Shot(shot, "full-screen");
    const std::optional<cv::Point> centred = find(shot, last);
    ASSERT_TRUE(centred.has_value()) << "see " << full;
    EXPECT_EQ(*centred, cv::Point((shot.cols - size.width) / 2, (shot.rows - size.height) / 2))
        << "see " << full;
    EXPECT_TRUE(IsSolid(shot, cv::Rect(0, 0, shot.cols, 20), cv::Scalar::all(0)))
        << "black around it; see " << full;

    // Escape: the window as it was.
    ASSERT_TRUE(Keys({"Escape"}));
    shot = GrabUntil([&](const cv::Mat& s) { return find(s, last) == in_window; });
    EXPECT_EQ(find(shot, last), in_window) << "see " << Shot(shot, "left-full-screen");
    ASSERT_TRUE(Running()) << "Escape closed the editor";

    // Image > Adjustments > Invert, then Backslash held shows the picture as opened.
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Down", "Down", "Return"}));
    const cv::Scalar inverted(255 - last[0], 255 - last[1], 255 - last[2]);
    shot = GrabUntil([&](const cv::Mat& s) { return find(s, inverted) == in_window; });
    ASSERT_EQ(find(shot, inverted), in_window) << "not inverted; see " << Shot(shot, "inverted");
    ASSERT_TRUE(m_desktop->Xdotool({"keydown", "backslash"}));
    shot = GrabUntil([&](const cv::Mat& s) { return find(s, last) == in_window; });
    EXPECT_EQ(find(shot, last), in_window) << "not as opened; see " << Shot(shot, "before");
    ASSERT_TRUE(m_desktop->Xdotool({"keyup", "backslash"}));
    shot = GrabUntil([&](const cv::Mat& s) { return find(s, inverted) == in_window; });
    EXPECT_EQ(find(shot, inverted), in_window) << "not back; see " << Shot(shot, "after");
    EXPECT_EQ(WaitForTitle(*main, "p10.png* \u2013 Tarvio"), "p10.png* \u2013 Tarvio");

    // Undone, nothing is left to ask about.
    ASSERT_TRUE(Keys({"ctrl+z"}));
    EXPECT_EQ(WaitForTitle(*main, "p10.png \u2013 Tarvio"), "p10.png \u2013 Tarvio");
    ASSERT_TRUE(Keys({"ctrl+q"}));
    EXPECT_TRUE(WaitForExit());
}

} // namespace e2e_test
