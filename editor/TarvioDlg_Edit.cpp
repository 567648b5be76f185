// Edit menu: Undo and Redo.

#include "editor/TarvioDlg.h"

void CTarvioDlg::OnEditUndo(platform::CommandState*) {
    Guard("Undo", [this] { StepThroughHistory(false); });
}

void CTarvioDlg::OnEditRedo(platform::CommandState*) {
    Guard("Redo", [this] { StepThroughHistory(true); });
}
