// Starts the real tarvio binary on a private Xvfb display, finds its blank pictures on the
// screen, saves a screenshot and closes the window the way a window manager would.

#include <QImage>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using namespace std::chrono_literals;

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
            const char* log) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    for (const std::string& e : env_extra)
        putenv(const_cast<char*>(e.c_str()));
    const int null_fd = open("/dev/null", O_RDWR);
    const int log_fd = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// A private X server on the first free display from :90 on.
class Xvfb {
public:
    Xvfb() {
        for (int n = 90; n < 200 && m_display.empty(); ++n) {
            const std::string number = std::to_string(n);
            if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0 ||
                access(("/tmp/.X" + number + "-lock").c_str(), F_OK) == 0)
                continue;
            const std::string display = ":" + number;
            m_pid =
                Spawn({TARVIO_XVFB, display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
                      {}, TARVIO_SMOKE_LOG_DIR "/xvfb.log");
            m_connection = ConnectWhileRunning(display);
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
    // A loaded machine may take a while before the new server takes connections.
    xcb_connection_t* ConnectWhileRunning(const std::string& display) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (WaitFor(m_pid, 0ms).has_value()) {
                m_pid = -1; // lost the race for this display, or failed
                return nullptr;
            }
            xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
            if (!xcb_connection_has_error(c))
                return c;
            xcb_disconnect(c);
            std::this_thread::sleep_for(50ms);
        }
        return nullptr;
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

// Finds a solid rectangle of exactly this size and gray value; returns its top-left corner.
std::optional<QPoint> FindSolid(const QImage& image, int width, int height, int gray) {
    const QRgb value = qRgb(gray, gray, gray);
    auto is = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
               (image.pixel(x, y) & 0xFFFFFF) == (value & 0xFFFFFF);
    };
    for (int y = 0; y + height <= image.height(); ++y)
        for (int x = 0; x + width <= image.width(); ++x) {
            if (!is(x, y) || is(x - 1, y) || is(x, y - 1))
                continue;
            bool solid = true;
            for (int yy = y; solid && yy < y + height; ++yy)
                for (int xx = x; solid && xx < x + width; ++xx)
                    solid = is(xx, yy);
            if (solid && !is(x + width, y) && !is(x, y + height))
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

std::vector<xcb_window_t> WindowsNamed(xcb_connection_t* c, xcb_window_t root,
                                       const std::string& name) {
    std::vector<xcb_window_t> found;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_property_reply_t* prop = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256),
            nullptr);
        if (prop) {
            const std::string title(static_cast<const char*>(xcb_get_property_value(prop)),
                                    xcb_get_property_value_length(prop));
            if (title == name)
                found.push_back(children[i]);
            free(prop);
        }
    }
    free(tree);
    return found;
}

} // namespace

TEST(Smoke, MainWindowAppearsWithItsBlankPicturesAndClosesCleanly) {
    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start; see " TARVIO_SMOKE_LOG_DIR;
    const std::string display_env = "DISPLAY=" + xvfb.display();
    xcb_connection_t* c = xvfb.connection();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    const pid_t app = Spawn({TARVIO_BINARY}, {display_env, "QT_QPA_PLATFORM=xcb"},
                            TARVIO_SMOKE_LOG_DIR "/tarvio.log");
    std::optional<QPoint> picture, histogram;
    QImage shot;
    for (int attempt = 0; attempt < 150 && !(picture && histogram); ++attempt) {
        std::this_thread::sleep_for(100ms);
        ASSERT_FALSE(WaitFor(app, 0ms).has_value()) << "tarvio ended on its own";
        shot = GrabScreen(c, screen);
        picture = FindSolid(shot, 610, 400, 150);
        histogram = FindSolid(shot, 220, 180, 200);
    }
    shot.save(TARVIO_SCREENSHOT);
    EXPECT_TRUE(picture.has_value()) << "no 610x400 picture of gray 150; see " TARVIO_SCREENSHOT;
    EXPECT_TRUE(histogram.has_value()) << "no 220x180 histogram of gray 200";
    if (picture && histogram) {
        EXPECT_GT(histogram->x(), picture->x() + 610) << "the histogram sits right of the image";
    }

    // Close it as a window manager's close button does.
    const std::vector<xcb_window_t> windows = WindowsNamed(c, screen->root, "Tarvio");
    ASSERT_FALSE(windows.empty());
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.type = Atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    for (const xcb_window_t window : windows) {
        event.window = window;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(c);
    const std::optional<int> code = WaitFor(app, 10s);
    if (!code) {
        kill(app, SIGKILL);
        WaitFor(app, 5s);
    }
    ASSERT_TRUE(code.has_value()) << "closing the window did not end the process";
    EXPECT_EQ(*code, 0);
}
