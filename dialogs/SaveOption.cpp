#include "dialogs/SaveOption.h"

#include "res/Resources.h"
#include "res/resource.h"

#include <cstdio>

using platform::CommandTable;

SaveOption::SaveOption(QWidget* parent)
    : platform::Dialog(res::FindDialog(IDD_SAVEOPTION), parent) {}

SaveOption::~SaveOption() = default;

const CommandTable& SaveOption::GetCommandTable() const {
    static const CommandTable table{
        CommandTable::OnSliderDraw(IDC_SLIDER1, &SaveOption::OnCustomDrawSlider1),
        CommandTable::OnClicked(IDC_BTN_OK, &SaveOption::OnClickedOk),
        CommandTable::OnClicked(IDC_BTN_CANCEL, &SaveOption::OnClickedCancel),
    };
    return table;
}

void SaveOption::DoDataExchange(platform::DataExchange* dx) {
    platform::Dialog::DoDataExchange(dx);
    dx->Bind(IDC_SLIDER1, m_slider);
    dx->Bind(IDC_QUALITY_VALUE, m_quality_label);
}

bool SaveOption::OnInitDialog() {
    platform::Dialog::OnInitDialog();
    m_slider.SetRange(0, 100, false);
    m_slider.SetPos(50);
    m_accepted = false;
    return true;
}

void SaveOption::OnCustomDrawSlider1(platform::NotifyHeader*, long* result) {
    m_quality = m_slider.GetPos();
    char temp[10];
    std::snprintf(temp, sizeof temp, "%d", m_quality);
    m_quality_label.SetWindowText(temp);
    *result = 0;
}

void SaveOption::OnClickedOk() {
    m_accepted = true;
    OnCancel();
}

void SaveOption::OnOK() {
    OnClickedOk();
}

void SaveOption::OnClickedCancel() {
    m_accepted = false;
    OnCancel();
}
