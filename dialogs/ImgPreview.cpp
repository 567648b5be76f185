/*
 * Runs the slider dialog that previews an edit command on a reduced copy of the picture.
 * RunPreview fills in the mode, picture and colours and opens the dialog; OnInitDialog then lays
 * out the sliders from the command's row and shows the copy. From there each slider's draw
 * notification leads to OnSliderDrawn, which stores the value, updates its label and, for live
 * commands, runs the operation again through ApplyMode. Work that may fail goes through Preview,
 * which reports the first failure of a run. The settings leave by Params once the dialog closes.
 */
#include "dialogs/ImgPreview.h"

#include "platform/DisplayWindows.h"
#include "platform/ErrorText.h"
#include "platform/MessageBox.h"
#include "res/Resources.h"
#include "res/resource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

using platform::CommandTable;

namespace {

// The window is found by this name and is reused from one dialog to the next, so what one run sets
// on it lasts until it is cleared.
constexpr const char* kPreviewWindow = "Image Preview";

// The reduced size: at most 150 wide (landscape, square) or 120 high (portrait).
cv::Size PreviewSize(int cols, int rows) {
    // Small images are previewed as they are; this also keeps an empty one from dividing by 0.
    if (rows < 120 || cols < 150)
        return {cols, rows};
    // 64-bit products: the result fits an int, the product need not.
    if (cols >= rows)
        return {150, std::max(1, int(std::int64_t(150) * rows / cols))};
    // A 3000 x 4000 picture becomes 90 x 120. The lower bound matters for long strips: 160 x 20000
    // would give 0 columns, and resizing to that fails.
    return {std::max(1, int(std::int64_t(120) * cols / rows)), 120};
}

} // namespace

// A small picture comes back as a header on the caller's own pixels, so the result must not be
// written to; clone it first.
cv::Mat ReducedCopy(const cv::Mat& input) {
    const cv::Size size = PreviewSize(input.cols, input.rows);
    if (size == input.size())
        return input;
    // Into a new buffer: until here the copy shares the caller's pixels.
    cv::Mat reduced;
    cv::resize(input, reduced, size, 0, 0, cv::INTER_LINEAR);
    return reduced;
}

ImgPreview::ImgPreview(QWidget* parent)
    : platform::Dialog(res::FindDialog(IDD_IMGPREVIEW), parent) {}

ImgPreview::~ImgPreview() {
    // The preview window outlives the dialog; its guides go with the dialog.
    platform::setWindowGrid(kPreviewWindow, false);
    // The callback set in OnInitDialog holds `this`. Left in place, the next line drawn in the
    // window would call into a destroyed dialog.
    platform::setWindowLineCallback(kPreviewWindow, {});
}

void ImgPreview::SetMode(int mode) {
    m_mode = mode;
}

// Only the five slider fields are filled. The mode, levels, curves and size choice keep their
// defaults, so a caller that needs them must set them afterwards.
PreviewParams ImgPreview::Params() const {
    PreviewParams params;
    params.int1 = m_int_param1;
    params.int2 = m_int_param2;
    params.real1 = m_real_param1;
    params.real2 = m_real_param2;
    params.real3 = m_real_param3;
    return params;
}

void ImgPreview::SetParams(const PreviewParams& params) {
    m_int_param1 = params.int1;
    m_int_param2 = params.int2;
    m_real_param1 = params.real1;
    m_real_param2 = params.real2;
    m_real_param3 = params.real3;
}

const CommandTable& ImgPreview::GetCommandTable() const {
    static const CommandTable table{
        CommandTable::OnSliderDraw(IDC_SLIDER1, &ImgPreview::OnCustomDrawSlider1),
        CommandTable::OnSliderDraw(IDC_SLIDER2, &ImgPreview::OnCustomDrawSlider2),
        CommandTable::OnSliderDraw(IDC_SLIDER3, &ImgPreview::OnCustomDrawSlider3),
        CommandTable::OnClicked(IDC_BTN_OK, &ImgPreview::OnClickedOk),
        CommandTable::OnClicked(IDC_BTN_CANCEL, &ImgPreview::OnClickedCancel),
    };
    return table;
}

void ImgPreview::DoDataExchange(platform::DataExchange* dx) {
    platform::Dialog::DoDataExchange(dx);
    dx->Bind(IDC_PARAM1, m_param_label1);
    dx->Bind(IDC_PARAM2, m_param_label2);
    dx->Bind(IDC_PARAM3, m_param_label3);
    dx->Bind(IDC_SLIDER1, m_slider1);
    dx->Bind(IDC_SLIDER2, m_slider2);
    dx->Bind(IDC_SLIDER3, m_slider3);
    dx->Bind(IDC_VALUE1, m_value_label1);
    dx->Bind(IDC_VALUE2, m_value_label2);
    dx->Bind(IDC_VALUE3, m_value_label3);
}

bool ImgPreview::OnInitDialog() {
    platform::Dialog::OnInitDialog();
    m_failure_reported = false;

    platform::Slider* sliders[] = {&m_slider1, &m_slider2, &m_slider3};
    platform::StaticText* labels[] = {&m_param_label1, &m_param_label2, &m_param_label3};
    // Gives every slider a known state first, so one that the row does not use shows nothing left
    // over.
    for (platform::Slider* slider : sliders) {
        slider->SetRange(0, 450, false);
        slider->SetPos(225);
    }
    m_slider2.EnableWindow(false);
    m_slider3.EnableWindow(false);

    // Sliders past the row's keep the defaults and stay disabled; a null label keeps its text.
    if (const EditCommand* command = FindPreviewMode(m_mode)) {
        for (int i = 0; i < command->slider_count; ++i) {
            const SliderRow& row = command->sliders[i];
            if (row.label)
                labels[i]->SetWindowText(row.label);
            sliders[i]->SetRange(row.min, row.max, false);
            sliders[i]->SetPos(row.start);
            sliders[i]->EnableWindow(true);
        }
    }

    // Embedding comes first, so the picture appears inside the dialog's frame. A failure in either
    // step is reported and leaves `shown` false, yet the dialog still opens.
    const bool shown = Preview([this] {
        platform::EmbedNamedWindow(kPreviewWindow, GetDlgItem(IDC_PREVIEW_VIEW));
        InitPreview();
    });
    if (!shown) // rather an empty frame than the picture of an earlier run
        platform::ShowWindow(platform::GetWindowHandle(kPreviewWindow), platform::SW_HIDE);
    const EditCommand* command = FindPreviewMode(m_mode);
    const bool guides = shown && command && command->guides && command->slider_count > 0;
    // Set in both cases, because a grid from an earlier run would otherwise still lie over this
    // preview.
    platform::setWindowGrid(kPreviewWindow, guides);
    platform::setWindowLineCallback(kPreviewWindow, {});
    if (guides)
        platform::setWindowLineCallback(
            kPreviewWindow, [this](cv::Point2d from, cv::Point2d to) { LevelBy(from, to); });

    // Stays false until OK, so closing the dialog in any other way counts as cancelling.
    m_accepted = false;
    return true;
}

void ImgPreview::InitPreview() {
    if (m_input.empty())
        throw std::invalid_argument("there is no image to preview");
    m_preview_src = ReducedCopy(m_input);
    ShowInPreviewWindow(m_preview_src);
    m_preview_dst = m_preview_src.clone();
}

// Runs the work and turns any exception into false and an error box, so none escapes into the
// dialog's event handling. The title comes from the row: "Brightness preview", or "Rotation
// preview" where preview_name is set.
bool ImgPreview::Preview(const std::function<void()>& work) {
    std::string message;
    try {
        work();
        return true;
    } catch (...) {
        const EditCommand* command = FindPreviewMode(m_mode);
        message = platform::FailureText(
            command ? std::string(command->preview_name ? command->preview_name : command->name) +
                          " preview"
                    : "Preview");
    }
    // Once per run: every further notification would fail the same way.
    if (!m_failure_reported) {
        // Set before the box opens, so that a slider redrawn while it is up cannot bring up a
        // second one.
        m_failure_reported = true;
        platform::ErrorBox(GetSafeHwnd(), message);
    }
    return false;
}

void ImgPreview::ApplyMode(const cv::Mat& src, cv::Mat& dst) {
    const EditCommand* command = FindPreviewMode(m_mode);
    if (!command)
        return;
    PreviewParams params = Params();
    // The reduced copy's longer side is exactly 150 or 120, so its ratio is the reduction's.
    const int reduced_side = std::max(src.cols, src.rows);
    const int input_side = std::max(m_input.cols, m_input.rows);
    // Scales a local copy, so the dialog still returns the radius the user chose. A radius of 5.0
    // on a picture 3000 wide, reduced to 150, is previewed as 0.25. The test also rules out a
    // division by 0.
    if (command->to_reduced && reduced_side > 0 && reduced_side < input_side)
        command->to_reduced(params, double(reduced_side) / input_side);
    command->run(m_processor, src, dst, params);
}

// Unused sliders send draw notifications too, so an index past the row's count is ignored.
void ImgPreview::OnSliderDrawn(int index) {
    const EditCommand* command = FindPreviewMode(m_mode);
    if (!command || index >= command->slider_count)
        return;
    platform::Slider* sliders[] = {&m_slider1, &m_slider2, &m_slider3};
    platform::StaticText* values[] = {&m_value_label1, &m_value_label2, &m_value_label3};
    const platform::Slider& slider = *sliders[index];
    PreviewParams params = Params();
    const std::string text = std::visit(
        [&](const auto& value) {
            const auto typed = value.of(slider.GetPos(), slider.GetRangeMax());
            // `field` is a pointer to a member, so the row alone decides which setting changes;
            // the others keep the values from Params.
            params.*value.field = typed;
            // `typed` is declared const, so its type is const int; a comparison with plain int
            // would never match.
            if constexpr (std::is_same_v<decltype(typed), const int>)
                return platform::FormatInt(typed);
            else
                return platform::FormatDouble(typed);
        },
        command->sliders[index].value);
    // Must come before the preview below, since ApplyMode reads the settings back from the
    // members.
    SetParams(params);
    values[index]->SetWindowText(text);
    if (!command->live)
        return;
    if (index > 0) {
        ShowPreviewDst();
        return;
    }
    Preview([this] {
        // A clone, so an operation that writes in place leaves m_preview_src intact for the next
        // slider position.
        cv::Mat img_dst = m_preview_src.clone();
        ApplyMode(m_preview_src, img_dst);
        ShowInPreviewWindow(img_dst);
    });
}

// Turns a line drawn on the preview into a position of the first slider. It needs a RealValue
// there, since the setting is read as an angle in degrees.
void ImgPreview::LevelBy(cv::Point2d from, cv::Point2d to) {
    const EditCommand* command = FindPreviewMode(m_mode);
    if (!command || command->slider_count == 0)
        return;
    const auto* value = std::get_if<RealValue>(&command->sliders[0].value);
    if (!value)
        return;
    // The preview shows the picture turned by the angle already; the line is turned by that.
    const double wanted = Params().*value->field + LevellingAngle(from, to);
    int best = m_slider1.GetPos();
    double best_off = -1;
    // Trying every position avoids having to invert the converter. For Straighten, a wanted 3.23
    // picks position 482 (3.2) over 483 (3.3), and a wanted 60 ends at the maximum, 45.0. On a tie
    // the lower position stays.
    for (int pos = m_slider1.GetRangeMin(); pos <= m_slider1.GetRangeMax(); ++pos) {
        const double off = std::abs(value->of(pos, m_slider1.GetRangeMax()) - wanted);
        if (best_off < 0 || off < best_off) {
            best = pos;
            best_off = off;
        }
    }
    // Only the slider moves here; the stored angle, its label and the picture follow from its draw
    // notification.
    m_slider1.SetPos(best);
}

void ImgPreview::OnCustomDrawSlider1(platform::NotifyHeader*, long* result) {
    *result = 0;
    OnSliderDrawn(0);
}

void ImgPreview::OnCustomDrawSlider2(platform::NotifyHeader*, long* result) {
    *result = 0;
    OnSliderDrawn(1);
}

void ImgPreview::OnCustomDrawSlider3(platform::NotifyHeader*, long* result) {
    *result = 0;
    OnSliderDrawn(2);
}

// Only 8-bit pictures with three channels are converted for the display; a gray result, as from
// Threshold, is shown as it is.
void ImgPreview::ShowInPreviewWindow(const cv::Mat& picture) const {
    if (!m_colours.Converts() || picture.type() != CV_8UC3) {
        platform::imshow(kPreviewWindow, picture);
        return;
    }
    // The display conversion must stay out of the source: m_preview_src is shown through here and
    // is also the input of each later run.
    cv::Mat shown = picture.clone();
    m_colours.Apply(shown);
    platform::imshow(kPreviewWindow, shown);
}

void ImgPreview::ShowPreviewDst() {
    Preview([this] {
        // m_preview_dst changes only once the result is on screen, so a failure keeps both.
        cv::Mat result;
        ApplyMode(m_preview_src, result);
        ShowInPreviewWindow(result);
        m_preview_dst = result;
    });
}

void ImgPreview::OnClickedOk() {
    m_accepted = true;
    // OK and Cancel both close through OnCancel, so m_accepted alone tells RunPreview them apart
    // and has to be set first.
    OnCancel();
}

void ImgPreview::OnOK() {
    OnClickedOk();
}

void ImgPreview::OnClickedCancel() {
    m_accepted = false;
    OnCancel();
}

// Mode, picture and colours must be in place before DoModal, because OnInitDialog already uses
// them. The dialog works on the caller's pixels without changing them, and applying the returned
// settings to the full picture is left to the caller.
std::optional<PreviewParams> RunPreview(const EditCommand& command, const cv::Mat& image,
                                        const platform::DisplayColours& colours) {
    ImgPreview dlg;
    dlg.SetMode(command.mode);
    dlg.m_input = image;
    dlg.m_colours = colours;
    dlg.DoModal();
    if (!dlg.m_accepted)
        return std::nullopt;
    return dlg.Params();
}
