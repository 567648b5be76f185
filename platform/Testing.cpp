/*
 * Drives widgets from inside a test: a body queued through OnNextModal runs within the dialog's
 * own loop, where it can click buttons and send keys.
 */
#include "platform/Testing.h"

#include "platform/ControlWidgets.h"
#include "platform/Dialog.h"

#include <QAbstractButton>
#include <QTest>
#include <QWidget>

namespace platform::testkit {

int DriveModal(Dialog& dialog, std::function<void()> body) {
    OnNextModal([&dialog, body = std::move(body)](QWidget*) {
        body();
        // If the body already closed the dialog, its own result stands; otherwise this keeps
        // DoModal from waiting forever.
        if (dialog.GetSafeHwnd() && dialog.GetSafeHwnd()->isVisible())
            dialog.EndDialog(-1);
    });
    return dialog.DoModal();
}

bool ClickButton(QWidget* window, const QString& text) {
    if (!window)
        return false;
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        // Both sides are stripped, so "&OK" matches "OK"; the first match wins.
        if (StripMnemonic(button->text()) == StripMnemonic(text)) {
            button->click();
            return true;
        }
    }
    return false;
}

void PressKey(QWidget* window, int key, int modifiers) {
    if (!window)
        return;
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
}

} // namespace platform::testkit
