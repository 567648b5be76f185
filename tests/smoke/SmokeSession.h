#pragma once

// The real tarvio binary on an X server of its own, with no window manager: the test hands out
// the focus and closes the window the way a window manager would.

#include "XSession.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace smoke {

using namespace xtest;

// A screenshot of a step, in the build folder.
inline std::string Shot(const std::string& name) {
    return TARVIO_SMOKE_LOG_DIR "/" + name + ".png";
}

inline std::string Number(long value) {
    return std::to_string(value);
}

class Session {
public:
    explicit Session(const std::string& name) : m_x(TARVIO_SMOKE_LOG_DIR "/" + name + "-") {
        if (m_x.ready())
            m_app = m_x.Start({TARVIO_BINARY}, {"QT_QPA_PLATFORM=xcb"}, "tarvio");
    }
    ~Session() {
        if (m_app > 0 && !Ended())
            Stop(m_app);
    }

    bool started() const { return m_app > 0; }
    XSession& x() { return m_x; }
    cv::Mat Grab() const { return m_x.Grab(); }

    bool Ended() {
        if (!m_exit_code)
            m_exit_code = WaitFor(m_app, 0ms);
        return m_exit_code.has_value();
    }

    // Grabs the screen until `done` holds for the grab, the time is up or the editor ends;
    // returns the last grab.
    cv::Mat GrabUntil(std::chrono::milliseconds timeout,
                      const std::function<bool(const cv::Mat&)>& done) {
        const auto end = Clock::now() + timeout;
        cv::Mat shot = Grab();
        while (!done(shot) && !Ended() && Clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            shot = Grab();
        }
        return shot;
    }

    // A mapped window of this title, and of this size when one is given: another window may
    // carry the same title.
    std::optional<xcb_window_t> WaitForWindow(const std::string& title,
                                              std::chrono::milliseconds timeout,
                                              std::optional<cv::Size> size = std::nullopt) {
        const auto end = Clock::now() + timeout;
        while (!Ended()) {
            for (const xcb_window_t window : m_x.FindAll(title)) {
                const std::optional<cv::Rect> rect = m_x.Rect(window);
                if (!size || (rect && rect->size() == *size))
                    return window;
            }
            if (Clock::now() >= end)
                break;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    bool Xdotool(const std::vector<std::string>& args) { return m_x.Xdotool(args); }
    bool Click(cv::Point at) { return m_x.Click(at); }

    // Clicks a menu bar title; true once its menu has popped up as an unmanaged window.
    bool OpenMenu(cv::Point title) {
        const std::vector<xcb_window_t> before = m_x.Popups();
        if (!Click(title))
            return false;
        const auto end = Clock::now() + 15s;
        while (!Ended()) {
            if (m_x.Popups() != before)
                return true;
            if (Clock::now() >= end)
                break;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Types a path into the file dialog of this title, whose file name box has the focus, and
    // presses Return. The filled-in screen goes to `shot` when one is named.
    ::testing::AssertionResult EnterPath(const std::string& title, const std::string& path,
                                         const std::string& shot = {}) {
        const std::optional<xcb_window_t> dialog = WaitForWindow(title, 15s);
        if (!dialog)
            return ::testing::AssertionFailure() << "no file dialog titled " << title;
        // There is no window manager to hand out the focus.
        if (!Xdotool({"windowfocus", Number(*dialog)}) || !m_x.Type(path))
            return ::testing::AssertionFailure() << "xdotool failed";
        if (!shot.empty())
            cv::imwrite(shot, Grab());
        if (!Xdotool({"key", "Return"}))
            return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }

    // Closes the editor as a window manager's close button does; its exit code, or nullopt
    // if it is still running afterwards.
    std::optional<int> Close() {
        m_x.SendClose("Tarvio");
        if (!m_exit_code)
            m_exit_code = WaitFor(m_app, 10s);
        return m_exit_code;
    }

private:
    XSession m_x;
    pid_t m_app = -1;
    std::optional<int> m_exit_code;
};

// The mapped main window, and the top of its client area below the menu bar.
struct MainWindow {
    xcb_window_t window;
    cv::Rect rect;
    int menu_height;

    cv::Point At(int x, int y) const {
        return rect.tl() + cv::Point(0, menu_height) + Pixels(x, y);
    }
};

inline std::optional<MainWindow> FindMainWindow(Session& tarvio) {
    const std::optional<xcb_window_t> window = tarvio.x().FindApp("Tarvio");
    if (!window)
        return std::nullopt;
    const std::optional<cv::Rect> rect = tarvio.x().Rect(*window);
    if (!rect)
        return std::nullopt;
    // The client area is 810 x 377 dialog units; the menu bar takes the rest of the height.
    const int menu_height = rect->height - Pixels(0, 377).y;
    if (menu_height <= 0)
        return std::nullopt;
    return MainWindow{*window, *rect, menu_height};
}

inline constexpr int kBlankWidth = 610;
inline constexpr int kBlankHeight = 400;
inline constexpr int kBlankGray = 150;

// Waits for the blank picture, which marks the image frame's top-left corner, then finds the
// main window; reports what went wrong and gives nullopt otherwise.
inline std::optional<MainWindow> WaitForMainWindow(Session& tarvio,
                                                   std::optional<cv::Point>& frame) {
    tarvio.GrabUntil(30s, [&](const cv::Mat& image) {
        const std::optional<cv::Rect> blank =
            FindSolid(image, {kBlankWidth, kBlankHeight}, kBlankGray);
        frame = blank ? std::optional<cv::Point>(blank->tl()) : std::nullopt;
        return frame.has_value();
    });
    if (tarvio.Ended()) {
        ADD_FAILURE() << "tarvio ended on its own";
        return std::nullopt;
    }
    if (!frame) {
        ADD_FAILURE() << "the blank picture never appeared";
        return std::nullopt;
    }
    return FindMainWindow(tarvio);
}

} // namespace smoke
