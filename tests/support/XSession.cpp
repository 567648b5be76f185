/*
 * Starts child processes and drives a private X display through them. An XSession launches Xvfb,
 * connects to it over xcb, optionally adds a window manager, and then answers questions by walking
 * the window tree or grabbing the root window, while input goes through short-lived xdotool
 * processes. Spawn and WaitFor lie under every process started here. The picture functions hold no
 * state and work on what Grab returns. Construction may stop at an early step, so check ready()
 * before relying on the session; the destructor takes down whatever was started.
 */
#include "XSession.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <opencv2/imgproc.hpp>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace xtest {

// The map is keyed by the text before '=', so a later entry replaces an earlier one of the same
// name: DISPLAY=:0 from this process and DISPLAY=:5 in `extra` leave just DISPLAY=:5. Among the
// entries of `extra` too, the last one wins.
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

// The parent gets the child's pid, or -1 when the fork fails. A program that cannot be executed
// still yields a pid, and shows up only as exit code 127 from WaitFor. args[0] must be a path,
// since execve does not search PATH.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
            const std::string& log, bool append, int pass_fd) {
    // Everything the child needs is built before the fork.
    const std::vector<std::string> env = EnvironmentWith(env_extra);
    // These arrays only point into the strings of `args` and `env`, so both must stay unchanged
    // until execve. After a fork in a process with threads, another thread's heap lock may stay
    // held for good in the child, so allocating there could hang.
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int log_flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int null_fd = open("/dev/null", O_RDWR);
    const int log_fd = open(log.c_str(), log_flags, 0644);
    // Standard streams are set before fd 3, because null_fd or log_fd may itself have been given
    // number 3, which the next dup2 replaces.
    dup2(null_fd, STDIN_FILENO);
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    if (pass_fd >= 0 && pass_fd != 3)
        dup2(pass_fd, 3);
    // Drops inherited descriptors up to 1023, among them the original of `pass_fd`. A child that
    // kept a stray pipe end would stop the reader from ever seeing the pipe close.
    for (int fd = pass_fd >= 0 ? 4 : 3; fd < 1024; ++fd)
        close(fd);
    execve(argv[0], argv.data(), envp.data());
    // _exit rather than exit: the parent's exit handlers and unflushed stdio buffers were copied
    // by the fork and must not run or be written twice.
    _exit(127);
}

// Polls every 20 ms and checks before looking at the clock, so a timeout of 0ms is a plain test of
// whether the child has ended. Success also reaps the child, after which its pid is no longer
// valid.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (true) {
        int status = 0;
        // A child that returns 3 gives 3; one ended by SIGTERM, signal 15, gives 128 + 15 = 143.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

void Stop(pid_t& pid) {
    // kill treats 0 and negative pids as groups of processes, hence the test for a positive one.
    // The wait of 0ms collects a child that has already ended, so it gets no signal.
    if (pid > 0 && !WaitFor(pid, 0ms)) {
        kill(pid, SIGTERM);
        if (!WaitFor(pid, 5s)) {
            kill(pid, SIGKILL);
            WaitFor(pid, 5s);
        }
    }
    pid = -1;
}

std::optional<int> RunProgram(const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const std::string& log,
                              std::chrono::milliseconds timeout) {
    const pid_t pid = Spawn(args, env, log);
    const std::optional<int> code = WaitFor(pid, timeout);
    // The result of the second wait is dropped on purpose: it only reaps the killed child, and
    // `code` stays nullopt so that a timeout cannot be mistaken for an exit code.
    if (!code) {
        kill(pid, SIGKILL);
        WaitFor(pid, 5s);
    }
    return code;
}

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = std::filesystem::temp_directory_path() / (prefix + "-XXXXXX");
    // mkdtemp overwrites the six X's in place, so `pattern` holds the real name only after the
    // call. On failure m_path stays empty, and the destructor removes nothing.
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports a file it cannot delete instead of throwing, which in
    // a destructor would end the program.
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

namespace {

// An application's main window may lead its title with the name of the document it shows
// ("photo.png* – Tarvio").
bool TitleOfApp(const std::string& title, const std::string& app) {
    // The space must be there and something must precede it: "a.png – Tarvio" matches "Tarvio",
    // while "MyTarvio" and " Tarvio" do not.
    return title == app || (title.size() > app.size() + 1 && title.ends_with(" " + app));
}

// Equal lower and upper bounds make inRange an exact comparison: 255 where all channels match, 0
// elsewhere.
cv::Mat Mask(const cv::Mat& shot, const cv::Scalar& colour) {
    cv::Mat mask;
    cv::inRange(shot, colour, colour, mask);
    return mask;
}

// Reads `fd` until it closes or the time is up.
std::string ReadUntilClosed(int fd, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    std::string text;
    char buffer[4096];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // The time left may round down to 0 or already be negative, and poll waits without limit
        // on a negative timeout, so at least 1 ms is passed. A timeout or an interrupted call goes
        // back to the loop's own check of the clock.
        if (poll(&p, 1, int(std::max<long>(left.count(), 1))) <= 0)
            continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero means every write end is closed. The text read so far is returned in that case, on
        // an error and on a timeout alike.
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    return text;
}

} // namespace

bool IsSolid(const cv::Mat& shot, const cv::Rect& area, const cv::Scalar& colour) {
    // An area that is empty or reaches past the screen is false, and is tested first because
    // taking shot(area) outside the picture throws.
    const cv::Rect inside = area & cv::Rect(0, 0, shot.cols, shot.rows);
    return !area.empty() && inside == area &&
           cv::countNonZero(Mask(shot(area), colour)) == area.area();
}

std::optional<cv::Rect> FindSolid(const cv::Mat& shot, cv::Size size, int gray) {
    if (shot.empty())
        return std::nullopt;
    const cv::Mat mask = Mask(shot, cv::Scalar::all(gray));
    // Pixels outside the screenshot count as not gray, so a rectangle touching the screen's edge
    // can still be found.
    auto at = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < mask.cols && y < mask.rows && mask.at<uchar>(y, x);
    };
    for (int y = 0; y + size.height <= shot.rows; ++y)
        for (int x = 0; x + size.width <= shot.cols; ++x) {
            // Cheap test first, so that the full count runs only at possible top-left corners.
            if (!at(x, y) || at(x - 1, y) || at(x, y - 1))
                continue;
            const cv::Rect r({x, y}, size);
            // For 10 x 5 at (20, 30), the pixels (30, 30) and (20, 35) must not be gray, which
            // rejects a wider or taller block. Only these two are tested beyond the right and
            // bottom edges, not the whole sides.
            if (cv::countNonZero(mask(r)) == r.area() && !at(x + size.width, y) &&
                !at(x, y + size.height))
                return r;
        }
    return std::nullopt;
}

bool Shows(const cv::Mat& shot, const cv::Mat& picture, cv::Point at) {
    const cv::Rect r(at, picture.size());
    if ((r & cv::Rect(0, 0, shot.cols, shot.rows)) != r)
        return false;
    // NORM_INF is the largest difference in any channel, so 0 means identical. Both pictures must
    // have the same type.
    return cv::norm(shot(r), picture, cv::NORM_INF) == 0;
}

std::optional<cv::Point> FindPicture(const cv::Mat& shot, const cv::Mat& picture,
                                     const cv::Rect& within) {
    // Comparing one pixel first spares a full comparison at nearly every position. `picture` must
    // be non-empty 8-bit BGR. Only its top-left corner has to lie in `within`; the rest may reach
    // beyond, as long as it is on the screen.
    const cv::Vec3b corner = picture.at<cv::Vec3b>(0, 0);
    for (int y = std::max(within.y, 0); y < within.br().y && y < shot.rows; ++y)
        for (int x = std::max(within.x, 0); x < within.br().x && x < shot.cols; ++x)
            if (shot.at<cv::Vec3b>(y, x) == corner && Shows(shot, picture, {x, y}))
                return cv::Point(x, y);
    return std::nullopt;
}

XSession::XSession(std::string log_prefix, std::vector<std::string> env,
                   const char* window_manager_rc)
    : m_log_prefix(std::move(log_prefix)), m_env(std::move(env)) {
    // Xvfb picks a free display itself and names it on fd 3 once it takes connections, so
    // parallel sessions never race for one.
    int fds[2];
    if (pipe(fds) != 0)
        return;
    m_xvfb =
        Spawn({TARVIO_XVFB, "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
              {}, Log("xvfb"), false, fds[1]);
    // This process's copy of the write end must go before the read; otherwise the pipe never
    // closes and the read lasts the full 30 seconds.
    close(fds[1]);
    std::string number = ReadUntilClosed(fds[0], 30s);
    close(fds[0]);
    // "99\n" becomes "99" and the display ":99". Nothing read means that the server ended or named
    // no display in time.
    number = number.substr(0, number.find('\n'));
    if (number.empty())
        return;
    m_display = ":" + number;
    m_connection = xcb_connect(m_display.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, which the destructor still has to release.
    // m_screen stays null here, and that is what Grab and the window searches test.
    if (xcb_connection_has_error(m_connection))
        return;
    // Points into data owned by the connection, so it is valid only until xcb_disconnect.
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    if (!window_manager_rc) {
        m_ready = true;
        return;
    }
    m_wm = Spawn({TARVIO_OPENBOX, "--sm-disable", "--config-file", window_manager_rc}, Env(),
                 Log("openbox"), false);
    const auto end = Clock::now() + 30s;
    // Ends when the manager has announced itself, has exited or has used up its 30 seconds; the
    // question is asked once more below to tell these apart.
    while (!WindowManagerRunning() && !WaitFor(m_wm, 0ms) && Clock::now() < end)
        std::this_thread::sleep_for(20ms);
    m_ready = WindowManagerRunning();
}

XSession::~XSession() {
    // Clients go before the server, so the manager and this connection do not lose their display
    // while still in use.
    Stop(m_wm);
    if (m_connection)
        xcb_disconnect(m_connection);
    Stop(m_xvfb);
}

std::vector<std::string> XSession::Env() const {
    std::vector<std::string> env{"DISPLAY=" + m_display};
    env.insert(env.end(), m_env.begin(), m_env.end());
    return env;
}

pid_t XSession::Start(const std::vector<std::string>& args,
                      const std::vector<std::string>& env_extra, const std::string& log) const {
    // Later entries win in EnvironmentWith, so `env_extra` overrides the session's own variables,
    // and those override DISPLAY. The session does not keep the returned pid: the caller has to
    // wait for the program or stop it.
    std::vector<std::string> env = Env();
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    return Spawn(args, env, Log(log), false);
}

cv::Mat XSession::Grab() const {
    if (!m_screen)
        return {};
    const auto cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, 0, 0,
                                      m_screen->width_in_pixels, m_screen->height_in_pixels, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(m_connection, cookie, nullptr);
    if (!reply)
        return {};
    // `view` borrows the reply's memory without copying, so the conversion into `bgr` must come
    // before the free.
    const cv::Mat view(m_screen->height_in_pixels, m_screen->width_in_pixels, CV_8UC4,
                       xcb_get_image_data(reply));
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_BGRA2BGR);
    free(reply);
    return bgr;
}

std::optional<cv::Rect> XSession::Rect(xcb_window_t window) const {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    // The geometry's own x and y are relative to the parent, which may be a manager's frame, so
    // the window's origin is translated to the root instead. The window can vanish between the two
    // requests, hence both replies are checked.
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

std::vector<xcb_window_t> XSession::FindAll(const std::string& title) const {
    return FindWhere([&title](const std::string& t) { return t == title; });
}

std::vector<xcb_window_t>
XSession::FindWhere(const std::function<bool(const std::string&)>& wanted) const {
    std::vector<xcb_window_t> found;
    if (!m_screen)
        return found;
    // Depth first with a stack. The server lists children from bottom to top and the last is taken
    // first, so higher windows are visited before lower ones. A window that fails the test below
    // is skipped with everything under it, while a match is still searched for further matches.
    std::vector<xcb_window_t> pending = Children(m_screen->root);
    while (!pending.empty()) {
        const xcb_window_t window = pending.back();
        pending.pop_back();
        // Mapped with all its ancestors, and no popup.
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                              !attributes->override_redirect;
        free(attributes);
        if (!viewable)
            continue;
        if (wanted(Title(window)))
            found.push_back(window);
        const std::vector<xcb_window_t> below = Children(window);
        pending.insert(pending.end(), below.begin(), below.end());
    }
    return found;
}

std::optional<xcb_window_t> XSession::FindApp(const std::string& app) const {
    const std::vector<xcb_window_t> found =
        FindWhere([&app](const std::string& t) { return TitleOfApp(t, app); });
    // The first found is the one highest in the stacking order.
    return found.empty() ? std::nullopt : std::optional<xcb_window_t>(found.front());
}

std::optional<xcb_window_t> XSession::Find(const std::string& title, xcb_window_t except) const {
    for (const xcb_window_t window : FindAll(title))
        if (window != except)
            return window;
    return std::nullopt;
}

std::vector<xcb_window_t> XSession::Popups() const {
    std::vector<xcb_window_t> popups;
    if (!m_screen)
        return popups;
    // Only direct children of the root are looked at: a window manager does not put
    // override-redirect windows into frames, so popups stay there.
    for (const xcb_window_t window : Children(m_screen->root)) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            attributes->override_redirect)
            popups.push_back(window);
        free(attributes);
    }
    return popups;
}

bool XSession::Xdotool(std::vector<std::string> args, std::chrono::milliseconds timeout) {
    args.insert(args.begin(), TARVIO_XDOTOOL);
    // The counter is 0 on the first call, which truncates the log, and above 0 afterwards, which
    // appends.
    const pid_t pid = Spawn(args, Env(), Log("xdotool"), m_xdotool_calls++ > 0);
    const std::optional<int> code = WaitFor(pid, timeout);
    if (!code) {
        kill(pid, SIGKILL);
        WaitFor(pid, 5s);
    }
    // False for a timeout as well, since an empty optional never equals 0.
    return code == 0;
}

bool XSession::Keys(const std::vector<std::string>& keys, int delay_ms) {
    std::vector<std::string> args{"key", "--delay", std::to_string(delay_ms)};
    args.insert(args.end(), keys.begin(), keys.end());
    return Xdotool(args);
}

bool XSession::Type(const std::string& text) {
    return Xdotool({"type", "--delay", "20", text});
}

bool XSession::Click(cv::Point at) {
    // --sync holds back the click until the pointer has moved, all within one xdotool run.
    return Xdotool(
        {"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "click", "1"});
}

void XSession::SendClose(const std::string& title) const {
    if (!m_screen)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Unlike FindWhere, this walk ignores the map state, and TitleOfApp also accepts titles led by
    // a document's name.
    std::vector<xcb_window_t> pending = Children(m_screen->root);
    while (!pending.empty()) {
        const xcb_window_t window = pending.back();
        pending.pop_back();
        if (TitleOfApp(Title(window), title)) {
            event.window = window;
            // With an empty event mask the server delivers the event to the client that created
            // the window.
            xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
        }
        const std::vector<xcb_window_t> below = Children(window);
        pending.insert(pending.end(), below.begin(), below.end());
    }
    // Sending an event has no reply to wait for, so without the flush the requests could sit in
    // xcb's buffer.
    xcb_flush(m_connection);
}

std::vector<xcb_window_t> XSession::Children(xcb_window_t parent) const {
    std::vector<xcb_window_t> windows;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
    if (!tree)
        return windows; // gone meanwhile
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // The child list lies inside the reply and is copied before that is freed.
    windows.assign(children, children + xcb_query_tree_children_length(tree));
    free(tree);
    return windows;
}

std::string XSession::TextProperty(xcb_window_t window, xcb_atom_t property) const {
    // The length counts 4-byte units, so at most 256 * 4 = 1024 bytes are read and a longer text
    // is cut. A missing property or a vanished window gives an empty string.
    xcb_get_property_reply_t* prop = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, XCB_ATOM_ANY, 0, 256),
        nullptr);
    std::string text;
    if (prop)
        text.assign(static_cast<const char*>(xcb_get_property_value(prop)),
                    xcb_get_property_value_length(prop));
    free(prop);
    return text;
}

std::string XSession::Title(xcb_window_t window) const {
    return TextProperty(window, XCB_ATOM_WM_NAME);
}

std::string XSession::Utf8Title(xcb_window_t window) const {
    return TextProperty(window, Atom("_NET_WM_NAME"));
}

xcb_atom_t XSession::Atom(const char* name) const {
    // The 0 asks the server to create a name it does not know yet, so XCB_ATOM_NONE comes back
    // only when the request itself fails.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

bool XSession::WindowManagerRunning() const {
    const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return false;
    // A manager following the EWMH convention sets this property on the root window. The atom's
    // existence proves nothing, as Atom creates it, so the property must hold a value.
    xcb_get_property_reply_t* prop = xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, m_screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool set = prop && xcb_get_property_value_length(prop) > 0;
    free(prop);
    return set;
}

} // namespace xtest
