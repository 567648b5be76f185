/*
 * Fits a picture onto a page and paints it there, driven by a preview dialog. RunPrintDialog
 * answers the dialog's paint requests with PrintPicture, which takes the target rectangle from
 * LayOutPrint in device pixels and draws the picture into it upright or turned.
 */
#include "platform/Print.h"

#include "platform/ModalHook.h"
#include "platform/Types.h"

#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace platform {

PrintLayout LayOutPrint(QSize picture, const QRectF& area) {
    PrintLayout layout;
    if (picture.isEmpty() || area.isEmpty())
        return layout;
    const auto scale = [&](double w, double h) {
        return std::min(area.width() / w, area.height() / h);
    };
    // For 300 x 200 pixels on an area of 100 x 200, upright gives min(100/300, 200/200) = 0.33 and
    // turned min(100/200, 200/300) = 0.5. The picture is turned, and its target is 100 x 150 at
    // (0, 25).
    const double upright = scale(picture.width(), picture.height());
    const double turned = scale(picture.height(), picture.width());
    // The tolerance keeps a picture upright when both scales are equal but for rounding, as with a
    // square one.
    layout.turned = turned > upright * (1 + 1e-9);
    const double s = layout.turned ? turned : upright;
    const QSizeF size = layout.turned ? QSizeF(picture.height() * s, picture.width() * s)
                                      : QSizeF(picture.width() * s, picture.height() * s);
    layout.target = QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
    return layout;
}

bool PrintPicture(QPrinter& printer, const QImage& picture) {
    QPainter painter;
    // The null test comes first, so that an empty picture does not start a print job.
    if (picture.isNull() || !painter.begin(&printer))
        return false;
    // The painter's origin is the printable area's corner, in device pixels.
    const QRectF area(QPointF(0, 0),
                      printer.pageLayout().paintRectPixels(printer.resolution()).size());
    const PrintLayout layout = LayOutPrint(picture.size(), area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (layout.turned) {
        // Turned about the target's centre, the picture's own rectangle is the target's
        // transposed.
        painter.translate(layout.target.center());
        painter.rotate(90);
        const QSizeF size(layout.target.height(), layout.target.width());
        painter.drawImage(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), picture);
    } else {
        painter.drawImage(layout.target, picture);
    }
    return painter.end();
}

int RunPrintDialog(QWidget* parent, const QImage& picture, const std::string& title) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(title));
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print Preview"));
    bool printed = false;
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&](QPrinter* target) { printed = PrintPicture(*target, picture); });
    testkit::detail::ModalStarting(&dialog);
    const int result = dialog.exec();
    // The preview asks for painting too, so `printed` alone does not mean that the user printed;
    // the dialog must also have been accepted.
    return result == QDialog::Accepted && printed ? IDOK : IDCANCEL;
}

} // namespace platform
