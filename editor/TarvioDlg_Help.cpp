// The two informational boxes of the menu bar.

#include "editor/TarvioDlg.h"

#include "platform/MessageBox.h"

namespace {

// Adjacent literals join with nothing between them, so a piece that ends mid-sentence carries its
// own trailing space, and "\n\n" makes the blank line between paragraphs.
constexpr const char* kHelpText =
    "Tarvio edits one image at a time.\n\n"
    "Open an image with File > Open or the Open button; it is fitted into the window.\n\n"
    "Change it with the Image and Filter menus: colour modes, tone, rotation, size, blur, "
    "noise, distortion and edges. Commands with settings show a live preview first; "
    "OK applies them to the whole image.\n\n"
    "The View menu shows the histogram, the image information and the history of your "
    "edits.\n\n"
    "Save writes the image in the format that its file name's extension names, "
    "such as .jpg or .png.";

constexpr const char* kAuthorText =
    "Tarvio is written by its founding engineers in C++, on Qt and OpenCV.";

} // namespace

// Reads no image state, so it works the same whether or not a picture is open.
void CTarvioDlg::OnHelpMessage(platform::CommandState*) {
    platform::MessageBox(GetSafeHwnd(), kHelpText, "HELP", platform::MB_OK);
}

// Differs from OnHelpMessage only in text and title; GetSafeHwnd again names the dialog's window
// as the box's owner.
void CTarvioDlg::OnAuthorMessage(platform::CommandState*) {
    platform::MessageBox(GetSafeHwnd(), kAuthorText, "Author", platform::MB_OK);
}
