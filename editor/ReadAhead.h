#pragma once

// The next picture of the folder, decoded on a worker thread while the user looks at this one,
// so that Next Picture shows it at once. One picture at most is read ahead, and it is dropped
// whenever memory is wanted or another picture is opened.

#include "loader/LoadedImage.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class ReadAhead {
public:
    ReadAhead() = default;
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts reading `path` in the background in place of whatever was read or being read.
    // `held` is the memory the editor keeps meanwhile, taken off what the picture may take.
    void Start(const std::string& path, std::uint64_t held);
    // The picture read from `path`, if that is the one read ahead and the file is as it was when
    // read; waits for a read under way. The picture is given away; anything else is dropped.
    std::optional<LoadedImage> Take(const std::string& path);
    // Drops what was read, and what is being read once it is done.
    void Drop();
    // What is read ahead or being read, "" for nothing.
    std::string Path() const;
    bool Ready() const;

private:
    void Work();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_worker;
    bool m_quit = false;
    // The request; a new one replaces an older one not yet started.
    std::string m_wanted;
    std::uint64_t m_held = 0;
    bool m_pending = false;
    bool m_busy = false;
    // The result, for m_done_path, with the file's size and time when it was read.
    std::string m_done_path;
    std::optional<LoadedImage> m_done;
    std::int64_t m_done_size = -1, m_done_time = -1;
};
