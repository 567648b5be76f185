// One picture edited as a user does it: opened, brightened through its preview with the
// keyboard, saved as PNG through the file and option dialogs, and the window closed; the results
// are read off the screen and the saved file.

#include "SmokeSession.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace smoke;

namespace {

// A lake at dusk: a sky from deep blue to orange, a sun with its glow, two ranges of hills and
// their rippled reflection. 900 x 450, so the editor shows it unscaled; the sun is bright
// enough that brightening saturates it.
cv::Mat Dusk() {
    constexpr int kWidth = 900, kHeight = 450, kHorizon = 300;
    const cv::Point sun(610, 228);
    cv::Mat image(kHeight, kWidth, CV_8UC3);
    for (int y = 0; y < kHorizon; ++y) {
        const double t = std::pow(double(y) / kHorizon, 1.6);
        for (int x = 0; x < kWidth; ++x) {
            const double d2 = std::pow(x - sun.x, 2) + std::pow(y - sun.y, 2);
            const double glow = std::exp(-d2 / (2 * 140.0 * 140.0));
            const cv::Vec3d sky = cv::Vec3d(92, 38, 26) * (1 - t) + cv::Vec3d(96, 136, 236) * t;
            image.at<cv::Vec3b>(y, x) = sky + cv::Vec3d(60, 140, 200) * (0.7 * glow);
        }
    }
    cv::circle(image, sun, 46, cv::Scalar(150, 222, 255), cv::FILLED, cv::LINE_AA);
    cv::circle(image, sun, 38, cv::Scalar(196, 242, 255), cv::FILLED, cv::LINE_AA);
    const std::vector<std::vector<cv::Point>> far_hills{{{0, 300},
                                                         {0, 236},
                                                         {120, 190},
                                                         {250, 238},
                                                         {380, 168},
                                                         {520, 246},
                                                         {640, 214},
                                                         {760, 250},
                                                         {900, 196},
                                                         {900, 300}}};
    const std::vector<std::vector<cv::Point>> near_hills{{{0, 300},
                                                          {0, 268},
                                                          {160, 232},
                                                          {330, 276},
                                                          {470, 244},
                                                          {700, 284},
                                                          {820, 258},
                                                          {900, 272},
                                                          {900, 300}}};
    cv::fillPoly(image, far_hills, cv::Scalar(104, 58, 78), cv::LINE_AA);
    cv::fillPoly(image, near_hills, cv::Scalar(62, 30, 40), cv::LINE_AA);
    // The water mirrors what is above the horizon, darker and bluer, in ripples that grow
    // towards the viewer, with the sun's glitter on them.
    for (int y = kHorizon; y < kHeight; ++y) {
        const int source = 2 * kHorizon - 1 - y;
        const double near = double(y - kHorizon) / (kHeight - kHorizon);
        for (int x = 0; x < kWidth; ++x) {
            const double wave = std::sin(y * 0.55 + x * 0.015);
            const int shift = int(std::lround((1 + 6 * near) * wave));
            const cv::Vec3d above = image.at<cv::Vec3b>(source, std::clamp(x + shift, 0, 899));
            const double spread = (x - sun.x) / (24 + 90 * near);
            const double glitter = std::exp(-spread * spread) * std::pow(std::max(0.0, wave), 6);
            image.at<cv::Vec3b>(y, x) = above * (0.6 + 0.06 * wave) + cv::Vec3d(30, 12, 4) +
                                        cv::Vec3d(120, 200, 255) * (0.8 * glitter);
        }
    }
    return image;
}

bool WaitForFile(Session& tarvio, const std::filesystem::path& path,
                 std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!std::filesystem::exists(path)) {
        if (tarvio.Ended() || Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

} // namespace

// Open, Brightness through its preview, Save as PNG, close: all by keys and clicks, with the
// results read off the screen and the saved file.
TEST(Smoke, BrightenedInThePreviewSavedAsPngAndClosedWithoutAQuestion) {
    TempDir dir("tarvio-smoke");
    ASSERT_FALSE(dir.path().empty());
    const std::string input_path = (dir.path() / "dusk.bmp").string();
    const std::filesystem::path output_path = dir.path() / "saved.png";
    const cv::Mat input = Dusk();
    ASSERT_TRUE(cv::imwrite(input_path, input));
    // Slider 1 runs 0..450 from 225, and the brightness is its position less 225.
    constexpr int kSteps = 30;
    cv::Mat expected;
    cv::add(input, cv::Scalar::all(kSteps), expected);
    // The preview brightens a copy reduced to 150 wide.
    cv::Mat expected_preview;
    cv::resize(input, expected_preview, cv::Size(150, 75), 0, 0, cv::INTER_LINEAR);
    cv::add(expected_preview, cv::Scalar::all(kSteps), expected_preview);

    Session tarvio("edit");
    ASSERT_TRUE(tarvio.started()) << "Xvfb did not start; see " TARVIO_SMOKE_LOG_DIR;
    std::optional<cv::Point> frame;
    const std::optional<MainWindow> main = WaitForMainWindow(tarvio, frame);
    ASSERT_TRUE(main.has_value());

    // 1. Open.
    ASSERT_TRUE(tarvio.Xdotool({"windowfocus", Number(main->window)}));
    ASSERT_TRUE(tarvio.Click(main->At(58, 350)));
    ASSERT_TRUE(tarvio.EnterPath("Load Image", input_path));
    cv::Mat shot = tarvio.GrabUntil(30s, [&](const cv::Mat& image) {
        return Shows(image, input, *frame) && !tarvio.x().Find("Load Image");
    });
    cv::imwrite(Shot("edit-1-opened"), shot);
    ASSERT_TRUE(Shows(shot, input, *frame))
        << "the picture is not shown as it is; see " << Shot("edit-1-opened");

    // 2. Image > Adjustments > Brightness: "Image" is the third title, the rest by keys.
    ASSERT_TRUE(tarvio.OpenMenu(main->rect.tl() + cv::Point(95, main->menu_height / 2)))
        << "the Image menu did not open";
    // Mode, Adjustments: into its submenu, whose first item is Brightness.
    ASSERT_TRUE(tarvio.Xdotool({"key", "--delay", "50", "Down", "Down", "Right", "Return"}));
    const cv::Size preview_size(Pixels(275, 187).x, Pixels(275, 187).y);
    const std::optional<xcb_window_t> preview =
        tarvio.WaitForWindow("Image Preview", 15s, preview_size);
    ASSERT_TRUE(preview.has_value()) << "no preview dialog; see " << Shot("edit-1-opened");
    const std::optional<cv::Rect> preview_rect = tarvio.x().Rect(*preview);
    ASSERT_TRUE(preview_rect.has_value());
    // Slider 1 has the focus from the start.
    ASSERT_TRUE(tarvio.Xdotool({"windowfocus", Number(*preview)}));
    std::vector<std::string> keys{"key", "--delay", "20"};
    keys.insert(keys.end(), kSteps, "Right");
    ASSERT_TRUE(tarvio.Xdotool(keys));
    std::optional<cv::Point> shown_preview;
    shot = tarvio.GrabUntil(30s, [&](const cv::Mat& image) {
        shown_preview = FindPicture(image, expected_preview, *preview_rect);
        return shown_preview.has_value();
    });
    cv::imwrite(Shot("edit-2-preview"), shot);
    cv::imwrite(Shot("preview-dialog"), shot(*preview_rect & cv::Rect(0, 0, shot.cols, shot.rows)));
    ASSERT_TRUE(shown_preview.has_value()) << "the preview does not show the picture brightened by "
                                           << kSteps << "; see " << Shot("edit-2-preview");
    ASSERT_TRUE(tarvio.Click(preview_rect->tl() + Pixels(68, 170)));
    shot = tarvio.GrabUntil(30s, [&](const cv::Mat& image) {
        return Shows(image, expected, *frame) && !tarvio.x().Find("Image Preview");
    });
    cv::imwrite(Shot("edit-3-brightened"), shot);
    ASSERT_TRUE(Shows(shot, expected, *frame))
        << "the editor does not show the brightened picture; see " << Shot("edit-3-brightened");

    // 3. Save, as a new PNG, at the quality the options start at.
    ASSERT_TRUE(tarvio.Click(main->At(266, 350)));
    ASSERT_TRUE(tarvio.EnterPath("Save As", output_path.string(), Shot("edit-4-save-as")));
    const std::optional<xcb_window_t> options = tarvio.WaitForWindow("Save Option", 15s);
    ASSERT_TRUE(options.has_value()) << "no Save Option dialog";
    const std::optional<cv::Rect> options_rect = tarvio.x().Rect(*options);
    ASSERT_TRUE(options_rect.has_value());
    cv::imwrite(Shot("edit-5-save-option"), tarvio.Grab());
    // The middle of OK, in dialog units.
    ASSERT_TRUE(tarvio.Click(options_rect->tl() + Pixels(63, 103)));

    // 4. The file holds exactly the brightened pixels. It is renamed into place once written.
    const bool written = WaitForFile(tarvio, output_path, 30s);
    cv::imwrite(Shot("edit-6-saved"), tarvio.GrabUntil(15s, [&](const cv::Mat&) {
        return !tarvio.x().Find("Save Option");
    }));
    ASSERT_TRUE(written) << "nothing was saved; see " << Shot("edit-6-saved");
    const cv::Mat saved = cv::imread(output_path.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(saved.type(), CV_8UC3);
    ASSERT_EQ(saved.size(), expected.size());
    EXPECT_EQ(cv::norm(saved, expected, cv::NORM_INF), 0.0) << "the saved pixels differ";

    // 5. Saved, so closing asks nothing.
    const std::optional<int> code = tarvio.Close();
    ASSERT_TRUE(code.has_value()) << "closing after the save did not end the process";
    EXPECT_EQ(*code, 0);
}
