/*
 * Keeps two stacks of entries whose next entry is at the back, and moves an entry between them as
 * it is undone or redone. The caller first asks for the target state, makes it current, and then
 * reports the state it replaced, which the entry keeps for the way back. A running byte count
 * follows each move, and trimming drops entries from the fronts while it exceeds the cap.
 * Positions are numbers never given out twice, so comparing two of them tells whether the picture
 * is as last saved.
 */
#include "editor/EditHistory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Counts the pixels the header covers, not the whole buffer behind a view.
std::uint64_t ImageBytes(const cv::Mat& image) {
    return image.empty() ? 0 : std::uint64_t(image.total()) * image.elemSize();
}

// Two empty images, or images over memory OpenCV does not manage, have no `u` and never count as
// the same.
bool SameBuffer(const cv::Mat& a, const cv::Mat& b) {
    return a.u && a.u == b.u;
}

// Freeing a buffer this large takes the window a noticeable moment.
constexpr std::uint64_t kReleaseAsideBytes = std::uint64_t(1) << 20;

} // namespace

EditHistory::EditHistory(std::uint64_t cap_bytes) : m_cap(cap_bytes) {}

// The variable counts only if all of it parses as a number: "512" gives 512 << 20 bytes, "512x" is
// ignored. Otherwise 16 GiB of memory gives 2 GiB, and 256 MiB serves when the system does not
// tell.
std::uint64_t EditHistory::DefaultCap() {
    if (const char* megabytes = std::getenv("TARVIO_UNDO_MEMORY_MB")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(megabytes, &end, 10);
        if (errno == 0 && end != megabytes && *end == '\0')
            return std::uint64_t(value) << 20;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return std::uint64_t(256) << 20;
    return std::uint64_t(pages) * std::uint64_t(page) / 8;
}

void EditHistory::SetCap(std::uint64_t cap_bytes) {
    m_cap = cap_bytes;
    Trim();
}

void EditHistory::Reset() {
    std::vector<Entry> dropped = std::move(m_undo);
    for (Entry& entry : m_redo)
        dropped.push_back(std::move(entry));
    m_undo.clear();
    m_redo.clear();
    m_bytes = 0;
    m_made.clear();
    m_made_count = 0;
    // A fresh number, so that no earlier position can match the new clean one.
    m_position = m_clean = m_next_position++;
    Release(std::move(dropped));
}

// A buffer shared with the image on this side costs nothing extra, as dropping the entry would not
// free it.
std::uint64_t EditHistory::BytesOf(const Entry& entry, const cv::Mat& beside) {
    if (entry.inverse || SameBuffer(entry.other.image, beside))
        return 0;
    return ImageBytes(entry.other.image);
}

void EditHistory::Push(std::string name, ImageState before, const cv::Mat& after,
                       unsigned follow_up, Inverse inverse, Inverse redo,
                       std::optional<RecipeStep> step) {
    // Cuts off the steps of undone entries, which this push makes impossible to redo.
    m_made.resize(m_made_count);
    m_made.push_back({name, std::move(step)});
    ++m_made_count;
    Entry entry;
    entry.name = std::move(name);
    entry.follow_up = follow_up;
    entry.inverse = std::move(inverse);
    entry.redo = std::move(redo);
    if (entry.inverse)
        entry.other.mode = before.mode; // no pixels: they are the inverse of the current ones
    else
        entry.other = std::move(before);
    entry.bytes = BytesOf(entry, after);
    entry.before = m_position;
    // Saved at 4, undone to 3 and edited anew, the position becomes 5, not 4, so the picture is
    // not taken for the saved one.
    entry.after = m_next_position++;

    // Room is made before the redo list and the byte count change, so that the push_back below
    // cannot throw between them.
    m_undo.reserve(m_undo.size() + 1);
    std::vector<Entry> undone = std::move(m_redo);
    m_redo.clear();
    for (const Entry& s : undone)
        m_bytes -= s.bytes;
    m_bytes += entry.bytes;
    m_position = entry.after;
    m_undo.push_back(std::move(entry));
    Release(std::move(undone));
    Trim();
}

// Needs an entry to undo, as NextUndo tells. An inverse computes the pixels from the current ones
// and leaves the source alone.
ImageState EditHistory::UndoTarget(const ImageState& current) const {
    const Entry& entry = m_undo.back();
    if (entry.inverse)
        return {entry.inverse(current.image), entry.other.mode, current.source};
    return entry.other;
}

ImageState EditHistory::RedoTarget(const ImageState& current) const {
    const Entry& entry = m_redo.back();
    if (entry.inverse)
        return {(entry.redo ? entry.redo : entry.inverse)(current.image), entry.other.mode,
                current.source};
    return entry.other;
}

void EditHistory::Undone(ImageState previous) {
    // Counted before the entry crosses, so that a trim on the way keeps the steps in step.
    if (m_made_count > 0)
        --m_made_count;
    Cross(m_undo, m_redo, std::move(previous), false);
}

void EditHistory::Redone(ImageState previous) {
    m_made_count = std::min(m_made_count + 1, m_made.size());
    Cross(m_redo, m_undo, std::move(previous), true);
}

void EditHistory::Cross(std::vector<Entry>& from, std::vector<Entry>& to, ImageState previous,
                        bool forwards) {
    to.reserve(to.size() + 1);
    Entry entry = std::move(from.back());
    from.pop_back();
    // The image that has just become current; the replaced one is measured against it, in case
    // they share a buffer.
    const cv::Mat now = entry.other.image;
    m_bytes -= entry.bytes;
    if (entry.inverse)
        entry.other.mode = previous.mode;
    else
        entry.other = std::move(previous);
    entry.bytes = BytesOf(entry, now);
    m_bytes += entry.bytes;
    m_position = forwards ? entry.after : entry.before;
    to.push_back(std::move(entry));
    Trim();
}

// The position and the clean mark stay, so IsClean still answers rightly, and so do the steps made
// up to here.
bool EditHistory::DropAll() {
    if (m_undo.empty() && m_redo.empty())
        return false;
    // Freed here and now: the caller needs the memory for what it does next.
    m_undo.clear();
    m_redo.clear();
    m_bytes = 0;
    m_made.resize(m_made_count); // nothing is left to redo
    return true;
}

void EditHistory::Trim() {
    auto count = [this] { return m_undo.size() + m_redo.size(); };
    // The oldest first: the bottom of the undo list, then the farthest redo.
    std::size_t oldest = 0;
    // With a cap of 100 and entries of 60, 50 and 40, dropping the 60 leaves 90 and stops. The
    // last entry stays even if it alone exceeds the cap.
    while (m_bytes > m_cap && count() - oldest > 1 && oldest < m_undo.size())
        m_bytes -= m_undo[oldest++].bytes;
    std::size_t farthest = 0;
    while (m_bytes > m_cap && count() - oldest - farthest > 1 && farthest < m_redo.size())
        m_bytes -= m_redo[farthest++].bytes;
    if (oldest == 0 && farthest == 0)
        return;
    std::vector<Entry> dropped;
    try {
        dropped.reserve(oldest + farthest);
    } catch (const std::bad_alloc&) {
        // Freed as they are erased below.
    }
    auto take = [&](std::vector<Entry>& entries, std::size_t n) {
        if (dropped.capacity() >= oldest + farthest)
            for (std::size_t i = 0; i < n; ++i)
                dropped.push_back(std::move(entries[i]));
        entries.erase(entries.begin(), entries.begin() + std::ptrdiff_t(n));
    };
    take(m_undo, oldest);
    take(m_redo, farthest);
    // Dropped redo entries lose their steps at the tail; steps of dropped undo entries lie before
    // m_made_count and stay.
    m_made.resize(std::min(m_made.size(), m_made_count + m_redo.size()));
    Release(std::move(dropped));
}

void EditHistory::Release(std::vector<Entry> entries) {
    std::uint64_t bytes = 0;
    for (const Entry& entry : entries)
        bytes += ImageBytes(entry.other.image);
    if (bytes < kReleaseAsideBytes)
        return; // freed here, quickly
    try {
        // The thread owns the entries and touches no member, so it may outlast the history.
        // Whatever the inverses capture is destroyed there as well.
        std::thread([held = std::move(entries)]() mutable { held.clear(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: freed here after all.
    }
}
