#pragma once

// The save options dialog: one slider for the quality value handed to the image writer, what
// the value does for the format, the size the file would have, whether the picture's metadata
// goes with it, and a size the file must fit in.

#include "imaging/ImgProcessor.h"
#include "imaging/SizeFit.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <thread>

class LosslessJpeg;

class SaveOption : public platform::Dialog {
public:
    explicit SaveOption(QWidget* parent = nullptr);
    ~SaveOption() override;

    // What is about to be saved, for the size estimate; without it the estimate reads 00000.
    // `metadata` must outlive the dialog.
    void SetSource(cv::Mat image, std::string path, const ImageMetadata* metadata);
    // The JPEG the picture can be written as without re-encoding; "Without re-encoding" is
    // offered, and on, only with it.
    void SetLossless(std::shared_ptr<const LosslessJpeg> jpeg);

    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange* dx) override;
    const platform::CommandTable& GetCommandTable() const override;

    void OnCustomDrawSlider1(platform::NotifyHeader* header, long* result);
    void OnClickedOk();
    // Enter while no push button has the focus does what OK does.
    void OnOK() override;
    void OnClickedCancel();
    void OnClickedKeepMetadata();
    void OnClickedLeaveLocation();
    void OnClickedSizeLimit();
    void OnChangeSizeLimitKb();
    void OnClickedNoReencode();

    int m_quality = 0;
    bool m_accepted = false;
    // Remembered between runs; on at first.
    bool m_keep_metadata = true;
    // Remembered between runs; off at first. It means something only while metadata is kept.
    bool m_leave_location = false;
    platform::Slider m_slider;
    platform::StaticText m_quality_label;
    platform::CheckBox m_keep_box;
    platform::CheckBox m_leave_box;
    platform::StaticText m_estimate_label;
    platform::StaticText m_meaning_label;
    // At most m_size_limit_kb thousand bytes: off at every run, the figure remembered.
    bool m_size_limit = false;
    int m_size_limit_kb = 500;
    platform::CheckBox m_limit_box;
    platform::NumberBox m_limit_kb_box;
    platform::StaticText m_fit_label;
    // With the limit on, the file found to fit the settings OK closed with; the save writes
    // exactly these bytes. Null when none was found in the dialog.
    std::shared_ptr<const FittedFile> m_fitted;
    // The JPEG's own blocks are written, and the quality is not used.
    bool m_without_reencoding = false;
    platform::CheckBox m_no_reencode_box;

private:
    // The estimate is worked out on a thread of its own; a newer request replaces an older
    // one, and the label shows a result only while it is for the current settings.
    struct Settings {
        int quality;
        bool keep;
        bool leave;
        int limit_kb; // 0: no limit, or one that does not apply to the format
        bool lossless;
        bool operator==(const Settings&) const = default;
    };
    Settings Current() const;
    bool LimitApplies() const;
    void ShowMeaning();
    void ShowFit(const FittedFile& fit);
    void EnableForReencoding();
    void RequestEstimate();
    void ShowEstimate();
    void EstimateLoop();
    void StopEstimates();

    cv::Mat m_image;
    std::string m_path;
    const ImageMetadata* m_metadata = nullptr;
    std::optional<ImageMetadata> m_without_location; // made once, on the estimate's thread
    std::shared_ptr<const LosslessJpeg> m_lossless;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Settings> m_wanted;        // guarded by m_mutex
    std::optional<Settings> m_computed;      // guarded by m_mutex: what m_size is for
    std::uint64_t m_size = 0;                // guarded by m_mutex
    bool m_failed = false;                   // guarded by m_mutex
    std::string m_failure;                   // guarded by m_mutex: why a fit failed
    std::shared_ptr<const FittedFile> m_fit; // guarded by m_mutex: with m_size, for a limit
    std::string m_trying;                    // guarded by m_mutex: what the fit tried last
    // On the dialog's thread: the settings whose result the labels show, with its fit.
    std::optional<Settings> m_shown;
    std::shared_ptr<const FittedFile> m_shown_fit;
    std::string m_shown_failure;
    bool m_ok_waiting = false; // OK was chosen before the fit for the settings was shown
    bool m_stop = false;       // guarded by m_mutex
    std::thread m_worker;
};
