#pragma once

#include "platform/Dialog.h"

// The About box, opened from the main window's system menu.
class CAboutDlg : public platform::Dialog {
public:
    CAboutDlg();
    void DoDataExchange(platform::DataExchange* dx) override;
};
