#include "platform/Controls.h"

#include "platform/ControlWidgets.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QSpinBox>
#include <cstdio>

namespace platform {

void Control::EnableWindow(bool enable) {
    if (m_widget)
        m_widget->setEnabled(enable);
}

// Also false while a parent of the widget is disabled, as Qt counts that in.
bool Control::IsWindowEnabled() const {
    return m_widget && m_widget->isEnabled();
}

std::string Button::GetWindowText() const {
    auto* button = qobject_cast<QAbstractButton*>(m_widget.data());
    return button ? button->text().toStdString() : std::string();
}

// Emits no clicked signal, so setting the check from code does not run the dialog's command for
// this box.
void CheckBox::SetCheck(bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(m_widget.data()))
        button->setChecked(checked);
}

bool CheckBox::GetCheck() const {
    auto* button = qobject_cast<QAbstractButton*>(m_widget.data());
    return button && button->isChecked();
}

// Emits clicked as the mouse would, which the dialog has connected to its command dispatch.
void Button::Click() {
    if (auto* button = qobject_cast<QAbstractButton*>(m_widget.data()))
        button->click();
}

void StaticText::SetWindowText(const std::string& text) {
    if (auto* label = qobject_cast<StaticLabel*>(m_widget.data()))
        label->setDialogText(QString::fromStdString(text));
}

// Gives back the text as it was set, with its '&' marks and not shortened.
std::string StaticText::GetWindowText() const {
    auto* label = qobject_cast<StaticLabel*>(m_widget.data());
    return label ? label->dialogText().toStdString() : std::string();
}

// Needs the sorted list class, as only that knows where a line belongs; -1 means nothing was
// added.
int ListBox::AddString(const std::string& text) {
    auto* list = qobject_cast<SortedListWidget*>(m_widget.data());
    return list ? list->addLine(QString::fromStdString(text)) : -1;
}

int ListBox::GetCount() const {
    auto* list = qobject_cast<QListWidget*>(m_widget.data());
    return list ? list->count() : 0;
}

std::string ListBox::GetText(int index) const {
    auto* list = qobject_cast<QListWidget*>(m_widget.data());
    if (!list || index < 0 || index >= list->count())
        return {};
    return list->item(index)->text().toStdString();
}

void NumberBox::SetRange(int min, int max) {
    if (auto* box = qobject_cast<QSpinBox*>(m_widget.data()))
        box->setRange(min, max);
}

void NumberBox::SetPos(int pos) {
    if (auto* box = qobject_cast<QSpinBox*>(m_widget.data()))
        box->setValue(pos);
}

int NumberBox::GetPos() const {
    auto* box = qobject_cast<QSpinBox*>(m_widget.data());
    return box ? box->value() : 0;
}

void Slider::SetRange(int min, int max, bool /*redraw: Qt repaints as needed*/) {
    if (auto* slider = qobject_cast<QSlider*>(m_widget.data()))
        SetSliderRange(slider, min, max);
}

// A change of position makes a running dialog call its slider handler before this returns.
void Slider::SetPos(int pos) {
    if (auto* slider = qobject_cast<QSlider*>(m_widget.data()))
        slider->setValue(pos); // clamped to the range, as a user would expect
}

int Slider::GetPos() const {
    auto* slider = qobject_cast<QSlider*>(m_widget.data());
    return slider ? slider->value() : 0;
}

int Slider::GetRangeMin() const {
    auto* slider = qobject_cast<QSlider*>(m_widget.data());
    return slider ? slider->minimum() : 0;
}

int Slider::GetRangeMax() const {
    auto* slider = qobject_cast<QSlider*>(m_widget.data());
    return slider ? slider->maximum() : 0;
}

std::string FormatInt(int value) {
    // The longest int, "-2147483648", takes 12 bytes with its terminator.
    char text[20];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string FormatDouble(double value) {
    // Wide enough for the largest double in fixed notation.
    char text[320];
    // The largest double has 309 digits; sign, point, six decimals and terminator bring it to 318
    // bytes.
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

} // namespace platform
