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
    std::string file;                // typed into a file dialog; empty: the dialog is cancelled
    bool accept = true;              // OK, else Cancel, in the preview and save option dialogs
    bool discard = false;            // the close question: Discard, else Cancel
    std::mt19937* sliders = nullptr; // if set, every enabled slider moves to a random place first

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

    void AnswerFile(QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!file.empty() && edit) {
            edit->setText(QString::fromStdString(file));
            QTest::keyClick(edit, Qt::Key_Return);
        }
        if (dialog->isVisible())
            dialog->reject(); // cancelled, or the name was refused
    }

    void AnswerBox(QMessageBox* box) {
        QAbstractButton* button = nullptr;
        if (box->button(QMessageBox::Discard))
            button = box->button(discard ? QMessageBox::Discard : QMessageBox::Cancel);
        else if (box->button(QMessageBox::Yes))
            button = box->button(QMessageBox::Yes); // replace the file: names are fresh anyway
        else
            button = box->button(QMessageBox::Ok);
        if (button)
            button->click();
        else
            box->reject();
    }

    void AnswerDialog(QWidget* w) {
        if (sliders) {
            for (QSlider* slider : w->findChildren<QSlider*>()) {
                if (!slider->isEnabled())
                    continue;
                // Either end as often as anywhere between: that is where settings go wrong.
                std::uniform_int_distribution<int> place(slider->minimum(), slider->maximum());
                const int position = (*sliders)() % 4 == 0   ? slider->minimum()
                                     : (*sliders)() % 3 == 0 ? slider->maximum()
                                                             : place(*sliders);
                // As a drag does: the thumb moves and the value follows.
                slider->setSliderPosition(position);
            }
        }
        if (!platform::testkit::ClickButton(w, accept ? "OK" : "Cancel"))
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
    }
};

} // namespace editor_test
