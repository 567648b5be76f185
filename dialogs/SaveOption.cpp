/*
 * Lets the user choose how a picture is saved and shows the size the file would have while the
 * choices change. The handlers of the options call RequestEstimate, which leaves the current
 * Settings for a worker thread; EstimateLoop encodes with them, and a timer on the dialog's thread
 * fetches the result through ShowEstimate. m_mutex guards what the two threads exchange, and only
 * the dialog's thread touches the controls. SetSource and SetLossless must come before the dialog
 * is initialised, because the worker reads their values without a lock. OK and Cancel both join
 * the worker before the window closes.
 */
#include "dialogs/SaveOption.h"

#include "imaging/ImageWriter.h"
#include "imaging/LosslessJpeg.h"
#include "imaging/MetadataWriter.h"
#include "imaging/PngEncoder.h"
#include "imaging/SizeEstimate.h"
#include "platform/MessageBox.h"
#include "res/Resources.h"
#include "res/resource.h"

#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdio>

using platform::CommandTable;

namespace {
constexpr const char* kKeepMetadataKey = "SaveOption/KeepMetadata";
constexpr const char* kLeaveLocationKey = "SaveOption/LeaveLocation";
constexpr const char* kSizeLimitKey = "SaveOption/SizeLimitKB";
constexpr int kPollMilliseconds = 40;
// Used until a limit has been remembered; the unit is 1000 bytes, so 500 allows 500,000 bytes.
constexpr int kFirstLimitKb = 500;
constexpr int kLargestLimitKb = 9'999'999;

// A size in thousands of bytes, cut (not rounded) to one decimal, so that a file that fits never
// reads as more than the limit.
std::string Kilobytes(std::uint64_t bytes) {
    char text[40];
    // Integer division does the cutting: 499,990 bytes give 499 and 990 / 100 = 9, so "499.9 KB",
    // where rounding would give 500.0.
    std::snprintf(text, sizeof text, "%llu.%llu KB", static_cast<unsigned long long>(bytes / 1000),
                  static_cast<unsigned long long>(bytes % 1000 / 100));
    return text;
}

// Called on the worker's thread, so it only builds text. The percentage is left out at full size,
// where only the quality varies.
std::string Tried(int percent, int quality, std::uint64_t bytes) {
    std::string text = "Finding the quality... tried ";
    if (percent < 100)
        text += std::to_string(percent) + " %, ";
    return text + "quality " + std::to_string(quality) + ": " + Kilobytes(bytes);
}

} // namespace

SaveOption::SaveOption(QWidget* parent)
    : platform::Dialog(res::FindDialog(IDD_SAVEOPTION), parent) {}

// Destroying a std::thread that is still joinable ends the program, so a dialog that goes away
// without OK or Cancel is joined here. After either of them the call returns at once.
SaveOption::~SaveOption() {
    StopEstimates();
}

// The cv::Mat shares its pixels with other headers on the same data, so nobody may write to them
// while the worker encodes.
void SaveOption::SetSource(cv::Mat image, std::string path, const ImageMetadata* metadata) {
    m_image = std::move(image);
    m_path = std::move(path);
    m_metadata = metadata;
}

void SaveOption::SetLossless(std::shared_ptr<const LosslessJpeg> jpeg) {
    m_lossless = std::move(jpeg);
}

const CommandTable& SaveOption::GetCommandTable() const {
    static const CommandTable table{
        CommandTable::OnSliderDraw(IDC_SLIDER1, &SaveOption::OnCustomDrawSlider1),
        CommandTable::OnClicked(IDC_BTN_OK, &SaveOption::OnClickedOk),
        CommandTable::OnClicked(IDC_BTN_CANCEL, &SaveOption::OnClickedCancel),
        CommandTable::OnClicked(IDC_KEEP_METADATA, &SaveOption::OnClickedKeepMetadata),
        CommandTable::OnClicked(IDC_LEAVE_LOCATION, &SaveOption::OnClickedLeaveLocation),
        CommandTable::OnClicked(IDC_SIZE_LIMIT, &SaveOption::OnClickedSizeLimit),
        CommandTable::OnChange(IDC_SIZE_LIMIT_KB, &SaveOption::OnChangeSizeLimitKb),
        CommandTable::OnClicked(IDC_NO_REENCODE, &SaveOption::OnClickedNoReencode),
    };
    return table;
}

void SaveOption::DoDataExchange(platform::DataExchange* dx) {
    platform::Dialog::DoDataExchange(dx);
    dx->Bind(IDC_SLIDER1, m_slider);
    dx->Bind(IDC_QUALITY_VALUE, m_quality_label);
    dx->Bind(IDC_KEEP_METADATA, m_keep_box);
    dx->Bind(IDC_LEAVE_LOCATION, m_leave_box);
    dx->Bind(IDC_ESTIMATE_SIZE, m_estimate_label);
    dx->Bind(IDC_QUALITY_MEANING, m_meaning_label);
    dx->Bind(IDC_SIZE_LIMIT, m_limit_box);
    dx->Bind(IDC_SIZE_LIMIT_KB, m_limit_kb_box);
    dx->Bind(IDC_SIZE_FIT, m_fit_label);
    dx->Bind(IDC_NO_REENCODE, m_no_reencode_box);
}

bool SaveOption::OnInitDialog() {
    platform::Dialog::OnInitDialog();
    m_slider.SetRange(0, 100, false);
    m_slider.SetPos(50);
    m_accepted = false;
    m_fitted.reset();
    m_ok_waiting = false;
    m_keep_metadata = QSettings().value(kKeepMetadataKey, true).toBool();
    m_keep_box.SetCheck(m_keep_metadata);
    m_leave_location = QSettings().value(kLeaveLocationKey, false).toBool();
    m_leave_box.SetCheck(m_leave_location);
    m_leave_box.EnableWindow(m_keep_metadata);
    m_size_limit = false;
    const int limit_kb = QSettings().value(kSizeLimitKey, kFirstLimitKb).toInt();
    m_limit_box.SetCheck(false);
    m_limit_kb_box.SetRange(1, kLargestLimitKb);
    m_limit_kb_box.SetPos(limit_kb);
    // Read back from the box, so that the member holds what the box shows and not the raw stored
    // setting.
    m_size_limit_kb = m_limit_kb_box.GetPos();
    m_limit_kb_box.EnableWindow(false);
    if (auto* label = qobject_cast<QLabel*>(m_fit_label.GetSafeHwnd())) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // Without a path nothing tells the format: the limit is offered as for any.
    if (!m_path.empty() && !HasSizeQuality(m_path)) {
        m_limit_box.EnableWindow(false);
        const std::string name = FormatNameFor(m_path);
        m_fit_label.SetWindowText(name.empty() ? "A size limit needs the format's extension."
                                               : "A size limit does not apply to " + name +
                                                     ", which has no quality to lower.");
    }
    ShowMeaning();
    m_without_reencoding = m_lossless != nullptr;
    m_no_reencode_box.SetCheck(m_without_reencoding);
    m_no_reencode_box.EnableWindow(m_without_reencoding);
    // ShowMeaning above ran before m_without_reencoding was set; this shows the meaning again and
    // disables the slider and the limit.
    if (m_without_reencoding)
        EnableForReencoding();
    if (!m_image.empty()) {
        // A child of the window that fires on the dialog's thread, which is why ShowEstimate may
        // set labels from it.
        auto* timer = new QTimer(GetSafeHwnd());
        QObject::connect(timer, &QTimer::timeout, GetSafeHwnd(), [this] { ShowEstimate(); });
        timer->start(kPollMilliseconds);
        // Started after the controls have their first values: RequestEstimate reads them through
        // Current, and does nothing unless a worker is running.
        m_worker = std::thread([this] { EstimateLoop(); });
        RequestEstimate();
    }
    return true;
}

void SaveOption::OnCustomDrawSlider1(platform::NotifyHeader*, long* result) {
    m_quality = m_slider.GetPos();
    m_quality_label.SetWindowText(platform::FormatInt(m_quality));
    ShowMeaning();
    // A notification with an unchanged position costs no encode, as the worker skips Settings
    // equal to those it has done.
    RequestEstimate();
    *result = 0;
}

void SaveOption::OnClickedKeepMetadata() {
    m_keep_metadata = m_keep_box.GetCheck();
    m_leave_box.EnableWindow(m_keep_metadata);
    RequestEstimate();
}

void SaveOption::OnClickedLeaveLocation() {
    m_leave_location = m_leave_box.GetCheck();
    RequestEstimate();
}

void SaveOption::OnClickedSizeLimit() {
    m_size_limit = m_limit_box.GetCheck();
    m_limit_kb_box.EnableWindow(m_size_limit);
    // Withdraws an OK that is still waiting for a fit; otherwise the dialog would close by itself
    // on a limit the user has just altered.
    m_ok_waiting = false;
    if (!m_size_limit)
        m_fit_label.SetWindowText("");
    RequestEstimate();
}

void SaveOption::OnChangeSizeLimitKb() {
    m_size_limit_kb = m_limit_kb_box.GetPos();
    m_ok_waiting = false;
    RequestEstimate();
}

// A limit needs a file that is re-encoded in a format with a quality to lower. An empty path
// passes, since the format is not known then.
bool SaveOption::LimitApplies() const {
    return m_size_limit && !(m_lossless && m_no_reencode_box.GetCheck()) &&
           (m_path.empty() || HasSizeQuality(m_path));
}

// Reads the controls and not the members, so the result can be compared with m_shown to tell
// whether the labels are up to date.
SaveOption::Settings SaveOption::Current() const {
    // Under a limit the quality is found, whatever the slider says.
    const int limit_kb = LimitApplies() ? m_limit_kb_box.GetPos() : 0;
    const bool keep = m_keep_box.GetCheck();
    const bool lossless = m_lossless && m_no_reencode_box.GetCheck();
    // Values without effect are set to a fixed one, so that they cannot make two Settings differ.
    // With a limit of 500 the quality is 0 wherever the slider stands, and moving it starts no new
    // search; likewise `leave` is false when no metadata is kept.
    return Settings{limit_kb || lossless ? 0 : m_slider.GetPos(), keep,
                    keep && m_leave_box.GetCheck(), limit_kb, lossless};
}

// Goes by m_without_reencoding, so a caller that changes that member must do so before this call.
void SaveOption::ShowMeaning() {
    if (m_without_reencoding)
        m_meaning_label.SetWindowText("not used: the JPEG's own data is kept");
    else
        m_meaning_label.SetWindowText(m_path.empty() ? ""
                                                     : QualityMeaning(m_path, m_slider.GetPos()));
}

void SaveOption::ShowFit(const FittedFile& fit) {
    std::string text;
    if (!fit.fits) {
        text = "Larger than " + Kilobytes(std::uint64_t(m_size_limit_kb) * 1000) +
               " even at 10 % of the size and quality " + std::to_string(kLowestFitQuality) + " (" +
               Kilobytes(fit.bytes.size()) + ").";
    } else if (fit.percent < 100) {
        text = "Saved at " + std::to_string(fit.percent) + " % (" + std::to_string(fit.size.width) +
               " x " + std::to_string(fit.size.height) + "), quality " +
               std::to_string(fit.quality) + ": " + Kilobytes(fit.bytes.size()) +
               ". The picture here keeps its size.";
    } else {
        text = "Quality " + std::to_string(fit.quality) + " fits: " + Kilobytes(fit.bytes.size());
        // The next quality is mentioned only if more than a tenth of the limit is unused: for 500
        // KB the bound is 450,000 bytes, so a file of 440,000 gets the hint and one of 460,000
        // does not. Quality 100 has no next one.
        if (fit.quality == 100)
            text += ", the best there is";
        else if (double(fit.bytes.size()) < 0.9 * double(m_size_limit_kb) * 1000)
            text += "; quality " + std::to_string(fit.quality + 1) + " is over the limit";
        text += ".";
    }
    m_fit_label.SetWindowText(text);
}

void SaveOption::OnClickedNoReencode() {
    m_without_reencoding = m_lossless && m_no_reencode_box.GetCheck();
    EnableForReencoding();
    RequestEstimate();
}

// The limit and the quality are the encoder's: a file kept as it was has neither.
void SaveOption::EnableForReencoding() {
    // Only the enabled state changes. The limit's tick stays while its box is disabled, so it
    // counts again once re-encoding is back on.
    const bool reencode = !m_without_reencoding;
    m_slider.EnableWindow(reencode);
    ShowMeaning();
    const bool limit = reencode && (m_path.empty() || HasSizeQuality(m_path));
    m_limit_box.EnableWindow(limit);
    m_limit_kb_box.EnableWindow(limit && m_limit_box.GetCheck());
    if (!reencode)
        m_fit_label.SetWindowText("");
}

// Without a limit that applies, the dialog closes at once and the caller encodes by the settings.
// With one, it closes only when the worker's fit for exactly these settings is known and fits;
// until then nothing is accepted.
void SaveOption::OnClickedOk() {
    m_keep_metadata = m_keep_box.GetCheck();
    m_size_limit = m_limit_box.GetCheck();
    m_without_reencoding = m_lossless && m_no_reencode_box.GetCheck();
    m_size_limit_kb = m_limit_kb_box.GetPos();
    m_fitted.reset();
    if (LimitApplies() && m_worker.joinable()) {
        // m_shown is empty before the first result and so differs too: an early OK also waits.
        // ShowEstimate takes it up again.
        if (m_shown != Current()) {
            // Closed as soon as the file is found, unless there is something to tell first.
            m_ok_waiting = true;
            return;
        }
        m_ok_waiting = false;
        if (!m_shown_fit || !m_shown_fit->fits) {
            platform::MessageBox(
                GetSafeHwnd(),
                m_shown_fit ? "The picture cannot be saved in " +
                                  Kilobytes(std::uint64_t(m_size_limit_kb) * 1000) +
                                  ", even at 10 % of its size and the lowest quality. Allow a "
                                  "larger file, or save without the limit."
                            : "The file could not be fitted to the size: " + m_shown_failure + ".",
                "Save Option", platform::MB_OK | platform::MB_ICONWARNING);
            return;
        }
        // Shares the bytes the labels describe, so the save needs no second search. A reduced
        // picture gets here only after its size has been shown.
        m_fitted = m_shown_fit;
    }
    m_accepted = true;
    m_leave_location = m_leave_box.GetCheck();
    // Stored on OK alone, so Cancel leaves the remembered options as they were. Whether the limit
    // was on is not stored, only its figure.
    QSettings().setValue(kKeepMetadataKey, m_keep_metadata);
    QSettings().setValue(kLeaveLocationKey, m_leave_location);
    QSettings().setValue(kSizeLimitKey, m_size_limit_kb);
    StopEstimates();
    // OK closes through the same call as Cancel; m_accepted is what tells the caller which it was.
    OnCancel();
}

void SaveOption::OnOK() {
    OnClickedOk();
}

void SaveOption::OnClickedCancel() {
    m_accepted = false;
    m_fitted.reset();
    StopEstimates();
    OnCancel();
}

void SaveOption::RequestEstimate() {
    // There is no worker when the picture is empty, and none after StopEstimates.
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Replaces the last request instead of queueing: a slider dragged from 50 to 60 leaves
        // only its latest position to be worked out.
        m_wanted = Current();
    }
    m_wake.notify_one();
    // Shows the search text of a limit at once, without waiting for the next tick.
    ShowEstimate();
}

void SaveOption::ShowEstimate() {
    bool withdrawn = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_computed || m_computed != m_wanted) {
            // The labels keep the last result until the new one is known.
            if (m_wanted && m_wanted->limit_kb > 0 && m_shown != m_wanted)
                m_fit_label.SetWindowText(m_trying.empty() ? "Finding the quality..." : m_trying);
            return;
        }
        // A failed run without re-encoding is not shown as a failure; it switches that option off
        // below.
        withdrawn = m_failed && m_computed->lossless;
        // Each result is taken once, so later ticks return above instead of setting the labels or
        // closing the dialog again.
        m_computed.reset();
        m_shown = m_wanted;
        m_shown_fit = m_fit;
        m_shown_failure = m_failure;
        if (!withdrawn)
            m_estimate_label.SetWindowText(m_failed ? "00000" : std::to_string(m_size));
    }
    // The lock is released by now, and has to be: RequestEstimate, and StopEstimates through
    // OnClickedOk, lock m_mutex themselves, and a std::mutex must not be locked twice by one
    // thread.
    if (withdrawn) {
        // The file's blocks could not be moved after all: the picture is re-encoded instead.
        m_no_reencode_box.SetCheck(false);
        m_no_reencode_box.EnableWindow(false);
        m_without_reencoding = false;
        EnableForReencoding();
        // Cannot go round again: with the box cleared the new Settings are not lossless, and so
        // cannot be withdrawn.
        RequestEstimate();
        return;
    }
    if (!m_shown->limit_kb)
        return;
    if (m_shown_fit)
        ShowFit(*m_shown_fit);
    else
        m_fit_label.SetWindowText("The file could not be fitted: " + m_shown_failure + ".");
    // OK was chosen while the file was sought: it closes now, unless there is something to
    // tell first (a smaller picture, or no fit at all).
    if (m_ok_waiting) {
        m_ok_waiting = false;
        // m_shown now matches the controls, so OnClickedOk goes on to close. A reduced picture or
        // a failure leaves the window open with its text until OK is chosen again.
        if (m_shown_fit && m_shown_fit->fits && m_shown_fit->percent == 100)
            OnClickedOk();
    }
}

// Takes the latest wanted Settings, encodes with the lock released so that the dialog stays
// responsive, then locks again to publish the result. The lock is held at each wait, as the
// condition variable requires.
void SaveOption::EstimateLoop() {
    std::unique_lock lock(m_mutex);
    std::optional<Settings> done;
    bool again = false; // the last run was stopped: whatever is wanted now runs
    for (;;) {
        m_wake.wait(lock, [this, &done, &again] {
            // `done` keeps the thread asleep once the wanted Settings have been worked out, even
            // if that run failed.
            return m_stop || (m_wanted && (again || m_wanted != done));
        });
        again = false;
        if (m_stop)
            return;
        const Settings settings = *m_wanted;
        done = settings;
        m_trying.clear();
        lock.unlock();
        // Whether the run was stopped for newer settings: its result then says nothing of these.
        std::atomic<bool> stopped = false;
        // Handed to the encoders, which ask it whether to give up. It takes the lock itself, so it
        // may be called only while this thread has released it.
        const auto stale = [this, settings, &stopped] {
            std::lock_guard guard(m_mutex);
            const bool newer = m_stop || m_wanted != settings;
            if (newer)
                stopped = true;
            return newer;
        };
        std::uint64_t size = 0;
        bool failed = false;
        std::string failure;
        std::shared_ptr<const FittedFile> fit;
        const ImageMetadata* metadata = settings.keep ? m_metadata : nullptr;
        try {
            if (metadata && settings.leave) {
                // Needs no lock, as only this thread uses it; it is kept for later runs because
                // the metadata stays the same.
                if (!m_without_location)
                    m_without_location = WithoutLocation(*metadata);
                metadata = &*m_without_location;
            }
            if (settings.lossless) {
                // The transform takes a fraction of an encode: the file itself is measured.
                SaveExtras extras;
                extras.metadata = metadata;
                // Takes no `stale`, so it runs to its end even if newer settings arrive; the
                // comparison after the lock then drops its size.
                size = m_lossless->Encode(extras).size();
            } else if (settings.limit_kb > 0) {
                fit = std::make_shared<const FittedFile>(
                    FitFileSize(m_image, m_path, std::uint64_t(settings.limit_kb) * 1000, metadata,
                                stale, [this](int percent, int quality, std::uint64_t bytes) {
                                    // ShowEstimate reads m_trying on the dialog's thread.
                                    std::lock_guard guard(m_mutex);
                                    m_trying = Tried(percent, quality, bytes);
                                }));
                size = fit->bytes.size();
            } else {
                size = EstimateFileSize(m_image, m_path, settings.quality, metadata, stale);
            }
        } catch (const EncodeStopped&) {
            failed = true; // newer settings came: this result is dropped below
        } catch (const std::exception& error) {
            failed = true; // no encoder for the name, or no memory: no figure
            failure = error.what();
        }
        lock.lock();
        // Suppose the slider goes from 50 to 60 and back while 50 is encoded: the run was stopped,
        // yet m_wanted equals `done` again. Without `again` the thread would sleep and the size
        // for 50 would never come.
        if (stopped) {
            // The settings may have come back while the run stopped: then they run again.
            again = true;
            continue;
        }
        // Settings may also change after the encoder's last question; such a result is dropped,
        // and the wait ends at once because m_wanted differs from `done`.
        if (m_wanted == settings) {
            m_computed = settings;
            m_size = size;
            m_fit = fit;
            m_failure = failure.empty() ? "the encoder failed" : failure;
            // A fit over the limit counts as failed, so the size label reads 00000, while m_fit
            // still lets ShowFit tell how large the file was.
            m_failed = failed || size == 0 || (fit && !fit->fits);
        }
    }
}

// Must be called without m_mutex held, since the worker needs it to finish. A second call finds
// nothing to join and returns.
void SaveOption::StopEstimates() {
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock; otherwise the worker could test its condition just before the
        // change, miss the notification and sleep on, and join would never return.
        m_stop = true;
    }
    m_wake.notify_one();
    m_worker.join();
}
