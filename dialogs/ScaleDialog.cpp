/*
 * Asks for a new picture size as a percentage, a width or a height, and for the resampling to use.
 * A change in one box is carried to the others from the source's size, with m_updating keeping
 * those changes from setting off handlers of their own. Each such change ends in CheckSize, which
 * allows OK only while the pixel count is within the limit. RunScaleDialog wraps this for the
 * editor and returns the choice as PreviewParams, or nothing after a cancel.
 */
#include "dialogs/ScaleDialog.h"

#include "platform/ModalHook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr const char* kKeepProportionsKey = "ScaleImage/KeepProportions";

// A static inside the function is made at first use, so SetScaleLimits may be called at any time,
// even while other globals are being initialised.
std::function<ScaleLimits()>& Limits() {
    static std::function<ScaleLimits()> limits;
    return limits;
}

} // namespace

void SetScaleLimits(std::function<ScaleLimits()> limits) {
    Limits() = std::move(limits);
}

// Rounds to the nearest pixel, halves upwards, and gives at least 1: a side of 301 at 50 % is
// 150.5 and becomes 151, and a side of 3 at 0.01 % becomes 1, not 0.
int ScaledSide(int side, double percent) {
    // Past what an int holds is too large anyway; it must not wrap round to a small side.
    const long scaled = std::lround(side * percent / 100.0);
    return int(std::clamp(scaled, 1L, long(std::numeric_limits<int>::max())));
}

// PreviewParams carries the filter as a double; ScaleFilter turns it back. The two must keep the
// same numbers.
double ScaleFilterIndex(Resampling resampling) {
    return resampling == Resampling::Bilinear ? 1 : resampling == Resampling::Nearest ? 2 : 0;
}

Resampling ScaleFilter(double index) {
    // Rounded, so that a value slightly off, such as 0.999, still means 1. Numbers other than 1
    // and 2 give Automatic.
    const int i = int(std::lround(index));
    return i == 1 ? Resampling::Bilinear : i == 2 ? Resampling::Nearest : Resampling::Automatic;
}

std::optional<PreviewParams> RunScaleDialog(const EditCommand&, const cv::Mat& image,
                                            const platform::DisplayColours&) {
    // Asked for at each run, so limits that change over time are current. With none set, a side
    // may have 1,048,576 pixels and the picture 1,073,741,824.
    const ScaleLimits limits = Limits() ? Limits()() : ScaleLimits{1 << 20, std::uint64_t(1) << 30};
    ScaleDialog dlg(image.size(), std::max(1, limits.max_side),
                    std::max<std::uint64_t>(1, limits.max_pixels));
    if (!dlg.Run())
        return std::nullopt;
    PreviewParams params;
    params.int1 = dlg.m_size.width;
    params.int2 = dlg.m_size.height;
    params.real1 = ScaleFilterIndex(dlg.m_resampling);
    params.size_chosen = dlg.m_chosen;
    params.percent = dlg.m_percent_chosen;
    return params;
}

ScaleDialog::ScaleDialog(cv::Size size, int max_side, std::uint64_t max_pixels, QWidget* parent)
    : QDialog(parent), m_size(size), m_source(size), m_max_pixels(max_pixels) {
    setWindowTitle(QStringLiteral("Scale Image"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("Current size: %1 \u00d7 %2 pixels").arg(size.width).arg(size.height),
        this));

    auto* form = new QFormLayout;
    m_percent = new QDoubleSpinBox(this);
    m_percent->setObjectName(QStringLiteral("percent"));
    m_percent->setDecimals(2);
    m_percent->setSuffix(QStringLiteral(" %"));
    // The largest percentage is the one that brings the longer side to max_side: 4000 pixels with
    // a maximum of 20,000 allow 500 %. The lower bound of 1 avoids a division by zero for an empty
    // size.
    const int longer = std::max(1, std::max(size.width, size.height));
    m_percent->setRange(0.01, 100.0 * max_side / longer);
    m_percent->setValue(100);
    form->addRow(QStringLiteral("&Percentage:"), m_percent);
    m_width = new QSpinBox(this);
    m_width->setObjectName(QStringLiteral("width"));
    m_width->setRange(1, max_side);
    m_width->setSuffix(QStringLiteral(" pixels"));
    m_width->setValue(size.width);
    form->addRow(QStringLiteral("&Width:"), m_width);
    m_height = new QSpinBox(this);
    m_height->setObjectName(QStringLiteral("height"));
    m_height->setRange(1, max_side);
    m_height->setSuffix(QStringLiteral(" pixels"));
    m_height->setValue(size.height);
    form->addRow(QStringLiteral("&Height:"), m_height);
    m_keep = new QCheckBox(QStringLiteral("&Keep proportions"), this);
    m_keep->setObjectName(QStringLiteral("keep"));
    m_keep->setChecked(QSettings().value(kKeepProportionsKey, true).toBool());
    form->addRow(QString(), m_keep);
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("resampling"));
    // The order matters: Accept reads the choice by its index, 0 to 2.
    m_filter->addItem(QStringLiteral("Automatic (area when shrinking, Lanczos when enlarging)"));
    m_filter->addItem(QStringLiteral("Bilinear"));
    m_filter->addItem(QStringLiteral("Nearest neighbour"));
    form->addRow(QStringLiteral("&Resampling:"), m_filter);
    layout->addLayout(form);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    m_buttons->button(QDialogButtonBox::Ok)->setDefault(true);

    // Connected after the boxes have their first values, so that filling them runs no handler and
    // m_chosen is left alone.
    connect(m_percent, &QDoubleSpinBox::valueChanged, this, [this] { PercentChanged(); });
    connect(m_width, &QSpinBox::valueChanged, this, [this] { WidthChanged(); });
    connect(m_height, &QSpinBox::valueChanged, this, [this] { HeightChanged(); });
    connect(m_keep, &QCheckBox::toggled, this, [this] { KeepChanged(); });
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { Accept(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    CheckSize();
}

bool ScaleDialog::Run() {
    m_accepted = false;
    // Has to come before exec(), which returns only once the dialog is closed.
    platform::testkit::detail::ModalStarting(this);
    exec();
    return m_accepted;
}

void ScaleDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Typing a number and Return scales by it.
    m_percent->setFocus(Qt::OtherFocusReason);
    m_percent->selectAll();
}

void ScaleDialog::PercentChanged() {
    if (m_updating)
        return;
    // setValue emits valueChanged at once. Without the flag, the new width would run WidthChanged,
    // which would work out the percentage again from a rounded side and overwrite what was typed.
    m_updating = true;
    m_chosen = SizeChosen::Percent;
    m_percent_chosen = m_percent->value();
    // Both sides follow the percentage, whether or not proportions are kept: 1000 x 667 at 33.33 %
    // gives 333 x 222.
    m_width->setValue(ScaledSide(m_source.width, m_percent->value()));
    m_height->setValue(ScaledSide(m_source.height, m_percent->value()));
    m_updating = false;
    CheckSize();
}

void ScaleDialog::WidthChanged() {
    if (m_updating)
        return;
    m_updating = true;
    m_chosen = m_keep->isChecked() ? SizeChosen::Proportions : SizeChosen::Pixels;
    // The height is taken from this unrounded figure, not from the box, which holds two decimals.
    // For a source of 1000 x 667, a width of 500 gives 50 % and a height of 333.5, so 334.
    const double percent = 100.0 * m_width->value() / std::max(1, m_source.width);
    if (m_keep->isChecked())
        m_height->setValue(ScaledSide(m_source.height, percent));
    m_percent->setValue(percent);
    m_updating = false;
    CheckSize();
}

void ScaleDialog::HeightChanged() {
    if (m_updating)
        return;
    m_updating = true;
    m_chosen = m_keep->isChecked() ? SizeChosen::Proportions : SizeChosen::Pixels;
    const double percent = 100.0 * m_height->value() / std::max(1, m_source.height);
    // Without kept proportions the percentage box stays as it is; in that case it follows the
    // width alone.
    if (m_keep->isChecked()) {
        m_width->setValue(ScaledSide(m_source.width, percent));
        m_percent->setValue(percent);
    }
    m_updating = false;
    CheckSize();
}

void ScaleDialog::KeepChanged() {
    // Remembered at once, so the choice stays even if the dialog is cancelled.
    QSettings().setValue(kKeepProportionsKey, m_keep->isChecked());
    // Switching it on keeps the width and fits the height to it, and m_chosen becomes Proportions.
    if (m_keep->isChecked())
        WidthChanged();
}

void ScaleDialog::CheckSize() {
    // Multiplied in 64 bits: two sides of 1,048,576 make about 1.1 million million pixels, far
    // more than an int holds.
    const std::uint64_t pixels = std::uint64_t(m_width->value()) * std::uint64_t(m_height->value());
    const bool fits = pixels <= m_max_pixels;
    m_note->setText(fits ? QString()
                         : QStringLiteral("%1 \u00d7 %2 pixels need more memory than can be had: "
                                          "at most %3 pixels in all.")
                               .arg(m_width->value())
                               .arg(m_height->value())
                               .arg(m_max_pixels));
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(fits);
}

void ScaleDialog::Accept() {
    // A value still being typed counts.
    m_percent->interpretText();
    // Interpreting the text can emit valueChanged, which updates the other boxes and, through
    // CheckSize, the OK button. That is why the button is tested only after all three.
    m_width->interpretText();
    m_height->interpretText();
    if (!m_buttons->button(QDialogButtonBox::Ok)->isEnabled())
        return;
    m_size = cv::Size(m_width->value(), m_height->value());
    const int filter = m_filter->currentIndex();
    m_resampling = filter == 1   ? Resampling::Bilinear
                   : filter == 2 ? Resampling::Nearest
                                 : Resampling::Automatic;
    // Set only here, so closing the dialog in another way leaves the false that Run put there.
    m_accepted = true;
    accept();
}
