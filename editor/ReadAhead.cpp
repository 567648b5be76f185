/*
 * Holds at most one picture decoded ahead of need, using a single worker thread that the first
 * Start creates and the destructor joins. Start posts a request, Work decodes it with the mutex
 * released, and Take hands the result over or Drop discards it. m_changed carries news both ways:
 * requests to the worker, finished reads to a waiting Take. A decode under way cannot be
 * interrupted; a newer request or a cleared m_wanted only makes its result be thrown away.
 */
#include "editor/ReadAhead.h"

#include "imaging/ImageMemory.h"
#include "loader/ImageLoader.h"

#include <sys/stat.h>

namespace {

// The file's size and modification time in nanoseconds, or -1 for a file that is not there.
std::pair<std::int64_t, std::int64_t> Stamp(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {-1, -1};
    // Seconds and the nanosecond rest make one number: 2 s and 5 ns give 2000000005.
    return {std::int64_t(status.st_size),
            std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

} // namespace

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_pending = false;
    }
    m_changed.notify_all();
    // Waits out a decode under way; afterwards no worker can touch m_done, so it is released
    // without the lock.
    if (m_worker.joinable())
        m_worker.join();
    if (m_done)
        ReleaseLater(std::move(m_done->image));
}

void ReadAhead::Start(const std::string& path, std::uint64_t held) {
    std::optional<LoadedImage> dropped;
    {
        std::lock_guard lock(m_mutex);
        if ((m_done_path == path && m_done) || (m_busy && m_wanted == path && !m_pending) ||
            (m_pending && m_wanted == path))
            return;
        dropped = std::move(m_done);
        // A moved-from optional still holds a value, so without the reset m_done would pass for a
        // finished picture.
        m_done.reset();
        m_done_path.clear();
        m_wanted = path;
        m_held = held;
        m_pending = true;
        if (!m_worker.joinable())
            m_worker = std::thread([this] { Work(); });
    }
    m_changed.notify_all();
    if (dropped)
        ReleaseLater(std::move(dropped->image));
}

void ReadAhead::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_pending; });
        if (m_quit)
            return;
        const std::string path = m_wanted;
        const std::uint64_t held = m_held;
        m_pending = false;
        m_busy = true;
        lock.unlock();
        // Stamped before the decode: if the file changes during the read, the older stamp no
        // longer matches in Take and the picture is dropped.
        const auto stamp = Stamp(path);
        LoadedImage loaded = LoadImageFile(path, held);
        lock.lock();
        m_busy = false;
        // Kept only if still wanted, and good: a failure is reported by the open itself.
        if (!m_pending && !m_quit && m_wanted == path && loaded.ok()) {
            m_done_path = path;
            m_done = std::move(loaded);
            m_done_size = stamp.first;
            m_done_time = stamp.second;
        } else if (loaded.ok()) {
            // The picture is released without the lock. A request posted meanwhile is not lost, as
            // the wait tests m_pending before it sleeps.
            lock.unlock();
            ReleaseLater(std::move(loaded.image));
            lock.lock();
        }
        m_changed.notify_all();
    }
}

std::optional<LoadedImage> ReadAhead::Take(const std::string& path) {
    std::optional<LoadedImage> taken, dropped;
    {
        std::unique_lock lock(m_mutex);
        // Only a request for this very path is worth waiting for; another picture's decode goes on
        // and finds m_wanted changed.
        if (m_wanted == path)
            m_changed.wait(lock, [this] { return !m_busy && !m_pending; });
        if (m_done && m_done_path == path) {
            const auto stamp = Stamp(path);
            if (stamp.first == m_done_size && stamp.second == m_done_time)
                taken = std::move(m_done);
            else
                dropped = std::move(m_done);
        } else if (m_done) {
            dropped = std::move(m_done);
        }
        m_done.reset();
        m_done_path.clear();
        m_wanted.clear();
    }
    if (dropped)
        ReleaseLater(std::move(dropped->image));
    return taken;
}

void ReadAhead::Drop() {
    std::optional<LoadedImage> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_pending = false;
        m_wanted.clear();
        dropped = std::move(m_done);
        m_done.reset();
        m_done_path.clear();
    }
    if (dropped)
        ReleaseLater(std::move(dropped->image));
}

std::string ReadAhead::Path() const {
    std::lock_guard lock(m_mutex);
    return m_done ? m_done_path : m_wanted;
}

bool ReadAhead::Ready() const {
    std::lock_guard lock(m_mutex);
    return m_done.has_value();
}
