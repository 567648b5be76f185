// File menu and the buttons beside the image.

#include "editor/TarvioDlg.h"

void CTarvioDlg::OnFileExit(platform::CommandState*) {
    OnCancel();
}

void CTarvioDlg::OnExitButton() {
    OnCancel();
}
