#pragma once

// Scale Image: the picture's size now, the new one as a percentage or in pixels (the
// proportions kept if wished, which is remembered), and the resampling filter.

#include "dialogs/EditCommands.h"
#include "imaging/ImgProcessor.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <opencv2/core/types.hpp>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

// The largest picture Scale Image may make: the loader's limits, which the editor hands over as
// a function asked each time the dialog opens; without one, the image library's ceilings.
struct ScaleLimits {
    int max_side;
    std::uint64_t max_pixels;
};
void SetScaleLimits(std::function<ScaleLimits()> limits);
// The filter of Scale Image's settings (PreviewParams::real1 holds its index), and back.
Resampling ScaleFilter(double index);
double ScaleFilterIndex(Resampling resampling);
// A side of `side` pixels scaled by `percent`, rounded, at least 1 and at most what an int holds:
// the sizes the dialog shows.
int ScaledSide(int side, double percent);
// Scale Image's dialog for its row: the chosen size (int1 x int2, with how it was chosen) and
// filter (real1), or nothing when cancelled.
std::optional<PreviewParams> RunScaleDialog(const EditCommand& command, const cv::Mat& image,
                                            const platform::DisplayColours& colours);

class ScaleDialog : public QDialog {
public:
    // `size` is the picture's; a result may have at most `max_side` pixels a side and
    // `max_pixels` in all.
    ScaleDialog(cv::Size size, int max_side, std::uint64_t max_pixels, QWidget* parent = nullptr);

    // Runs the dialog modally; true when OK chose a size.
    bool Run();

    cv::Size m_size;
    Resampling m_resampling = Resampling::Automatic;
    // How the size was last set: by the percentage, or by a side with or without the
    // proportions kept; and the percentage then.
    SizeChosen m_chosen = SizeChosen::Percent;
    double m_percent_chosen = 100;
    bool m_accepted = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void PercentChanged();
    void WidthChanged();
    void HeightChanged();
    void KeepChanged();
    // Shows whether the size may be had, and lets OK through only then.
    void CheckSize();
    void Accept();

    cv::Size m_source;
    std::uint64_t m_max_pixels;
    bool m_updating = false;
    QDoubleSpinBox* m_percent = nullptr;
    QSpinBox* m_width = nullptr;
    QSpinBox* m_height = nullptr;
    QCheckBox* m_keep = nullptr;
    QComboBox* m_filter = nullptr;
    QLabel* m_note = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
