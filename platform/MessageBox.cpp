#include "platform/MessageBox.h"

#include "platform/ModalHook.h"

#include <QMessageBox>

namespace platform {

int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
    case MB_ICONERROR:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONWARNING:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    testkit::detail::ModalStarting(&box);
    box.exec();
    return IDOK;
}

} // namespace platform
