// Starts the real tarvio binary on a private Xvfb display and looks at the screen: the blank
// pictures after start, a picture opened through the editor's own file dialog with real key
// presses and clicks, and one brightened through its preview and saved as PNG. Each test closes
// the window the way a window manager would.

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using namespace std::chrono_literals;

std::string LogPath(const std::string& name) {
    return TARVIO_SMOKE_LOG_DIR "/" + name + ".log";
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
            const std::string& log, bool append = false) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    for (const std::string& e : env_extra)
        putenv(const_cast<char*>(e.c_str()));
    const int null_fd = open("/dev/null", O_RDWR);
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
    dup2(null_fd, STDIN_FILENO);
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Waits for a child; nullopt if it is still running after `timeout`.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

// A private X server on the first free display from :90 on.
class Xvfb {
public:
    explicit Xvfb(const std::string& log) {
        for (int n = 90; n < 200 && m_display.empty(); ++n) {
            const std::string number = std::to_string(n);
            if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0 ||
                access(("/tmp/.X" + number + "-lock").c_str(), F_OK) == 0)
                continue;
            const std::string display = ":" + number;
            m_pid =
                Spawn({TARVIO_XVFB, display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
                      {}, log);
            m_connection = ConnectWhileRunning(display, "/tmp/.X" + number + "-lock");
            if (m_connection)
                m_display = display;
            else
                Stop();
        }
    }
    ~Xvfb() {
        if (m_connection)
            xcb_disconnect(m_connection);
        Stop();
    }
    const std::string& display() const { return m_display; }
    xcb_connection_t* connection() const { return m_connection; }

private:
    // A loaded machine may take a while before the new server takes connections. Another test
    // may have started a server on the same display at the same time: the lock file names the
    // one that won, and a connection to the other's server is no use.
    xcb_connection_t* ConnectWhileRunning(const std::string& display, const std::string& lock) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (WaitFor(m_pid, 0ms).has_value()) {
                m_pid = -1; // lost the race for this display, or failed
                return nullptr;
            }
            xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
            if (!xcb_connection_has_error(c)) {
                if (LockOwner(lock) == m_pid)
                    return c;
                xcb_disconnect(c);
                return nullptr;
            }
            xcb_disconnect(c);
            std::this_thread::sleep_for(50ms);
        }
        return nullptr;
    }
    static pid_t LockOwner(const std::string& lock) {
        std::ifstream file(lock);
        long pid = -1;
        file >> pid;
        return file ? static_cast<pid_t>(pid) : -1;
    }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            WaitFor(m_pid, 5s);
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    std::string m_display;
    xcb_connection_t* m_connection = nullptr;
};

QImage GrabScreen(xcb_connection_t* c, xcb_screen_t* screen) {
    const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                      screen->width_in_pixels, screen->height_in_pixels, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
    if (!reply)
        return {};
    const QImage view(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels,
                      QImage::Format_RGB32);
    QImage copy = view.copy();
    free(reply);
    return copy;
}

bool Is(const QImage& image, int x, int y, QRgb value) {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
           (image.pixel(x, y) & 0xFFFFFF) == (value & 0xFFFFFF);
}

// True when every pixel of `area` has exactly this colour.
bool IsSolid(const QImage& image, const QRect& area, QRgb value) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!Is(image, x, y, value))
                return false;
    return true;
}

// Finds a solid rectangle of exactly this size and gray value; returns its top-left corner.
std::optional<QPoint> FindSolid(const QImage& image, int width, int height, int gray) {
    const QRgb value = qRgb(gray, gray, gray);
    for (int y = 0; y + height <= image.height(); ++y)
        for (int x = 0; x + width <= image.width(); ++x) {
            if (!Is(image, x, y, value) || Is(image, x - 1, y, value) || Is(image, x, y - 1, value))
                continue;
            if (IsSolid(image, QRect(x, y, width, height), value) &&
                !Is(image, x + width, y, value) && !Is(image, x, y + height, value))
                return QPoint(x, y);
        }
    return std::nullopt;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

std::vector<xcb_window_t> TopLevels(xcb_connection_t* c, xcb_window_t root) {
    std::vector<xcb_window_t> windows;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    windows.assign(children, children + xcb_query_tree_children_length(tree));
    free(tree);
    return windows;
}

std::vector<xcb_window_t> WindowsNamed(xcb_connection_t* c, xcb_window_t root,
                                       const std::string& name) {
    std::vector<xcb_window_t> found;
    for (const xcb_window_t window : TopLevels(c, root)) {
        xcb_get_property_reply_t* prop = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr);
        if (prop) {
            const std::string title(static_cast<const char*>(xcb_get_property_value(prop)),
                                    xcb_get_property_value_length(prop));
            // The main window's title leads with the name of the picture it shows.
            const bool main_window =
                name == "Tarvio" && title.size() > name.size() + 1 && title.ends_with(" " + name);
            if (title == name || main_window)
                found.push_back(window);
            free(prop);
        }
    }
    return found;
}

struct WindowState {
    bool viewable = false;
    bool override_redirect = false;
};

WindowState StateOf(xcb_connection_t* c, xcb_window_t window) {
    WindowState state;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (reply) {
        state.viewable = reply->map_state == XCB_MAP_STATE_VIEWABLE;
        state.override_redirect = reply->override_redirect;
        free(reply);
    }
    return state;
}

// The mapped unmanaged windows: menus and other popups.
std::vector<xcb_window_t> Popups(xcb_connection_t* c, xcb_window_t root) {
    std::vector<xcb_window_t> popups;
    for (const xcb_window_t window : TopLevels(c, root)) {
        const WindowState state = StateOf(c, window);
        if (state.viewable && state.override_redirect)
            popups.push_back(window);
    }
    return popups;
}

// Qt also names a hidden helper window after the application; this is the mapped one.
std::optional<xcb_window_t> ViewableWindowNamed(xcb_connection_t* c, xcb_window_t root,
                                                const std::string& name) {
    for (const xcb_window_t window : WindowsNamed(c, root, name))
        if (StateOf(c, window).viewable)
            return window;
    return std::nullopt;
}

// The window's rectangle in root coordinates.
std::optional<QRect> ScreenRect(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    std::optional<QRect> rect;
    if (geometry && origin)
        rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    free(geometry);
    free(origin);
    return rect;
}

// The real binary on its own X server.
class Session {
public:
    explicit Session(const std::string& name) : m_name(name), m_xvfb(LogPath(name + "-xvfb")) {
        if (m_xvfb.display().empty())
            return;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(c())).data;
        m_app = Spawn({TARVIO_BINARY}, {"DISPLAY=" + m_xvfb.display(), "QT_QPA_PLATFORM=xcb"},
                      LogPath(name + "-tarvio"));
    }
    ~Session() {
        if (m_app > 0 && !Ended()) {
            kill(m_app, SIGKILL);
            WaitFor(m_app, 5s);
        }
    }

    bool started() const { return m_app > 0; }
    xcb_connection_t* c() const { return m_xvfb.connection(); }
    xcb_window_t root() const { return m_screen->root; }
    QImage Grab() const { return GrabScreen(c(), m_screen); }

    bool Ended() {
        if (!m_exit_code)
            m_exit_code = WaitFor(m_app, 0ms);
        return m_exit_code.has_value();
    }

    // Grabs the screen until `done` holds for the grab, the time is up or the editor ends;
    // returns the last grab.
    QImage GrabUntil(std::chrono::milliseconds timeout,
                     const std::function<bool(const QImage&)>& done) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        QImage shot = Grab();
        while (!done(shot) && !Ended() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            shot = Grab();
        }
        return shot;
    }

    // A mapped window of this title, and of this size when one is given: another window may
    // carry the same title.
    std::optional<xcb_window_t> WaitForWindow(const std::string& title,
                                              std::chrono::milliseconds timeout,
                                              std::optional<QSize> size = std::nullopt) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!Ended()) {
            for (const xcb_window_t window : WindowsNamed(c(), root(), title)) {
                if (!StateOf(c(), window).viewable)
                    continue;
                const std::optional<QRect> rect = ScreenRect(c(), root(), window);
                if (!size || (rect && rect->size() == *size))
                    return window;
            }
            if (std::chrono::steady_clock::now() >= end)
                break;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Runs xdotool on this display; true when it succeeded.
    bool Xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), TARVIO_XDOTOOL);
        const pid_t pid = Spawn(args, {"DISPLAY=" + m_xvfb.display()}, LogPath(m_name + "-xdotool"),
                                m_xdotool_calls++ > 0);
        const std::optional<int> code = WaitFor(pid, 30s);
        if (!code) {
            kill(pid, SIGKILL);
            WaitFor(pid, 5s);
        }
        return code == 0;
    }

    bool Click(const QPoint& at) {
        return Xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
    }

    // Clicks a menu bar title; true once its menu has popped up as an unmanaged window.
    bool OpenMenu(const QPoint& title) {
        const std::vector<xcb_window_t> before = Popups(c(), root());
        if (!Click(title))
            return false;
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (!Ended()) {
            if (Popups(c(), root()) != before)
                return true;
            if (std::chrono::steady_clock::now() >= end)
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
        if (!Xdotool({"windowfocus", std::to_string(*dialog)}) ||
            !Xdotool({"type", "--delay", "20", path}))
            return ::testing::AssertionFailure() << "xdotool failed";
        if (!shot.empty())
            Grab().save(QString::fromStdString(shot));
        if (!Xdotool({"key", "Return"}))
            return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }

    // Closes the editor as a window manager's close button does; its exit code, or nullopt
    // if it is still running afterwards.
    std::optional<int> Close() {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.type = Atom(c(), "WM_PROTOCOLS");
        event.data.data32[0] = Atom(c(), "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        for (const xcb_window_t window : WindowsNamed(c(), root(), "Tarvio")) {
            event.window = window;
            xcb_send_event(c(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(c());
        if (!m_exit_code)
            m_exit_code = WaitFor(m_app, 10s);
        return m_exit_code;
    }

private:
    std::string m_name;
    Xvfb m_xvfb;
    xcb_screen_t* m_screen = nullptr;
    pid_t m_app = -1;
    std::optional<int> m_exit_code;
    int m_xdotool_calls = 0; // the first call starts the log, the others append
};

// Dialog units to pixels at the dialogs' font, where 4 x 8 units are 6 x 13 pixels.
QPoint Pixels(int x, int y) {
    return {(x * 6 + 2) / 4, (y * 13 + 4) / 8};
}

// The mapped main window, and the top of its client area below the menu bar.
struct MainWindow {
    xcb_window_t window;
    QRect rect;
    int menu_height;

    QPoint At(int x, int y) const { return rect.topLeft() + QPoint(0, menu_height) + Pixels(x, y); }
};

std::optional<MainWindow> FindMainWindow(Session& tarvio) {
    const std::optional<xcb_window_t> window =
        ViewableWindowNamed(tarvio.c(), tarvio.root(), "Tarvio");
    if (!window)
        return std::nullopt;
    const std::optional<QRect> rect = ScreenRect(tarvio.c(), tarvio.root(), *window);
    if (!rect)
        return std::nullopt;
    // The client area is 810 x 377 dialog units; the menu bar takes the rest of the height.
    const int menu_height = rect->height() - Pixels(0, 377).y();
    if (menu_height <= 0)
        return std::nullopt;
    return MainWindow{*window, *rect, menu_height};
}

constexpr int kBlankWidth = 610;
constexpr int kBlankHeight = 400;
constexpr int kBlankGray = 150;

// Waits for the blank picture, which marks the image frame's top-left corner, then finds the
// main window; reports what went wrong and gives nullopt otherwise.
std::optional<MainWindow> WaitForMainWindow(Session& tarvio, std::optional<QPoint>& frame) {
    tarvio.GrabUntil(30s, [&](const QImage& image) {
        frame = FindSolid(image, kBlankWidth, kBlankHeight, kBlankGray);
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

// A directory of its own, so that parallel runs do not share the test picture.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvio-smoke-XXXXXX");
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace

TEST(Smoke, MainWindowAppearsWithItsBlankPicturesAndClosesCleanly) {
    Session tarvio("start");
    ASSERT_TRUE(tarvio.started()) << "Xvfb did not start; see " TARVIO_SMOKE_LOG_DIR;

    std::optional<QPoint> picture, histogram;
    const QImage shot = tarvio.GrabUntil(30s, [&](const QImage& image) {
        picture = FindSolid(image, kBlankWidth, kBlankHeight, kBlankGray);
        histogram = FindSolid(image, 220, 180, 200);
        return picture && histogram;
    });
    shot.save(TARVIO_SCREENSHOT);
    ASSERT_FALSE(tarvio.Ended()) << "tarvio ended on its own";
    EXPECT_TRUE(picture.has_value()) << "no 610x400 picture of gray 150; see " TARVIO_SCREENSHOT;
    EXPECT_TRUE(histogram.has_value()) << "no 220x180 histogram of gray 200";
    if (picture && histogram) {
        EXPECT_GT(histogram->x(), picture->x() + kBlankWidth)
            << "the histogram sits right of the image";
    }

    const std::optional<int> code = tarvio.Close();
    ASSERT_TRUE(code.has_value()) << "closing the window did not end the process";
    EXPECT_EQ(*code, 0);
}

namespace {

enum class OpenWith { Button, FileMenu };

struct OpenCase {
    OpenWith way;
    const char* name;
    const char* screenshot;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class SmokeOpen : public ::testing::TestWithParam<OpenCase> {};

// Distinct from each other, from the dialog's grays and with red and blue apart, so that
// swapped channels show.
const QRgb kLeft = qRgb(220, 40, 30);
const QRgb kRight = qRgb(30, 60, 200);

// 1200 x 600, so fitted it is 900 x 450: the left half kLeft, the right half kRight.
bool WriteTwoHalves(const std::string& path) {
    QImage image(1200, 600, QImage::Format_RGB32);
    image.fill(kLeft);
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 2; x < image.width(); ++x)
            image.setPixel(x, y, kRight);
    return image.save(QString::fromStdString(path), "BMP");
}

// The fitted picture with its top-left corner at `corner`: two solid 450 x 450 halves but for
// the columns where the scaling blends them.
bool ShowsTwoHalves(const QImage& shot, const QPoint& corner) {
    return IsSolid(shot, QRect(corner, QSize(448, 450)), kLeft) &&
           IsSolid(shot, QRect(corner + QPoint(452, 0), QSize(448, 450)), kRight);
}

std::string Number(int value) {
    return std::to_string(value);
}

} // namespace

TEST_P(SmokeOpen, ShowsThePictureFittedInTheImageFrame) {
    const OpenCase& param = GetParam();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string picture_path = (dir.path() / "two-halves.bmp").string();
    ASSERT_TRUE(WriteTwoHalves(picture_path));

    Session tarvio(std::string("open-") + param.name);
    ASSERT_TRUE(tarvio.started()) << "Xvfb did not start; see " TARVIO_SMOKE_LOG_DIR;

    std::optional<QPoint> frame;
    const std::optional<MainWindow> main = WaitForMainWindow(tarvio, frame);
    ASSERT_TRUE(main.has_value());

    // There is no window manager to hand out the focus.
    ASSERT_TRUE(tarvio.Xdotool({"windowfocus", Number(main->window)}));
    if (param.way == OpenWith::Button) {
        // The Open button spans 33..83 x 343..357 dialog units.
        ASSERT_TRUE(tarvio.Click(main->At(58, 350)));
    } else {
        // "File" is the menu bar's first title.
        ASSERT_TRUE(tarvio.OpenMenu(main->rect.topLeft() + QPoint(12, main->menu_height / 2)))
            << "the File menu did not open";
        ASSERT_TRUE(tarvio.Xdotool({"key", "o"}));
    }

    ASSERT_TRUE(tarvio.EnterPath("Load Image", picture_path));

    const QImage shot = tarvio.GrabUntil(30s, [&](const QImage& image) {
        return ShowsTwoHalves(image, *frame) &&
               !ViewableWindowNamed(tarvio.c(), tarvio.root(), "Load Image");
    });
    const std::string saved = TARVIO_SMOKE_LOG_DIR "/" + std::string(param.screenshot);
    shot.save(QString::fromStdString(saved));
    ASSERT_FALSE(tarvio.Ended()) << "tarvio ended on its own";
    EXPECT_FALSE(ViewableWindowNamed(tarvio.c(), tarvio.root(), "Load Image").has_value());
    EXPECT_TRUE(ShowsTwoHalves(shot, *frame)) << "no fitted picture in the frame; see " << saved;
    // Exactly 900 x 450 from the frame's corner: none of its colours just outside.
    const QPoint f = *frame;
    bool spills = false;
    for (int y = 0; y < 450; ++y)
        spills = spills || Is(shot, f.x() - 1, f.y() + y, kLeft) ||
                 Is(shot, f.x() + 900, f.y() + y, kRight);
    for (int x = 0; x < 900; ++x) {
        const QRgb inside = x < 450 ? kLeft : kRight;
        spills = spills || Is(shot, f.x() + x, f.y() - 1, inside) ||
                 Is(shot, f.x() + x, f.y() + 450, inside);
    }
    EXPECT_FALSE(spills) << "the picture is not 900 x 450 at the frame's corner; see " << saved;
    EXPECT_FALSE(FindSolid(shot, kBlankWidth, kBlankHeight, kBlankGray).has_value())
        << "the blank picture is still there";

    const std::optional<int> code = tarvio.Close();
    ASSERT_TRUE(code.has_value()) << "closing the window did not end the process";
    EXPECT_EQ(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(Smoke, SmokeOpen,
                         ::testing::Values(OpenCase{OpenWith::Button, "OpenButton", "opened.png"},
                                           OpenCase{OpenWith::FileMenu, "FileMenu",
                                                    "opened-from-menu.png"}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// True when the screen shows `picture` (8-bit BGR) pixel for pixel with its corner at `at`.
bool Shows(const QImage& shot, const cv::Mat& picture, const QPoint& at) {
    if (at.x() < 0 || at.y() < 0 || at.x() + picture.cols > shot.width() ||
        at.y() + picture.rows > shot.height())
        return false;
    for (int y = 0; y < picture.rows; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(at.y() + y)) + at.x();
        const cv::Vec3b* row = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < picture.cols; ++x)
            if ((line[x] & 0xFFFFFF) != (qRgb(row[x][2], row[x][1], row[x][0]) & 0xFFFFFF))
                return false;
    }
    return true;
}

std::optional<QPoint> FindPicture(const QImage& shot, const cv::Mat& picture, const QRect& within) {
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (Shows(shot, picture, QPoint(x, y)))
                return QPoint(x, y);
    return std::nullopt;
}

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
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(path)) {
        if (tarvio.Ended() || std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string Shot(const std::string& name) {
    return TARVIO_SMOKE_LOG_DIR "/" + name + ".png";
}

} // namespace

// Open, Brightness through its preview, Save as PNG, close: all by keys and clicks, with the
// results read off the screen and the saved file.
TEST(Smoke, BrightenedInThePreviewSavedAsPngAndClosedWithoutAQuestion) {
    TempDir dir;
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
    std::optional<QPoint> frame;
    const std::optional<MainWindow> main = WaitForMainWindow(tarvio, frame);
    ASSERT_TRUE(main.has_value());

    // 1. Open.
    ASSERT_TRUE(tarvio.Xdotool({"windowfocus", Number(main->window)}));
    ASSERT_TRUE(tarvio.Click(main->At(58, 350)));
    ASSERT_TRUE(tarvio.EnterPath("Load Image", input_path));
    QImage shot = tarvio.GrabUntil(30s, [&](const QImage& image) {
        return Shows(image, input, *frame) &&
               !ViewableWindowNamed(tarvio.c(), tarvio.root(), "Load Image");
    });
    shot.save(QString::fromStdString(Shot("edit-1-opened")));
    ASSERT_TRUE(Shows(shot, input, *frame))
        << "the picture is not shown as it is; see " << Shot("edit-1-opened");

    // 2. Image > Adjustments > Brightness: "Image" is the third title, the rest by keys.
    ASSERT_TRUE(tarvio.OpenMenu(main->rect.topLeft() + QPoint(95, main->menu_height / 2)))
        << "the Image menu did not open";
    // Mode, Adjustments: into its submenu, whose first item is Brightness.
    ASSERT_TRUE(tarvio.Xdotool({"key", "--delay", "50", "Down", "Down", "Right", "Return"}));
    const QSize preview_size(Pixels(275, 187).x(), Pixels(275, 187).y());
    const std::optional<xcb_window_t> preview =
        tarvio.WaitForWindow("Image Preview", 15s, preview_size);
    ASSERT_TRUE(preview.has_value()) << "no preview dialog; see " << Shot("edit-1-opened");
    const std::optional<QRect> preview_rect = ScreenRect(tarvio.c(), tarvio.root(), *preview);
    ASSERT_TRUE(preview_rect.has_value());
    // Slider 1 has the focus from the start.
    ASSERT_TRUE(tarvio.Xdotool({"windowfocus", Number(*preview)}));
    std::vector<std::string> keys{"key", "--delay", "20"};
    keys.insert(keys.end(), kSteps, "Right");
    ASSERT_TRUE(tarvio.Xdotool(keys));
    std::optional<QPoint> shown_preview;
    shot = tarvio.GrabUntil(30s, [&](const QImage& image) {
        shown_preview = FindPicture(image, expected_preview, *preview_rect);
        return shown_preview.has_value();
    });
    shot.save(QString::fromStdString(Shot("edit-2-preview")));
    shot.copy(*preview_rect).save(QString::fromStdString(Shot("preview-dialog")));
    ASSERT_TRUE(shown_preview.has_value()) << "the preview does not show the picture brightened by "
                                           << kSteps << "; see " << Shot("edit-2-preview");
    ASSERT_TRUE(tarvio.Click(preview_rect->topLeft() + Pixels(68, 170)));
    shot = tarvio.GrabUntil(30s, [&](const QImage& image) {
        return Shows(image, expected, *frame) &&
               !ViewableWindowNamed(tarvio.c(), tarvio.root(), "Image Preview");
    });
    shot.save(QString::fromStdString(Shot("edit-3-brightened")));
    ASSERT_TRUE(Shows(shot, expected, *frame))
        << "the editor does not show the brightened picture; see " << Shot("edit-3-brightened");

    // 3. Save, as a new PNG, at the quality the options start at.
    ASSERT_TRUE(tarvio.Click(main->At(266, 350)));
    ASSERT_TRUE(tarvio.EnterPath("Save As", output_path.string(), Shot("edit-4-save-as")));
    const std::optional<xcb_window_t> options = tarvio.WaitForWindow("Save Option", 15s);
    ASSERT_TRUE(options.has_value()) << "no Save Option dialog";
    const std::optional<QRect> options_rect = ScreenRect(tarvio.c(), tarvio.root(), *options);
    ASSERT_TRUE(options_rect.has_value());
    tarvio.Grab().save(QString::fromStdString(Shot("edit-5-save-option")));
    ASSERT_TRUE(tarvio.Click(options_rect->topLeft() + Pixels(63, 81)));

    // 4. The file holds exactly the brightened pixels. It is renamed into place once written.
    const bool written = WaitForFile(tarvio, output_path, 30s);
    tarvio
        .GrabUntil(15s,
                   [&](const QImage&) {
                       return !ViewableWindowNamed(tarvio.c(), tarvio.root(), "Save Option");
                   })
        .save(QString::fromStdString(Shot("edit-6-saved")));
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
