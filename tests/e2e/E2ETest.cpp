// The whole program as a user meets it: the build installed into a fresh prefix, the installed
// binary started on its own X server under a real window manager, driven only by key presses
// and clicks, and judged only by the screen and the file it saves.

#include "imaging/ImgProcessor.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kOutDir = TARVIO_E2E_OUT_DIR;

// The environment of this process with `extra` ("NAME=value") put over it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : extra)
        vars[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> env;
    for (const auto& [name, entry] : vars)
        env.push_back(entry);
    return env;
}

// Starts a program with stdin from /dev/null and its output into the log. `pass_fd`, when
// given, becomes the child's fd 3.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
            const std::string& log, int pass_fd = -1) {
    // Everything the child needs is built before the fork.
    const std::vector<std::string> env = EnvironmentWith(env_extra);
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int null_fd = open("/dev/null", O_RDWR);
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null_fd, STDIN_FILENO);
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    if (pass_fd >= 0 && pass_fd != 3)
        dup2(pass_fd, 3);
    for (int fd = pass_fd >= 0 ? 4 : 3; fd < 1024; ++fd)
        close(fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Waits for a child; nullopt if it is still running after `timeout`.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (true) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

void Stop(pid_t& pid) {
    if (pid > 0 && !WaitFor(pid, 0ms)) {
        kill(pid, SIGTERM);
        if (!WaitFor(pid, 5s)) {
            kill(pid, SIGKILL);
            WaitFor(pid, 5s);
        }
    }
    pid = -1;
}

// Reads `fd` until it closes or the time is up.
std::string ReadAll(int fd, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    std::string text;
    char buffer[4096];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (poll(&p, 1, int(std::max<long>(left.count(), 1))) <= 0)
            continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    return text;
}

// Runs a program to its end; its exit code, or nullopt when it was killed at the time limit.
std::optional<int> RunProgram(const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const std::string& log,
                              std::chrono::milliseconds timeout) {
    const pid_t pid = Spawn(args, env, log);
    const std::optional<int> code = WaitFor(pid, timeout);
    if (!code) {
        kill(pid, SIGKILL);
        WaitFor(pid, 5s);
    }
    return code;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = fs::temp_directory_path() / "tarvio-e2e-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Dialog units to pixels at the dialogs' font, where 4 x 8 units are 6 x 13 pixels.
cv::Point Pixels(int x, int y) {
    return {(x * 6 + 2) / 4, (y * 13 + 4) / 8};
}

cv::Rect Inset(const cv::Rect& r, int by) {
    return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

cv::Mat Mask(const cv::Mat& shot, const cv::Scalar& colour) {
    cv::Mat mask;
    cv::inRange(shot, colour, colour, mask);
    return mask;
}

bool IsSolid(const cv::Mat& shot, const cv::Rect& area, const cv::Scalar& colour) {
    const cv::Rect inside = area & cv::Rect(0, 0, shot.cols, shot.rows);
    return inside == area && cv::countNonZero(Mask(shot(area), colour)) == area.area();
}

// A solid rectangle of exactly this size and gray value.
std::optional<cv::Rect> FindSolid(const cv::Mat& shot, cv::Size size, int gray) {
    const cv::Mat mask = Mask(shot, cv::Scalar::all(gray));
    for (int y = 1; y + size.height < shot.rows; ++y)
        for (int x = 1; x + size.width < shot.cols; ++x) {
            if (!mask.at<uchar>(y, x) || mask.at<uchar>(y - 1, x) || mask.at<uchar>(y, x - 1))
                continue;
            const cv::Rect r({x, y}, size);
            if (cv::countNonZero(mask(r)) == r.area() && !mask.at<uchar>(y, x + size.width) &&
                !mask.at<uchar>(y + size.height, x))
                return r;
        }
    return std::nullopt;
}

// True when the screen shows `picture` pixel for pixel with its corner at `at`.
bool Shows(const cv::Mat& shot, const cv::Mat& picture, cv::Point at) {
    const cv::Rect r(at, picture.size());
    if ((r & cv::Rect(0, 0, shot.cols, shot.rows)) != r)
        return false;
    return cv::norm(shot(r), picture, cv::NORM_INF) == 0;
}

std::optional<cv::Point> FindPicture(const cv::Mat& shot, const cv::Mat& picture,
                                     const cv::Rect& within) {
    const cv::Vec3b corner = picture.at<cv::Vec3b>(0, 0);
    for (int y = std::max(within.y, 0); y < within.br().y && y < shot.rows; ++y)
        for (int x = std::max(within.x, 0); x < within.br().x && x < shot.cols; ++x)
            if (shot.at<cv::Vec3b>(y, x) == corner && Shows(shot, picture, {x, y}))
                return cv::Point(x, y);
    return std::nullopt;
}

// The lowest row of `area` with a pixel that is not white, or -1.
int LowestInk(const cv::Mat& shot, const cv::Rect& area) {
    const cv::Mat white = Mask(shot(area), cv::Scalar::all(255));
    for (int y = area.height - 1; y >= 0; --y)
        if (cv::countNonZero(white.row(y)) < area.width)
            return y;
    return -1;
}

// 600 x 400, so the editor shows it unscaled: gradients, shapes in strong colours and a word,
// so that no operation can go unnoticed and the histogram has something to plot.
cv::Mat MakePicture() {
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

// An X server of its own with a window manager on it.
class Desktop {
public:
    explicit Desktop(const fs::path& home) : m_home(home) {
        // Xvfb picks a free display itself and names it on fd 3 once it takes connections.
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_xvfb = Spawn(
            {TARVIO_XVFB, "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
            {}, Log("xvfb"), fds[1]);
        close(fds[1]);
        std::string number = ReadAll(fds[0], 30s);
        close(fds[0]);
        number = number.substr(0, number.find('\n'));
        if (number.empty())
            return;
        m_display = ":" + number;
        m_connection = xcb_connect(m_display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_wm = Spawn({TARVIO_OPENBOX, "--sm-disable", "--config-file", TARVIO_OPENBOX_RC}, Env(),
                     Log("openbox"));
        const auto end = Clock::now() + 30s;
        while (!WindowManagerRunning() && !WaitFor(m_wm, 0ms) && Clock::now() < end)
            std::this_thread::sleep_for(20ms);
        m_ready = WindowManagerRunning();
    }
    ~Desktop() {
        Stop(m_wm);
        if (m_connection)
            xcb_disconnect(m_connection);
        Stop(m_xvfb);
    }

    bool ready() const { return m_ready; }

    // A fresh user on this display: settings, caches and runtime files in the test's folder.
    std::vector<std::string> Env() const {
        return {"DISPLAY=" + m_display, "XDG_CONFIG_HOME=" + (m_home / "config").string(),
                "XDG_CACHE_HOME=" + (m_home / "cache").string(),
                "XDG_DATA_HOME=" + (m_home / "data").string(),
                "XDG_RUNTIME_DIR=" + (m_home / "runtime").string()};
    }

    static std::string Log(const std::string& name) { return kOutDir + "/" + name + ".log"; }

    cv::Mat Grab() const {
        const auto cookie =
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, 0, 0,
                          m_screen->width_in_pixels, m_screen->height_in_pixels, ~0u);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(m_connection, cookie, nullptr);
        if (!reply)
            return {};
        const cv::Mat view(m_screen->height_in_pixels, m_screen->width_in_pixels, CV_8UC4,
                           xcb_get_image_data(reply));
        cv::Mat bgr;
        cv::cvtColor(view, bgr, cv::COLOR_BGRA2BGR);
        free(reply);
        return bgr;
    }

    // The window's client area in screen coordinates, without the manager's frame.
    std::optional<cv::Rect> Rect(xcb_window_t window) const {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_screen->root, 0, 0),
            nullptr);
        std::optional<cv::Rect> rect;
        if (geometry && origin)
            rect = cv::Rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        free(geometry);
        free(origin);
        return rect;
    }

    // The mapped window that the application titled so, skipping menus and other popups.
    // Walked with xcb rather than `xdotool search`, which dies of an X error when a window
    // goes away during its walk, as dialogs' helper windows do while a dialog closes.
    std::optional<xcb_window_t> Find(const std::string& title) const {
        std::vector<xcb_window_t> pending = Children(m_screen->root);
        while (!pending.empty()) {
            const xcb_window_t window = pending.back();
            pending.pop_back();
            if (!Viewable(window))
                continue;
            if (Title(window) == title)
                return window;
            const std::vector<xcb_window_t> below = Children(window);
            pending.insert(pending.end(), below.begin(), below.end());
        }
        return std::nullopt;
    }

    // The title as the application set it, in UTF-8 (_NET_WM_NAME).
    std::string TitleOf(xcb_window_t window) const {
        static const char name[] = "_NET_WM_NAME";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return {};
        xcb_get_property_reply_t* prop = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, atom->atom, XCB_ATOM_ANY, 0, 256), nullptr);
        std::string title;
        if (prop)
            title.assign(static_cast<const char*>(xcb_get_property_value(prop)),
                         xcb_get_property_value_length(prop));
        free(prop);
        free(atom);
        return title;
    }

private:
    std::vector<xcb_window_t> Children(xcb_window_t parent) const {
        std::vector<xcb_window_t> windows;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
        if (!tree)
            return windows; // gone meanwhile
        const xcb_window_t* children = xcb_query_tree_children(tree);
        windows.assign(children, children + xcb_query_tree_children_length(tree));
        free(tree);
        return windows;
    }

    // Mapped with all its ancestors, and no popup.
    bool Viewable(xcb_window_t window) const {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                              !attributes->override_redirect;
        free(attributes);
        return viewable;
    }

    std::string Title(xcb_window_t window) const {
        xcb_get_property_reply_t* prop = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256),
            nullptr);
        std::string title;
        if (prop)
            title.assign(static_cast<const char*>(xcb_get_property_value(prop)),
                         xcb_get_property_value_length(prop));
        free(prop);
        return title;
    }

    bool WindowManagerRunning() const {
        static const char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        xcb_get_property_reply_t* prop = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, m_screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool set = prop && xcb_get_property_value_length(prop) > 0;
        free(prop);
        free(atom);
        return set;
    }

    fs::path m_home;
    pid_t m_xvfb = -1;
    pid_t m_wm = -1;
    std::string m_display;
    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    bool m_ready = false;
};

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
        m_desktop.emplace(m_dir.path());
        ASSERT_TRUE(m_desktop->ready())
            << "no X server with a window manager; see the logs in " << kOutDir;
    }
    void TearDown() override {
        if (Running())
            Stop(m_app);
        m_desktop.reset();
    }

    // True when xdotool succeeded.
    bool Xdotool(std::vector<std::string> args, std::chrono::milliseconds timeout = 30s) {
        args.insert(args.begin(), TARVIO_XDOTOOL);
        return RunProgram(args, m_desktop->Env(), Desktop::Log("xdotool"), timeout) == 0;
    }

    // The mapped window of this title, once there is one.
    std::optional<xcb_window_t> WaitForWindow(const std::string& title) {
        const auto end = Clock::now() + 30s;
        while (Running() && Clock::now() < end) {
            if (const std::optional<xcb_window_t> window = m_desktop->Find(title))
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
        return Xdotool({"windowactivate", "--sync", std::to_string(window)});
    }

    bool Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args{"key", "--delay", "30"};
        args.insert(args.end(), keys.begin(), keys.end());
        return Xdotool(args);
    }

    bool Type(const std::string& text) { return Xdotool({"type", "--delay", "20", text}); }

    // Waits until `window` has this title; the title it has then.
    std::string WaitForTitle(xcb_window_t window, const std::string& title) {
        const auto end = Clock::now() + 30s;
        std::string now = m_desktop->TitleOf(window);
        while (now != title && Running() && Clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            now = m_desktop->TitleOf(window);
        }
        return now;
    }

    bool Click(cv::Point at) {
        return Xdotool(
            {"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "click", "1"});
    }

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

    TempDir m_dir;
    std::optional<Desktop> m_desktop;
    pid_t m_app = -1;
    std::optional<int> m_exit_code;
    int m_step = 0;
};

} // namespace

TEST_F(E2E, InstalledEditorOpensEditsWithBothViewsSavesAPngAndQuits) {
    // Installed as a user would, into a prefix that nothing else has touched.
    const fs::path prefix = m_dir.path() / "prefix";
    const std::optional<int> install =
        RunProgram({TARVIO_CMAKE, "--install", TARVIO_BUILD_DIR, "--prefix", prefix}, {},
                   Desktop::Log("install"), 120s);
    ASSERT_EQ(install, 0) << "cmake --install failed; see " << Desktop::Log("install");
    const fs::path binary = prefix / "bin" / "tarvio";
    ASSERT_TRUE(fs::exists(binary));

    const fs::path input_path = m_dir.path() / "picture.bmp";
    const fs::path output_path = m_dir.path() / "edited.png";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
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
    cv::resize(inverted, expected_preview, cv::Size(150, 100), 0, 0, cv::INTER_LINEAR);
    processor.AdjustBrightness(expected_preview, expected_preview, kSteps);

    m_app = Spawn(
        {binary.string()},
        [&] {
            std::vector<std::string> env = m_desktop->Env();
            env.push_back("QT_QPA_PLATFORM=xcb");
            return env;
        }(),
        Desktop::Log("tarvio"));
    const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    const std::optional<cv::Rect> main_rect = m_desktop->Rect(*main);
    ASSERT_TRUE(main_rect.has_value());
    // The client area is 810 x 377 dialog units; the menu bar takes the rest of the height.
    const cv::Point client = main_rect->tl() + cv::Point(0, main_rect->height - Pixels(0, 377).y);
    const cv::Rect history_list =
        Inset(cv::Rect(client + Pixels(646, 271), cv::Size(Pixels(152, 85))), 3);

    // The blank picture marks the image frame's corner; the blank histogram its panel.
    std::optional<cv::Rect> frame, histogram;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        frame = FindSolid(s, {610, 400}, 150);
        histogram = FindSolid(s, {220, 180}, 200);
        return frame && histogram;
    });
    const std::string started = Shot(shot, "started");
    ASSERT_TRUE(frame && histogram) << "no blank picture and histogram; see " << started;
    ASSERT_TRUE(IsSolid(shot, history_list, cv::Scalar::all(255)))
        << "the history list is not where the layout puts it; see " << started;

    // Open through the file dialog.
    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
    ASSERT_TRUE(load.has_value()) << "Ctrl+O opened no Load Image dialog";
    ASSERT_TRUE(Activate(*load));
    ASSERT_TRUE(Type(input_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Load Image"));
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, input, frame->tl()); });
    const std::string opened = Shot(shot, "opened");
    ASSERT_TRUE(Shows(shot, input, frame->tl())) << "the picture is not shown; see " << opened;

    // View > Histogram and View > History. F10 opens File; Right opens Edit, the next Image
    // with Mode, its first item, selected, so the next Right opens Mode's submenu and the one
    // after moves on to Filter; the fifth reaches View, whose first item is Image Information.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Right", "Right", "Right", "Down", "Return"}));
    shot =
        GrabUntil([&](const cv::Mat& s) { return !IsSolid(s, *histogram, cv::Scalar::all(200)); });
    const std::string histogram_on = Shot(shot, "histogram-on");
    ASSERT_FALSE(IsSolid(shot, *histogram, cv::Scalar::all(200)))
        << "View > Histogram plotted nothing; see " << histogram_on;
    ASSERT_TRUE(
        Keys({"F10", "Right", "Right", "Right", "Right", "Right", "Down", "Down", "Return"}));

    // Image > Adjustments > Invert, applied at once and written into the history.
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Down", "Down", "Return"}));
    shot = GrabUntil([&](const cv::Mat& s) {
        return Shows(s, inverted, frame->tl()) && LowestInk(s, history_list) >= 0;
    });
    const std::string after_invert = Shot(shot, "inverted");
    ASSERT_TRUE(Shows(shot, inverted, frame->tl())) << "not inverted; see " << after_invert;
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
    ASSERT_TRUE(Keys(std::vector<std::string>(kSteps, "Right")));
    shot = GrabUntil([&](const cv::Mat& s) {
        return FindPicture(s, expected_preview, *preview_rect).has_value();
    });
    const std::string previewed = Shot(shot, "preview");
    ASSERT_TRUE(FindPicture(shot, expected_preview, *preview_rect).has_value())
        << "the preview does not show the brightened copy; see " << previewed;
    ASSERT_TRUE(Click(preview_rect->tl() + Pixels(68, 170)));
    ASSERT_TRUE(WaitUntilGone("Image Preview"));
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
    while (!fs::exists(output_path) && Running() && Clock::now() < save_end)
        std::this_thread::sleep_for(50ms);
    const std::string saved_shot = Shot(m_desktop->Grab(), "saved");

    // The file holds exactly the edited pixels.
    ASSERT_TRUE(fs::exists(output_path)) << "nothing was saved; see " << saved_shot;
    const cv::Mat saved = cv::imread(output_path.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(saved.type(), CV_8UC3);
    ASSERT_EQ(saved.size(), expected.size());
    EXPECT_EQ(cv::norm(saved, expected, cv::NORM_INF), 0.0) << "the saved pixels differ";

    // Saved, so Ctrl+Q quits without a question.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+q"}));
    const auto quit_end = Clock::now() + 30s;
    while (Running() && Clock::now() < quit_end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(m_exit_code.has_value())
        << "Ctrl+Q did not end tarvio; see " << Shot(m_desktop->Grab(), "not-quit");
    EXPECT_EQ(*m_exit_code, 0);
}

TEST_F(E2E, UndoAndRedoByKeysAndNothingLostUnasked) {
    const fs::path input_path = m_dir.path() / "picture.bmp";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);
    cv::Mat inverted;
    ImgProcessor().InvertImage(input, inverted);

    m_app = Spawn(
        {std::string(TARVIO_BUILD_DIR) + "/app/tarvio"},
        [&] {
            std::vector<std::string> env = m_desktop->Env();
            env.push_back("QT_QPA_PLATFORM=xcb");
            return env;
        }(),
        Desktop::Log("tarvio-undo"));
    const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    std::optional<cv::Rect> frame;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        return (frame = FindSolid(s, {610, 400}, 150)).has_value();
    });
    ASSERT_TRUE(frame.has_value()) << "no blank picture; see " << Shot(shot, "undo-started");

    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
    ASSERT_TRUE(load.has_value()) << "Ctrl+O opened no Load Image dialog";
    ASSERT_TRUE(Activate(*load));
    ASSERT_TRUE(Type(input_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Load Image"));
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
    const auto quit_end = Clock::now() + 30s;
    while (Running() && Clock::now() < quit_end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(m_exit_code.has_value())
        << "Ctrl+Q did not end tarvio; see " << Shot(m_desktop->Grab(), "undo-not-quit");
    EXPECT_EQ(*m_exit_code, 0);
}
