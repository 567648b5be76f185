// Filter menu: blur, noise, lens distortion and edges, each one row of the edit command table
// (dialogs/EditCommands.cpp).

#include "editor/TarvioDlg.h"

#include "res/resource.h"

void CTarvioDlg::OnFilterBlur(platform::CommandState*) {
    RunEdit(ID_FILTER_BLUR);
}

void CTarvioDlg::OnFilterNoise(platform::CommandState*) {
    RunEdit(ID_FILTER_NOISE);
}

void CTarvioDlg::OnFilterDistort(platform::CommandState*) {
    RunEdit(ID_FILTER_DISTORT);
}

void CTarvioDlg::OnFilterEdge(platform::CommandState*) {
    RunEdit(ID_FILTER_EDGE);
}
