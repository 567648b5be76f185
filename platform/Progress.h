#pragma once

// Long work off the window's thread: the windows keep repainting, and past half a second a
// progress dialog shows how far the work is, with a Cancel button.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class QWidget;

namespace platform {

// How far a task is, and whether the user asked it to stop; safe from any thread.
class TaskProgress {
public:
    // 0 to 1; a negative value shows a busy bar instead of a figure.
    void Set(double done) { m_done.store(done, std::memory_order_relaxed); }
    double Done() const { return m_done.load(std::memory_order_relaxed); }
    bool Cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    void Cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    // A new line for the dialog in place of the label it was given.
    void SetText(std::string text) {
        std::lock_guard lock(m_text_mutex);
        m_text = std::move(text);
    }
    // The line set since the last call, if any.
    std::optional<std::string> TakeText() {
        std::lock_guard lock(m_text_mutex);
        std::optional<std::string> text = std::move(m_text);
        m_text.reset();
        return text;
    }

private:
    std::mutex m_text_mutex;
    std::optional<std::string> m_text; // guarded by m_text_mutex
    std::atomic<double> m_done{0};
    std::atomic<bool> m_cancelled{false};
};

// Runs `work` on a thread of its own and returns once it has returned; an exception it throws
// is thrown again here. Meanwhile the windows repaint but take no input, and past the delay a
// modal progress dialog with `caption` and `label` follows the work; its Cancel asks the work to
// stop. True if the user cancelled.
bool RunWithProgress(QWidget* owner, const std::string& caption, const std::string& label,
                     const std::function<void(TaskProgress&)>& work);

} // namespace platform

namespace platform::testkit {
// How long work runs before its progress dialog shows, in milliseconds (500 unless set).
void SetProgressDelay(int milliseconds);
} // namespace platform::testkit
