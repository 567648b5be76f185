#pragma once

// The system clipboard, for pictures: what other programs paste as an image, and what they
// offer as image data or as copied files.

#include <QImage>
#include <functional>
#include <string>
#include <vector>

class QObject;

namespace platform {

struct ClipboardPicture {
    // A copied local file, to be opened as a file is: the first that is a file, else the first
    // local path of any kind, so that opening it can say what stands there instead.
    std::string file;
    std::string bytes; // encoded image data as offered (PNG first, else another image type)
    // The format `bytes` are offered as, from the MIME type: "png", "bmp", "x-tga", ... as the
    // offering program wrote it, so never to be trusted as a name.
    std::string type;
    QImage image; // a picture offered only decoded (no encoded data on offer)
};

// The clipboard offers image data, or a copied local file.
bool ClipboardHasPicture();
// What the clipboard offers, in the order above; all empty when it offers no picture.
ClipboardPicture GetClipboardPicture();
// Puts `image` on the clipboard for every image type other programs ask for. `png`, the same
// picture encoded ahead of time, is handed out as it is, so the usual request costs no encoding
// while the window waits.
void SetClipboardPicture(QImage image, const std::vector<unsigned char>& png);
// Runs `changed` whenever the clipboard changes, for as long as `context` lives.
void OnClipboardChanged(QObject* context, std::function<void()> changed);

} // namespace platform
