/*
 * Turns a set of type flags into a QMessageBox, runs it modally and maps the clicked button back
 * to a result. One list of button and result pairs drives the default button, the escape button
 * and the returned value, so the order of that list matters. ErrorBox is a fixed call of
 * MessageBox.
 */
#include "platform/MessageBox.h"

#include "platform/ModalHook.h"

#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace platform {

int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The icon values share bits (0x30 contains 0x10), so the masked field is compared whole, not
    // bit by bit.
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
                    QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);

    std::vector<std::pair<QPushButton*, int>> buttons;
    switch (type & 0xF) {
    case MB_YESNO:
        buttons = {{box.addButton(QMessageBox::Yes), IDYES},
                   {box.addButton(QMessageBox::No), IDNO}};
        break;
    case MB_SAVEDISCARDCANCEL:
        buttons = {{box.addButton(QMessageBox::Save), IDSAVE},
                   {box.addButton(QMessageBox::Discard), IDDISCARD},
                   {box.addButton(QMessageBox::Cancel), IDCANCEL}};
        break;
    default:
        buttons = {{box.addButton(QMessageBox::Ok), IDOK}};
        break;
    }
    std::size_t default_index = 0;
    // A default that the box lacks falls back to the first button: MB_YESNO | MB_DEFBUTTON3 has
    // two buttons, so index 0 stays.
    if ((type & MB_DEFBUTTON3) && buttons.size() > 2)
        default_index = 2;
    else if ((type & MB_DEFBUTTON2) && buttons.size() > 1)
        default_index = 1;
    box.setDefaultButton(buttons[default_index].first);
    box.setEscapeButton(buttons.back().first);

    // exec() does not return until the box closes, so the hook has to be called before it.
    testkit::detail::ModalStarting(&box);
    box.exec();
    for (const auto& [button, result] : buttons)
        if (box.clickedButton() == button)
            return result;
    return buttons.back().second;
}

void ErrorBox(QWidget* owner, const std::string& message) {
    MessageBox(owner, message, "Errors", MB_OK | MB_ICONERROR);
}

} // namespace platform
