#pragma once

// An X server of a test's own, with a window manager when asked, and what a user does on it:
// programs started on it, windows found by title, keys and clicks sent with xdotool, and the
// screen grabbed and searched for what it should show.

#include <chrono>
#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

namespace xtest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The environment of this process with `extra` ("NAME=value") put over it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra);

// Starts a program with stdin from /dev/null and its output into `log`, appended to or started
// afresh. `pass_fd`, when given, becomes the child's fd 3.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
            const std::string& log, bool append = true, int pass_fd = -1);

// Waits for a child; its exit code (128 + signal when killed), or nullopt if it is still
// running after `timeout`.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds timeout);

// Ends a child that is still running, politely first; `pid` is -1 afterwards.
void Stop(pid_t& pid);

// Runs a program to its end; its exit code, or nullopt when it was killed at the time limit.
std::optional<int> RunProgram(const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const std::string& log,
                              std::chrono::milliseconds timeout);

// A directory of its own under the temporary folder, removed with the object, so that parallel
// runs share nothing.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Dialog units to pixels at the dialogs' font, where 4 x 8 units are 6 x 13 pixels.
inline cv::Point Pixels(int x, int y) {
    return {(x * 6 + 2) / 4, (y * 13 + 4) / 8};
}

// Screenshots are 8-bit BGR. True when every pixel of `area` has exactly this colour.
bool IsSolid(const cv::Mat& shot, const cv::Rect& area, const cv::Scalar& colour);

// A solid rectangle of exactly this size and gray value, with none of that gray just left of or
// above it.
std::optional<cv::Rect> FindSolid(const cv::Mat& shot, cv::Size size, int gray);

// True when the screen shows `picture` pixel for pixel with its corner at `at`.
bool Shows(const cv::Mat& shot, const cv::Mat& picture, cv::Point at);

// Where in `within` the screen shows `picture`, pixel for pixel.
std::optional<cv::Point> FindPicture(const cv::Mat& shot, const cv::Mat& picture,
                                     const cv::Rect& within);

class XSession {
public:
    // Every log goes to `log_prefix` + its name + ".log". `env` is handed to every program
    // started on the display; `window_manager_rc`, when given, starts openbox with it.
    explicit XSession(std::string log_prefix, std::vector<std::string> env = {},
                      const char* window_manager_rc = nullptr);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // The server takes connections, and the window manager runs if one was asked for.
    bool ready() const { return m_ready; }
    const std::string& display() const { return m_display; }
    std::string Log(const std::string& name) const { return m_log_prefix + name + ".log"; }
    // DISPLAY and what the constructor was given.
    std::vector<std::string> Env() const;

    // Starts a program on this display, its output into Log(log).
    pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
                const std::string& log) const;

    cv::Mat Grab() const;

    // The window's client area in screen coordinates, without a manager's frame.
    std::optional<cv::Rect> Rect(xcb_window_t window) const;

    // The mapped windows that the application titled so, skipping menus and other popups.
    // Walked with xcb rather than `xdotool search`, which dies of an X error when a window goes
    // away during its walk, as dialogs' helper windows do while a dialog closes.
    std::vector<xcb_window_t> FindAll(const std::string& title) const;
    // The viewable window titled `app`, or with a document's name before it ("a.png – app").
    std::optional<xcb_window_t> FindApp(const std::string& app) const;
    // A viewable window of this title other than `except`.
    std::optional<xcb_window_t> Find(const std::string& title,
                                     xcb_window_t except = XCB_WINDOW_NONE) const;

    // The mapped unmanaged windows on the root: menus and other popups.
    std::vector<xcb_window_t> Popups() const;

    // Runs xdotool on this display; true when it succeeded within the time.
    bool Xdotool(std::vector<std::string> args, std::chrono::milliseconds timeout = 30s);
    bool Keys(const std::vector<std::string>& keys, int delay_ms = 30);
    bool Type(const std::string& text);
    bool Click(cv::Point at);

    // Asks every window of this title, mapped or not, to close, as a window manager's close
    // button does.
    void SendClose(const std::string& title) const;

    // The title as the application set it, in UTF-8 (_NET_WM_NAME).
    std::string Utf8Title(xcb_window_t window) const;

private:
    std::vector<xcb_window_t>
    FindWhere(const std::function<bool(const std::string&)>& wanted) const;
    std::vector<xcb_window_t> Children(xcb_window_t parent) const;
    std::string Title(xcb_window_t window) const;
    std::string TextProperty(xcb_window_t window, xcb_atom_t property) const;
    xcb_atom_t Atom(const char* name) const;
    bool WindowManagerRunning() const;

    std::string m_log_prefix;
    std::vector<std::string> m_env;
    pid_t m_xvfb = -1;
    pid_t m_wm = -1;
    std::string m_display;
    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    bool m_ready = false;
    int m_xdotool_calls = 0; // the first call starts its log afresh, the others append
};

} // namespace xtest
