#pragma once

// The preview dialog of the parameterised edits: up to three sliders drive a live preview of
// one operation on a reduced copy of the input. The caller reads m_accepted and the fields of
// its mode afterwards and applies the operation to the full image itself.

#include "dialogs/EditCommands.h"
#include "imaging/ImgProcessor.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/DisplayColours.h"

#include <functional>
#include <opencv2/core/mat.hpp>

class ImgPreview : public platform::Dialog {
public:
    static constexpr int MODE_BRIGHTNESS = 0, MODE_CONTRAST = 1, MODE_THRESHOLD = 2,
                         MODE_ROTATE = 3, MODE_RESIZE = 4, MODE_BLUR = 5, MODE_NOISE = 6,
                         MODE_DISTORT = 7, MODE_EDGE = 8, MODE_STRAIGHTEN = 9,
                         MODE_HUE_SATURATION = 10, MODE_SHARPEN = 11;

    explicit ImgPreview(QWidget* parent = nullptr);
    ~ImgPreview() override;

    void SetMode(int mode);
    // The slider values as the mode's operation reads them.
    PreviewParams Params() const;
    void SetParams(const PreviewParams& params);

    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange* dx) override;
    const platform::CommandTable& GetCommandTable() const override;

    void OnCustomDrawSlider1(platform::NotifyHeader* header, long* result);
    void OnCustomDrawSlider2(platform::NotifyHeader* header, long* result);
    void OnCustomDrawSlider3(platform::NotifyHeader* header, long* result);
    void OnClickedOk();
    // Enter while no push button has the focus does what OK does.
    void OnOK() override;
    void OnClickedCancel();

    cv::Mat m_input; // shares the caller's pixels; only read
    // How the picture's colours are shown; the preview's pixels stay as they are.
    platform::DisplayColours m_colours;
    int m_int_param1 = 0;
    int m_int_param2 = 0;
    double m_real_param1 = 0;
    double m_real_param2 = 0;
    double m_real_param3 = 0;
    bool m_accepted = false;
    int m_mode = 0;
    cv::Mat m_preview_src;
    cv::Mat m_preview_dst;
    ImgProcessor m_processor;
    platform::StaticText m_param_label1, m_param_label2, m_param_label3;
    platform::Slider m_slider1, m_slider2, m_slider3;
    platform::StaticText m_value_label1, m_value_label2, m_value_label3;

private:
    void InitPreview();
    // Runs the mode's operation with the current parameters.
    void ApplyMode(const cv::Mat& src, cv::Mat& dst);
    // Sets the first slider, an angle, to the turn that makes the line from `from` to `to` on
    // the preview (its pixels) level or upright.
    void LevelBy(cv::Point2d from, cv::Point2d to);
    // A notification of slider `index` (0 to 2): its value, its label and the preview.
    void OnSliderDrawn(int index);
    // Slider 2 and 3: the result goes to m_preview_dst and the window.
    void ShowPreviewDst();
    // Shows a picture of the preview, in the colours its profile means.
    void ShowInPreviewWindow(const cv::Mat& picture) const;
    // Runs one step of the preview behind the error guard. A failure leaves the window as it
    // was and is reported in one "Errors" box per run. False if it failed.
    bool Preview(const std::function<void()>& work);

    bool m_failure_reported = false;
};

// The reduced copy every preview works on: at most 150 wide (landscape, square) or 120 high
// (portrait); a smaller picture as it is, sharing its pixels.
cv::Mat ReducedCopy(const cv::Mat& input);

// Runs the preview dialog of `command` on `image`: the chosen settings, or nothing if the user
// cancelled.
std::optional<PreviewParams> RunPreview(const EditCommand& command, const cv::Mat& image,
                                        const platform::DisplayColours& colours);
