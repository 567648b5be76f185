#include "app/TarvioApp.h"

#include "app/AboutDlg.h"
#include "editor/TarvioDlg.h"
#include "res/Resources.h"
#include "res/resource.h"

#include <QApplication>

void CTarvioApp::Connect(CTarvioDlg& dlg) {
    dlg.m_run_about_box = [] {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    };
}

bool CTarvioApp::InitInstance() {
    // The application name and icon stand in for the version block and the shell's lookups.
    QApplication::setApplicationName(QStringLiteral("Tarvio"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setWindowIcon(platform::LoadIcon(res::IconPath(IDR_MAINFRAME)));
    // Lets the desktop match the window to its launcher.
    QApplication::setDesktopFileName(QStringLiteral("dev.tarvio.Tarvio"));

    CTarvioDlg dlg;
    Connect(dlg);
    if (!m_start_file.empty())
        dlg.RunAfterShow([&dlg, file = m_start_file] { dlg.OpenFile(file); });
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
