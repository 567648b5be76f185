/*
 * Builds the dialog from the IDD_ABOUTBOX resource and leaves data exchange to the base class.
 */
#include "app/AboutDlg.h"

#include "res/Resources.h"
#include "res/resource.h"

CAboutDlg::CAboutDlg() : platform::Dialog(res::FindDialog(IDD_ABOUTBOX)) {}

void CAboutDlg::DoDataExchange(platform::DataExchange* dx) {
    platform::Dialog::DoDataExchange(dx);
}
