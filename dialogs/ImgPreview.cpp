#include "dialogs/ImgPreview.h"

#include "res/Resources.h"
#include "res/resource.h"

using platform::CommandTable;

ImgPreview::ImgPreview(QWidget* parent)
    : platform::Dialog(res::FindDialog(IDD_IMGPREVIEW), parent) {}

ImgPreview::~ImgPreview() = default;

void ImgPreview::SetMode(int mode) {
    m_mode = mode;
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
}

bool ImgPreview::OnInitDialog() {
    platform::Dialog::OnInitDialog();
    m_accepted = false;
    return true;
}

void ImgPreview::InitPreview() {}

void ImgPreview::OnCustomDrawSlider1(platform::NotifyHeader*, long* result) {
    *result = 0;
}
void ImgPreview::OnCustomDrawSlider2(platform::NotifyHeader*, long* result) {
    *result = 0;
}
void ImgPreview::OnCustomDrawSlider3(platform::NotifyHeader*, long* result) {
    *result = 0;
}

void ImgPreview::OnClickedOk() {
    m_accepted = true;
    OnCancel();
}

void ImgPreview::OnClickedCancel() {
    m_accepted = false;
    OnCancel();
}
