#include "dialogs/SaveOption.h"

#include "imaging/LosslessJpeg.h"
#include "imaging/SizeEstimate.h"
#include "res/Resources.h"
#include "res/resource.h"

#include <QSettings>
#include <QTimer>
#include <QWidget>

using platform::CommandTable;

namespace {
constexpr const char* kKeepMetadataKey = "SaveOption/KeepMetadata";
constexpr int kPollMilliseconds = 40;
} // namespace

SaveOption::SaveOption(QWidget* parent)
    : platform::Dialog(res::FindDialog(IDD_SAVEOPTION), parent) {}

SaveOption::~SaveOption() {
    StopEstimates();
}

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
        CommandTable::OnClicked(IDC_NO_REENCODE, &SaveOption::OnClickedNoReencode),
    };
    return table;
}

void SaveOption::DoDataExchange(platform::DataExchange* dx) {
    platform::Dialog::DoDataExchange(dx);
    dx->Bind(IDC_SLIDER1, m_slider);
    dx->Bind(IDC_QUALITY_VALUE, m_quality_label);
    dx->Bind(IDC_KEEP_METADATA, m_keep_box);
    dx->Bind(IDC_ESTIMATE_SIZE, m_estimate_label);
    dx->Bind(IDC_NO_REENCODE, m_no_reencode_box);
}

bool SaveOption::OnInitDialog() {
    platform::Dialog::OnInitDialog();
    m_slider.SetRange(0, 100, false);
    m_slider.SetPos(50);
    m_accepted = false;
    m_keep_metadata = QSettings().value(kKeepMetadataKey, true).toBool();
    m_keep_box.SetCheck(m_keep_metadata);
    m_without_reencoding = m_lossless != nullptr;
    m_no_reencode_box.SetCheck(m_without_reencoding);
    m_no_reencode_box.EnableWindow(m_without_reencoding);
    m_slider.EnableWindow(!m_without_reencoding);
    if (!m_image.empty()) {
        auto* timer = new QTimer(GetSafeHwnd());
        QObject::connect(timer, &QTimer::timeout, GetSafeHwnd(), [this] { ShowEstimate(); });
        timer->start(kPollMilliseconds);
        m_worker = std::thread([this] { EstimateLoop(); });
        RequestEstimate();
    }
    return true;
}

void SaveOption::OnCustomDrawSlider1(platform::NotifyHeader*, long* result) {
    m_quality = m_slider.GetPos();
    m_quality_label.SetWindowText(platform::FormatInt(m_quality));
    RequestEstimate();
    *result = 0;
}

void SaveOption::OnClickedKeepMetadata() {
    m_keep_metadata = m_keep_box.GetCheck();
    RequestEstimate();
}

void SaveOption::OnClickedNoReencode() {
    m_without_reencoding = m_lossless && m_no_reencode_box.GetCheck();
    // The blocks are written as they are: no quality to choose.
    m_slider.EnableWindow(!m_without_reencoding);
    RequestEstimate();
}

void SaveOption::OnClickedOk() {
    m_accepted = true;
    m_keep_metadata = m_keep_box.GetCheck();
    m_without_reencoding = m_lossless && m_no_reencode_box.GetCheck();
    QSettings().setValue(kKeepMetadataKey, m_keep_metadata);
    StopEstimates();
    OnCancel();
}

void SaveOption::OnOK() {
    OnClickedOk();
}

void SaveOption::OnClickedCancel() {
    m_accepted = false;
    StopEstimates();
    OnCancel();
}

void SaveOption::RequestEstimate() {
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_wanted = Settings{m_slider.GetPos(), m_keep_box.GetCheck(),
                            m_lossless && m_no_reencode_box.GetCheck()};
    }
    m_wake.notify_one();
    ShowEstimate();
}

void SaveOption::ShowEstimate() {
    bool withdrawn = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_computed || m_computed != m_wanted)
            return; // the label keeps the last figure until the new one is known
        withdrawn = m_failed && m_computed->lossless;
        m_computed.reset();
        if (!withdrawn)
            m_estimate_label.SetWindowText(m_failed ? "00000" : std::to_string(m_size));
    }
    if (withdrawn) {
        // The file's blocks could not be moved after all: the picture is re-encoded instead.
        m_no_reencode_box.SetCheck(false);
        m_no_reencode_box.EnableWindow(false);
        m_without_reencoding = false;
        m_slider.EnableWindow(true);
        RequestEstimate();
    }
}

void SaveOption::EstimateLoop() {
    std::unique_lock lock(m_mutex);
    std::optional<Settings> done;
    for (;;) {
        m_wake.wait(lock, [this, &done] { return m_stop || (m_wanted && m_wanted != done); });
        if (m_stop)
            return;
        const Settings settings = *m_wanted;
        done = settings;
        lock.unlock();
        std::uint64_t size = 0;
        bool failed = false;
        try {
            if (settings.lossless) {
                // The transform takes a fraction of an encode: the file itself is measured.
                SaveExtras extras;
                extras.metadata = settings.keep ? m_metadata : nullptr;
                size = m_lossless->Encode(extras).size();
            } else {
                size = EstimateFileSize(m_image, m_path, settings.quality,
                                        settings.keep ? m_metadata : nullptr, [this, settings] {
                                            std::lock_guard guard(m_mutex);
                                            return m_stop || m_wanted != settings;
                                        });
            }
        } catch (const std::exception&) {
            failed = true; // no encoder for the name, or no memory: no figure
        }
        lock.lock();
        if (m_wanted == settings) {
            m_computed = settings;
            m_size = size;
            m_failed = failed || size == 0;
        }
    }
}

void SaveOption::StopEstimates() {
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_worker.join();
}
