#pragma once

// The whole program as a user meets it: the build installed into a fresh prefix, the installed
// binary started on its own X server under a real window manager, driven only by key presses
// and clicks, and judged only by the screen and the file it saves. The fixture and helpers
// every end-to-end test shares.

#include "XSession.h"
#include "imaging/ImgProcessor.h"
#include "tests/support/HandMadeFormats.h"
#include "tests/support/Sanitizers.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <zlib.h>

namespace e2e_test {

using namespace xtest;
namespace fs = std::filesystem;

inline const std::string kOutDir = TARVIO_E2E_OUT_DIR;

inline cv::Rect Inset(const cv::Rect& r, int by) {
    return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

inline cv::Mat Mask(const cv::Mat& shot, const cv::Scalar& colour) {
    cv::Mat mask;
    cv::inRange(shot, colour, colour, mask);
    return mask;
}

// The lowest row of `area` with a pixel that is not white, or -1.
inline int LowestInk(const cv::Mat& shot, const cv::Rect& area) {
    const cv::Mat white = Mask(shot(area), cv::Scalar::all(255));
    for (int y = area.height - 1; y >= 0; --y)
        if (cv::countNonZero(white.row(y)) < area.width)
            return y;
    return -1;
}

// 600 x 400, so the editor shows it unscaled: gradients, shapes in strong colours and a word,
// so that no operation can go unnoticed and the histogram has something to plot.
inline cv::Mat MakePicture() {
    cv::Mat image(400, 600, CV_8UC3);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(40 + 160 * x / 599, 30 + 180 * y / 399, 200 - 120 * x / 599);
    cv::circle(image, {170, 190}, 95, cv::Scalar(30, 200, 250), cv::FILLED, cv::LINE_AA);
    cv::rectangle(image, cv::Rect(330, 60, 220, 120), cv::Scalar(200, 60, 40), cv::FILLED);
    const std::vector<std::vector<cv::Point>> peak{{{300, 380}, {420, 210}, {560, 380}}};
    cv::fillPoly(image, peak, cv::Scalar(60, 170, 40), cv::LINE_AA);
    cv::putText(image, "Tarvio", {40, 360}, cv::FONT_HERSHEY_DUPLEX, 2.0, cv::Scalar(250, 250, 250),
                3, cv::LINE_AA);
    return image;
}

class E2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        // Logs are appended to, and screenshots of an earlier run would mislead.
        for (const fs::directory_entry& entry : fs::directory_iterator(kOutDir)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".log" || name.starts_with("step-"))
                fs::remove(entry.path());
        }
        for (const char* sub : {"config", "cache", "data", "runtime"})
            fs::create_directories(m_dir.path() / sub);
        chmod((m_dir.path() / "runtime").c_str(), 0700);
        // A fresh user on the display: settings, caches and runtime files in the test's folder.
        const fs::path home = m_dir.path();
        m_desktop.emplace(
            kOutDir + "/",
            std::vector<std::string>{"XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "XDG_CACHE_HOME=" + (home / "cache").string(),
                                     "XDG_DATA_HOME=" + (home / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (home / "runtime").string()},
            TARVIO_OPENBOX_RC);
        ASSERT_TRUE(m_desktop->ready())
            << "no X server with a window manager; see the logs in " << kOutDir;
    }
    void TearDown() override {
        if (Running())
            Stop(m_app);
        m_desktop.reset();
    }

    // The mapped window of this title (other than `except`), once there is one.
    std::optional<xcb_window_t> WaitForWindow(const std::string& title,
                                              xcb_window_t except = XCB_WINDOW_NONE) {
        const auto end = Clock::now() + 30s;
        while (Running() && Clock::now() < end) {
            if (const std::optional<xcb_window_t> window = m_desktop->Find(title, except))
                return window;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // The main window, also once its title names the picture it shows.
    std::optional<xcb_window_t> WaitForMain() {
        const auto end = Clock::now() + 30s;
        while (Running() && Clock::now() < end) {
            if (const std::optional<xcb_window_t> window = m_desktop->FindApp("Tarvio"))
                return window;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // True once no mapped window has this title.
    bool WaitUntilGone(const std::string& title) {
        const auto end = Clock::now() + 30s;
        while (Clock::now() < end) {
            if (!m_desktop->Find(title))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Asks the window manager to focus the window and waits until it has.
    bool Activate(xcb_window_t window) {
        return m_desktop->Xdotool({"windowactivate", "--sync", std::to_string(window)});
    }

    bool Keys(const std::vector<std::string>& keys) { return m_desktop->Keys(keys); }
    bool Type(const std::string& text) { return m_desktop->Type(text); }
    bool Click(cv::Point at) { return m_desktop->Click(at); }

    bool Running() {
        if (m_app > 0 && !m_exit_code)
            m_exit_code = WaitFor(m_app, 0ms);
        return m_app > 0 && !m_exit_code;
    }

    // Grabs the screen until `done` holds, the time is up or Tarvio ends; the last grab.
    cv::Mat GrabUntil(const std::function<bool(const cv::Mat&)>& done) {
        const auto end = Clock::now() + 30s;
        cv::Mat shot = m_desktop->Grab();
        while (!done(shot) && Running() && Clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            shot = m_desktop->Grab();
        }
        return shot;
    }

    // Saves a screenshot of this step into the build folder; its path.
    std::string Shot(const cv::Mat& shot, const std::string& name) {
        const std::string path =
            kOutDir + "/step-" + std::to_string(++m_step) + "-" + name + ".png";
        cv::imwrite(path, shot);
        return path;
    }

    // The main window and its image frame, once the editor has opened a picture by Ctrl+O.
    struct Opened {
        xcb_window_t main;
        cv::Rect frame;
    };

    // Starts the editor with no picture, finds its blank picture, and opens `path` through the
    // Load Image dialog by keys, as a person does. Empty, with the failure said, when a step fails.
    std::optional<Opened> StartAndOpenByKeys(const fs::path& path, const std::string& tag) {
        std::optional<Opened> opened;
        StartAndOpen(path, tag, opened);
        return opened;
    }

    void StartAndOpen(const fs::path& path, const std::string& tag, std::optional<Opened>& out) {
        m_app = m_desktop->Start({std::string(TARVIO_BUILD_DIR) + "/app/tarvio"},
                                 {"QT_QPA_PLATFORM=xcb"}, "tarvio-" + tag);
        const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
        ASSERT_TRUE(main.has_value()) << "the main window never appeared";
        ASSERT_TRUE(Activate(*main));
        std::optional<cv::Rect> frame;
        const cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
            return (frame = FindSolid(s, {610, 400}, 150)).has_value();
        });
        ASSERT_TRUE(frame.has_value()) << "no blank picture; see " << Shot(shot, tag + "-started");
        ASSERT_TRUE(Keys({"ctrl+o"}));
        const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
        ASSERT_TRUE(load.has_value()) << "Ctrl+O opened no Load Image dialog";
        ASSERT_TRUE(Activate(*load));
        ASSERT_TRUE(Type(path.string()));
        ASSERT_TRUE(Keys({"Return"}));
        ASSERT_TRUE(WaitUntilGone("Load Image"));
        out = Opened{*main, *frame};
    }

    // The main window and where the picture shows in it.
    struct Shown {
        xcb_window_t main;
        cv::Point at;
    };

    // Starts the editor with `path` on its command line and waits until it shows `picture`.
    // Empty, with the failure said, when a step fails.
    void StartShowing(const fs::path& path, const cv::Mat& picture, const std::string& tag,
                      std::optional<Shown>& out) {
        m_app = m_desktop->Start({std::string(TARVIO_BUILD_DIR) + "/app/tarvio", path.string()},
                                 {"QT_QPA_PLATFORM=xcb"}, "tarvio-" + tag);
        const std::optional<xcb_window_t> main = WaitForMain();
        ASSERT_TRUE(main.has_value()) << "the main window never appeared";
        ASSERT_TRUE(Activate(*main));
        std::optional<cv::Point> at;
        const cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
            return (at = FindPicture(s, picture, cv::Rect(0, 0, s.cols, s.rows))).has_value();
        });
        ASSERT_TRUE(at.has_value())
            << "the picture is not shown; see " << Shot(shot, tag + "-opened");
        out = Shown{*main, *at};
    }

    // Waits until `window` has this title; the title it has then.
    std::string WaitForTitle(xcb_window_t window, const std::string& title) {
        const auto end = Clock::now() + 30s;
        std::string now = m_desktop->Utf8Title(window);
        while (now != title && Running() && Clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            now = m_desktop->Utf8Title(window);
        }
        return now;
    }

    // Installs the build into a fresh prefix; the installed binary.
    fs::path Install() {
        const fs::path prefix = m_dir.path() / "prefix";
        const std::optional<int> install =
            RunProgram({TARVIO_CMAKE, "--install", TARVIO_BUILD_DIR, "--prefix", prefix}, {},
                       m_desktop->Log("install"), 120s);
        EXPECT_EQ(install, 0) << "cmake --install failed; see " << m_desktop->Log("install");
        return prefix / "bin" / "tarvio";
    }

    // Starts Tarvio as this desktop's user and waits for its main window, focused.
    std::optional<xcb_window_t> Start(const fs::path& binary) {
        m_exit_code.reset();
        m_app = m_desktop->Start({binary.string()}, {"QT_QPA_PLATFORM=xcb"}, "tarvio");
        const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
        if (main && !Activate(*main))
            return std::nullopt;
        return main;
    }

    // Waits for Tarvio to end; true if it did.
    bool WaitForExit() {
        const auto end = Clock::now() + 30s;
        while (Running() && Clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return !Running();
    }

    TempDir m_dir{"tarvio-e2e"};
    std::optional<XSession> m_desktop;
    pid_t m_app = -1;
    std::optional<int> m_exit_code;
    int m_step = 0;
};

} // namespace e2e_test
