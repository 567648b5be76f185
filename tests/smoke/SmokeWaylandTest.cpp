// Starts the real tarvio binary with Qt's Wayland platform under weston's headless backend, which
// draws into memory, and looks at the compositor's screenshot: the window must show its blank
// pictures, as under X.

#include "XSession.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <thread>

using namespace xtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSocket = "tarvio-test";

// One screenshot through weston's screenshooter, which writes it into its working folder.
cv::Mat Screenshot(const fs::path& folder, const std::string& log) {
    const std::optional<int> code =
        RunProgram({"/bin/sh", "-c", "cd \"$SHOT_FOLDER\" && exec \"$0\"", TARVIO_SCREENSHOOTER},
                   {"SHOT_FOLDER=" + folder.string(), "WAYLAND_DISPLAY=" + std::string(kSocket),
                    "XDG_RUNTIME_DIR=" + folder.string()},
                   log, 10s);
    cv::Mat shot;
    if (code != 0)
        return shot;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == ".png") {
            shot = cv::imread(entry.path().string(), cv::IMREAD_COLOR);
            fs::remove(entry.path(), ignored);
        }
    }
    return shot;
}

} // namespace

TEST(SmokeWayland, MainWindowShowsItsBlankPicturesUnderAWaylandCompositor) {
    // Also weston's XDG_RUNTIME_DIR, where it makes its socket: private, as it must be.
    const TempDir runtime("tarvio-wayland");
    ASSERT_FALSE(runtime.path().empty());
    const std::string log = TARVIO_SMOKE_LOG_DIR "/wayland-";
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime.path().string(),
                                       "WAYLAND_DISPLAY=" + std::string(kSocket)};

    // --debug opens the screenshooter to clients; --use-pixman makes the headless output draw.
    // The main window is 1215 pixels wide: the output has room for it below the shell's panel.
    pid_t weston =
        Spawn({TARVIO_WESTON, "--backend=headless-backend.so", "--use-pixman", "--width=1600",
               "--height=1000", "--socket=" + std::string(kSocket), "--idle-time=0", "--debug"},
              env, log + "weston.log", false);
    const auto weston_up = Clock::now() + 15s;
    while (!fs::exists(runtime.path() / kSocket) && !WaitFor(weston, 0ms) &&
           Clock::now() < weston_up)
        std::this_thread::sleep_for(20ms);
    if (!fs::exists(runtime.path() / kSocket)) {
        Stop(weston);
        FAIL() << "weston did not start; see " << log << "weston.log";
    }

    // wayland alone: a missing plugin must fail here, not fall back to X.
    std::vector<std::string> app_env = env;
    app_env.push_back("QT_QPA_PLATFORM=wayland");
    pid_t tarvio = Spawn({TARVIO_BINARY}, app_env, log + "tarvio.log", false);

    std::optional<cv::Rect> picture, histogram;
    cv::Mat shot;
    const auto shown = Clock::now() + 30s;
    while (!WaitFor(tarvio, 0ms) && Clock::now() < shown) {
        shot = Screenshot(runtime.path(), log + "screenshooter.log");
        if (!shot.empty()) {
            picture = FindSolid(shot, {610, 400}, 150);
            histogram = FindSolid(shot, {220, 180}, 200);
            if (picture && histogram)
                break;
        }
        std::this_thread::sleep_for(100ms);
    }
    const bool running = !WaitFor(tarvio, 0ms);
    Stop(tarvio);
    Stop(weston);

    if (!shot.empty())
        cv::imwrite(TARVIO_SMOKE_LOG_DIR "/wayland.png", shot);
    ASSERT_TRUE(running) << "tarvio ended on its own; see " << log << "tarvio.log";
    ASSERT_FALSE(shot.empty()) << "no screenshot from weston; see " << log << "screenshooter.log";
    EXPECT_TRUE(picture.has_value())
        << "no 610x400 picture of gray 150; see " TARVIO_SMOKE_LOG_DIR "/wayland.png";
    EXPECT_TRUE(histogram.has_value()) << "no 220x180 histogram of gray 200";
}
