#pragma once

// Answers every modal window that appears while a test drives the editor, as a user would, and
// records each one. Tests set the answers before a command and compare what was seen after it.

#include "platform/Testing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <random>
#include <string>
#include <vector>

namespace editor_test {

struct SeenModal {
    std::string caption;
    std::string text; // of a message box; empty for other windows
    bool box = false;
};

class ModalDriver {
public:
    // The answers, read when a window appears.
    std::string file;        // typed into a file dialog; empty: the dialog is cancelled
    bool accept = true;      // OK, else Cancel, in the preview and save option dialogs
    bool discard = false;    // the question about unsaved changes: Discard, else Cancel
    bool save_first = false; // that question: Save
    // If set: every enabled slider moves to a random place first, a "no" is given by the
    // Cancel button or Escape and a "yes" by the OK button or Enter alike, as users do.
    std::mt19937* random = nullptr;

    // Every modal window since the last Forget(), in the order they appeared.
    std::vector<SeenModal> seen;
    void Forget() { seen.clear(); }

    ModalDriver() = default;
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;
    ~ModalDriver() { Stop(); }

    // From now on every modal loop gets an answer. A few actions stay queued, since a box can
    // start inside a dialog before that dialog's own action has run.
    void Start() {
        for (int i = 0; i < kQueued; ++i)
            Arm();
    }
    void Stop() { platform::testkit::ClearModalActions(); }

private:
    static constexpr int kQueued = 3;

    void Arm() {
        platform::testkit::OnNextModal([this](QWidget* w) {
            Arm();
            seen.push_back(Describe(w));
            Answer(w);
        });
    }

    static SeenModal Describe(QWidget* w) {
        SeenModal s{w->windowTitle().toStdString(), {}, false};
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            s.text = box->text().toStdString();
            s.box = true;
        }
        return s;
    }

    // Acts only on the topmost modal window; one started above it is answered first.
    void Answer(QWidget* w) {
        if (QApplication::activeModalWidget() != w) {
            QPointer<QWidget> guard(w);
            QTimer::singleShot(1, w, [this, guard] {
                if (guard)
                    Answer(guard);
            });
            return;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(w))
            AnswerFile(dialog);
        else if (auto* box = qobject_cast<QMessageBox*>(w))
            AnswerBox(box);
        else
            AnswerDialog(w);
    }

    bool Coin() { return random && (*random)() % 2 == 0; }

    // Presses `key` in `w`, which must close it; a window that stays is recorded and closed.
    void CloseByKey(QWidget* w, int key, const char* name) {
        platform::testkit::PressKey(w, key);
        if (!w->isVisible())
            return;
        seen.push_back({std::string("still open after ") + name, {}, false});
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    }

    void AnswerFile(QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!file.empty() && edit) {
            edit->setText(QString::fromStdString(file));
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (Coin()) {
            CloseByKey(dialog, Qt::Key_Escape, "Escape");
        }
        if (dialog->isVisible())
            dialog->reject(); // cancelled, or the name was refused
    }

    void AnswerBox(QMessageBox* box) {
        QAbstractButton* button = nullptr;
        if (box->button(QMessageBox::Save) && save_first)
            button = box->button(QMessageBox::Save);
        else if (box->button(QMessageBox::Discard))
            button = box->button(discard ? QMessageBox::Discard : QMessageBox::Cancel);
        else if (box->button(QMessageBox::Yes))
            button = box->button(QMessageBox::Yes); // replace the file: names are fresh anyway
        else
            button = box->button(QMessageBox::Ok);
        if (button == box->escapeButton() && Coin())
            CloseByKey(box, Qt::Key_Escape, "Escape");
        else if (button)
            button->click();
        else
            box->reject();
    }

    void AnswerDialog(QWidget* w) {
        if (random) {
            for (QSlider* slider : w->findChildren<QSlider*>()) {
                if (!slider->isEnabled())
                    continue;
                // Either end as often as anywhere between: that is where settings go wrong.
                std::uniform_int_distribution<int> place(slider->minimum(), slider->maximum());
                const int position = (*random)() % 4 == 0   ? slider->minimum()
                                     : (*random)() % 3 == 0 ? slider->maximum()
                                                            : place(*random);
                // As a drag does: the thumb moves and the value follows.
                slider->setSliderPosition(position);
            }
        }
        if (!accept && Coin()) {
            CloseByKey(w, Qt::Key_Escape, "Escape");
            return;
        }
        // Enter while a slider has the focus does what OK does.
        if (accept && qobject_cast<QSlider*>(w->focusWidget()) && Coin()) {
            CloseByKey(w, Qt::Key_Return, "Enter");
            return;
        }
        if (!platform::testkit::ClickButton(w, accept ? "OK" : "Cancel"))
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
    }
};

} // namespace editor_test
