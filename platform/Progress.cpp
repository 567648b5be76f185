#include "platform/Progress.h"

#include "platform/FileDialog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {
int g_delay_ms = 500;
constexpr int kPollMilliseconds = 20;
constexpr int kQuietMilliseconds = 200;
constexpr int kSteps = 1000;
} // namespace

namespace testkit {
void SetProgressDelay(int milliseconds) {
    g_delay_ms = milliseconds;
}
} // namespace testkit

bool RunWithProgress(QWidget* owner, const std::string& caption, const std::string& label,
                     const std::function<void(TaskProgress&)>& work) {
    TaskProgress progress;
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::mutex mutex;
    std::condition_variable finished;
    std::thread worker([&] {
        try {
            work(progress);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    // Deleting an answered file dialog waits on Qt's threads; the work goes on meanwhile.
    ReleaseFileDialogs();
    // Most work is over before a pause would be seen; then no event runs in between, and
    // everything happens in the order it was asked for.
    {
        std::unique_lock lock(mutex);
        finished.wait_for(lock, std::chrono::milliseconds(std::min(g_delay_ms, kQuietMilliseconds)),
                          [&] { return done.load(); });
    }
    if (done) {
        worker.join();
        if (error)
            std::rethrow_exception(error);
        return false;
    }

    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> dialog;
    const auto update = [&] {
        if (done) {
            loop.quit();
            return;
        }
        if (!dialog && clock.elapsed() >= g_delay_ms) {
            // Input goes to the dialog alone from now on.
            loop.quit();
            return;
        }
        if (dialog) {
            if (const std::optional<std::string> text = progress.TakeText();
                text && !progress.Cancelled())
                dialog->setLabelText(QString::fromStdString(*text));
            const double fraction = progress.Done();
            if (fraction < 0) {
                dialog->setRange(0, 0);
            } else {
                dialog->setRange(0, kSteps);
                dialog->setValue(int(fraction * kSteps));
            }
        }
    };
    QObject::connect(&poll, &QTimer::timeout, update);
    poll.start(kPollMilliseconds);
    // Until the dialog shows, the windows repaint but take no clicks or keys.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        dialog = std::make_unique<QProgressDialog>(QString::fromStdString(label),
                                                   QStringLiteral("Cancel"), 0, kSteps, owner);
        dialog->setWindowTitle(QString::fromStdString(caption));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoReset(false);
        dialog->setAutoClose(false);
        dialog->setMinimumDuration(0);
        QObject::connect(dialog.get(), &QProgressDialog::canceled, [&] {
            progress.Cancel();
            dialog->setLabelText(QStringLiteral("Cancelling..."));
        });
        update();
        // Not a modal run for the test hook: whether it shows depends on the machine's speed,
        // and it must not take an action queued for the dialog that comes next.
        dialog->show();
        if (!done)
            loop.exec();
    }
    poll.stop();
    worker.join();
    dialog.reset();
    if (error)
        std::rethrow_exception(error);
    return progress.Cancelled();
}

} // namespace platform
