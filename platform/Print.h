#pragma once

// Printing one picture: Qt's print dialog with a preview, and the layout of the picture on the
// page, fitted to the printable area with its proportions kept, turned a quarter where that
// prints it larger, and centred.

#include <QImage>
#include <QRectF>
#include <string>

class QPrinter;
class QWidget;

namespace platform {

struct PrintLayout {
    bool turned = false; // a quarter turn clockwise
    QRectF target;       // where the picture goes, turned or not, in the area's coordinates
};
// The layout of a picture of `picture` pixels on a printable area `area`.
PrintLayout LayOutPrint(QSize picture, const QRectF& area);

// Paints `picture` on one page of `printer`, laid out as above; false if nothing could be
// painted (the printer could not start).
bool PrintPicture(QPrinter& printer, const QImage& picture);

// Runs the print preview, from which the user prints through the print dialog; `title` names
// the document. IDOK once printed, IDCANCEL otherwise.
int RunPrintDialog(QWidget* parent, const QImage& picture, const std::string& title);

} // namespace platform
