#pragma once

// The save options dialog: one slider for the quality value handed to the image writer.

#include "platform/Controls.h"
#include "platform/Dialog.h"

class SaveOption : public platform::Dialog {
public:
    explicit SaveOption(QWidget* parent = nullptr);
    ~SaveOption() override;

    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange* dx) override;
    const platform::CommandTable& GetCommandTable() const override;

    void OnCustomDrawSlider1(platform::NotifyHeader* header, long* result);
    void OnClickedOk();
    // Enter while no push button has the focus does what OK does.
    void OnOK() override;
    void OnClickedCancel();

    int m_quality = 0;
    bool m_accepted = false;
    platform::Slider m_slider;
    platform::StaticText m_quality_label;
};
