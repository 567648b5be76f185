// Filter menu: blur, noise, lens distortion and edges, each previewed before it is applied.

#include "editor/TarvioDlg.h"

#include "dialogs/ImgPreview.h"

void CTarvioDlg::OnFilterBlur(platform::CommandState*) {
    Previewed("Blur", ImgPreview::MODE_BLUR, kShow, "Blur Image");
}

void CTarvioDlg::OnFilterNoise(platform::CommandState*) {
    Previewed("Noise", ImgPreview::MODE_NOISE, kShow, "Noise Image");
}

void CTarvioDlg::OnFilterDistort(platform::CommandState*) {
    Previewed("Distort", ImgPreview::MODE_DISTORT, kShow, "Distort Image");
}

void CTarvioDlg::OnFilterEdge(platform::CommandState*) {
    Previewed("Edge Detection", ImgPreview::MODE_EDGE, kShow, "Image Edge Detection");
}
