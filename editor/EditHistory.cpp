/*
 * Keeps the undo and redo steps as two stacks with the next step at the back, and counts the pixel
 * bytes they hold. Push records a change. To undo or redo, the caller asks UndoTarget or
 * RedoTarget for the state, makes it current and then calls Undone or Redone, which moves the step
 * to the other stack with the state it replaced. Positions number the states of the picture, so
 * IsClean only compares two numbers.
 */
#include "editor/EditHistory.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

std::uint64_t ImageBytes(const cv::Mat& image) {
    return image.empty() ? 0 : std::uint64_t(image.total()) * image.elemSize();
}

bool SameBuffer(const cv::Mat& a, const cv::Mat& b) {
    return a.u && a.u == b.u;
}

// Freeing a buffer this large takes the window a noticeable moment.
constexpr std::uint64_t kReleaseAsideBytes = std::uint64_t(1) << 20;

} // namespace

EditHistory::EditHistory(std::uint64_t cap_bytes) : m_cap(cap_bytes) {}

std::uint64_t EditHistory::DefaultCap() {
    if (const char* megabytes = std::getenv("TARVIO_UNDO_MEMORY_MB")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(megabytes, &end, 10);
        // The whole text must be a number: 512 gives 536870912 bytes, while 512MB falls through to
        // the share of physical memory.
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
    std::vector<Step> dropped = std::move(m_undo);
    for (Step& step : m_redo)
        dropped.push_back(std::move(step));
    m_undo.clear();
    m_redo.clear();
    m_bytes = 0;
    m_position = m_clean = m_next_position++;
    Release(std::move(dropped));
}

std::uint64_t EditHistory::BytesOf(const Step& step, const cv::Mat& beside) {
    // A buffer that the neighbouring image holds anyway costs nothing extra, as when a step
    // changed only the mode.
    if (step.inverse || SameBuffer(step.other.image, beside))
        return 0;
    return ImageBytes(step.other.image);
}

void EditHistory::Push(std::string name, ImageState before, const cv::Mat& after,
                       unsigned follow_up, Inverse inverse) {
    Step step;
    step.name = std::move(name);
    step.follow_up = follow_up;
    step.inverse = std::move(inverse);
    if (step.inverse)
        step.other.mode = before.mode; // no pixels: they are the inverse of the current ones
    else
        step.other = std::move(before);
    step.bytes = BytesOf(step, after);
    step.before = m_position;
    // Numbers are not reused: save at 6, undo to 5 and push, and the new step ends at 7, so its
    // result is not mistaken for the saved state.
    step.after = m_next_position++;

    // This allocation comes before the lists and m_bytes change, so if it throws they are as they
    // were.
    m_undo.reserve(m_undo.size() + 1);
    std::vector<Step> undone = std::move(m_redo);
    m_redo.clear();
    for (const Step& s : undone)
        m_bytes -= s.bytes;
    m_bytes += step.bytes;
    m_position = step.after;
    m_undo.push_back(std::move(step));
    Release(std::move(undone));
    Trim();
}

ImageState EditHistory::UndoTarget(const ImageState& current) const {
    // There must be a step to undo: back on an empty vector is undefined.
    const Step& step = m_undo.back();
    if (step.inverse)
        return {step.inverse(current.image), step.other.mode, current.source};
    return step.other;
}

ImageState EditHistory::RedoTarget(const ImageState& current) const {
    const Step& step = m_redo.back();
    if (step.inverse)
        return {step.inverse(current.image), step.other.mode, current.source};
    return step.other;
}

void EditHistory::Undone(ImageState previous) {
    Cross(m_undo, m_redo, std::move(previous), false);
}

void EditHistory::Redone(ImageState previous) {
    Cross(m_redo, m_undo, std::move(previous), true);
}

void EditHistory::Cross(std::vector<Step>& from, std::vector<Step>& to, ImageState previous,
                        bool forwards) {
    to.reserve(to.size() + 1);
    Step step = std::move(from.back());
    from.pop_back();
    // Holds on to the image that has just become current, because step.other is overwritten before
    // BytesOf compares the buffers.
    const cv::Mat now = step.other.image;
    m_bytes -= step.bytes;
    if (step.inverse)
        step.other.mode = previous.mode;
    else
        step.other = std::move(previous);
    step.bytes = BytesOf(step, now);
    m_bytes += step.bytes;
    m_position = forwards ? step.after : step.before;
    to.push_back(std::move(step));
    Trim();
}

// Unlike Reset this keeps the position, so IsClean gives the same answer afterwards.
bool EditHistory::DropAll() {
    if (m_undo.empty() && m_redo.empty())
        return false;
    // Freed here and now: the caller needs the memory for what it does next.
    m_undo.clear();
    m_redo.clear();
    m_bytes = 0;
    return true;
}

void EditHistory::Trim() {
    auto count = [this] { return m_undo.size() + m_redo.size(); };
    // The oldest first: the bottom of the undo list, then the farthest redo.
    std::size_t oldest = 0;
    // With a cap of 100 and undo steps of 60, 50 and 40, the first goes and 90 remain. One step in
    // total is left even if it alone exceeds the cap.
    while (m_bytes > m_cap && count() - oldest > 1 && oldest < m_undo.size())
        m_bytes -= m_undo[oldest++].bytes;
    std::size_t farthest = 0;
    while (m_bytes > m_cap && count() - oldest - farthest > 1 && farthest < m_redo.size())
        m_bytes -= m_redo[farthest++].bytes;
    if (oldest == 0 && farthest == 0)
        return;
    std::vector<Step> dropped;
    try {
        dropped.reserve(oldest + farthest);
    } catch (const std::bad_alloc&) {
        // Freed as they are erased below.
    }
    auto take = [&](std::vector<Step>& steps, std::size_t n) {
        // Too little capacity means the reserve failed; the steps are then just erased, as
        // collecting them would need memory again.
        if (dropped.capacity() >= oldest + farthest)
            for (std::size_t i = 0; i < n; ++i)
                dropped.push_back(std::move(steps[i]));
        steps.erase(steps.begin(), steps.begin() + std::ptrdiff_t(n));
    };
    take(m_undo, oldest);
    take(m_redo, farthest);
    Release(std::move(dropped));
}

void EditHistory::Release(std::vector<Step> steps) {
    std::uint64_t bytes = 0;
    for (const Step& step : steps)
        bytes += ImageBytes(step.other.image);
    if (bytes < kReleaseAsideBytes)
        return; // freed here, quickly
    try {
        // The steps move into the thread's own function object, so after detach it refers to
        // nothing in this call or in the history.
        std::thread([held = std::move(steps)]() mutable { held.clear(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: freed here after all.
    }
}
