#pragma once

#include "platform/Application.h"

class CTarvioDlg;

class CTarvioApp : public platform::Application {
public:
    CTarvioApp() = default;
    ~CTarvioApp() override = default;

    // Runs the main window modally; returns false, so the process ends when it closes.
    bool InitInstance() override;

    // Wires the main window to what lives above the editor (the About box).
    static void Connect(CTarvioDlg& dlg);
};
