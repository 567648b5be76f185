#pragma once

// The save options dialog: one slider for the quality value handed to the image writer, the
// size the file would have, and whether the picture's metadata goes with it.

#include "imaging/ImgProcessor.h"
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
    void OnClickedNoReencode();

    int m_quality = 0;
    bool m_accepted = false;
    // Remembered between runs; on at first.
    bool m_keep_metadata = true;
    platform::Slider m_slider;
    platform::StaticText m_quality_label;
    platform::CheckBox m_keep_box;
    platform::StaticText m_estimate_label;
    // The JPEG's own blocks are written, and the quality is not used.
    bool m_without_reencoding = false;
    platform::CheckBox m_no_reencode_box;

private:
    // The estimate is worked out on a thread of its own; a newer request replaces an older
    // one, and the label shows a result only while it is for the current settings.
    struct Settings {
        int quality;
        bool keep;
        bool lossless;
        bool operator==(const Settings&) const = default;
    };
    void RequestEstimate();
    void ShowEstimate();
    void EstimateLoop();
    void StopEstimates();

    cv::Mat m_image;
    std::string m_path;
    const ImageMetadata* m_metadata = nullptr;
    std::shared_ptr<const LosslessJpeg> m_lossless;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Settings> m_wanted;   // guarded by m_mutex
    std::optional<Settings> m_computed; // guarded by m_mutex: what m_size is for
    std::uint64_t m_size = 0;           // guarded by m_mutex
    bool m_failed = false;              // guarded by m_mutex
    bool m_stop = false;                // guarded by m_mutex
    std::thread m_worker;
};
