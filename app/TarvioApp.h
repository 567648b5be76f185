#pragma once

#include "platform/Application.h"

#include <string>

class CTarvioDlg;

class CTarvioApp : public platform::Application {
public:
    CTarvioApp() = default;
    ~CTarvioApp() override = default;

    // Runs the main window modally; returns false, so the process ends when it closes.
    bool InitInstance() override;

    // Wires the main window to what lives above the editor (the About box).
    static void Connect(CTarvioDlg& dlg);

    // A file named on the command line, opened once the window is up; empty for none.
    std::string m_start_file;
};
