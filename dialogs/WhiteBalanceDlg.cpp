/*
 * Lets the user set temperature and tint on two sliders while the edit command runs on a reduced
 * copy of the picture at each change. A balance can also be measured: a click on the preview reads
 * the reduced copy, a pick on the main picture reads the full image, and both then set the sliders
 * and redraw once. The sliders are the only store of the settings, read afresh for the preview and
 * for the result. During a pick the dialog is non-modal and disabled, and an application-wide
 * filter holds back keys and stray clicks until the pick ends.
 */
#include "dialogs/WhiteBalanceDlg.h"

#include "dialogs/CommandError.h"
#include "platform/DisplayWindows.h"
#include "platform/ErrorText.h"
#include "platform/ImageConversion.h"
#include "platform/MessageBox.h"
#include "platform/ModalHook.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>

namespace {

// The main window's picture, where Pick takes its point.
constexpr const char* kPictureWindow = "Image Display";
// Each pixel of the reduced copy is shown as a square of this many, to be easy to click.
constexpr int kPreviewScale = 2;

// The reduced size the preview dialog uses: at most 150 wide or 120 high.
cv::Size ReducedSize(int cols, int rows) {
    // A picture below either bound is kept as it is: 1000 by 100 is not reduced.
    if (rows < 120 || cols < 150)
        return {cols, rows};
    // The longer side gets its bound and the other follows in proportion, rounded down: 600 by 400
    // gives 150 by 150 * 400 / 600 = 100. The product is taken in 64 bits so that it cannot
    // overflow, and a very thin picture keeps at least 1 pixel, since a side of 0 cannot be
    // resized to.
    if (cols >= rows)
        return {150, std::max(1, int(std::int64_t(150) * rows / cols))};
    return {std::max(1, int(std::int64_t(120) * cols / rows)), 120};
}

// While a point is picked on the picture: Escape cancels, and nothing but the picture (its
// clicks, wheel and drags) reaches the rest of the application.
class PickGuard : public QObject {
public:
    // Filters the events of the whole application from construction to destruction, so the
    // lifetime of the object is the span of the guard.
    explicit PickGuard(QWidget* picture) : m_picture(picture) { qApp->installEventFilter(this); }
    ~PickGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true stops an event before it reaches its receiver; false lets it through.
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                platform::pickWindowPoint(kPictureWindow, {});
            return true;
        // Shortcut events are stopped along with plain keys, or a menu shortcut could still start
        // a command in the middle of a pick.
        case QEvent::ShortcutOverride:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::Close:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* widget = qobject_cast<QWidget*>(watched);
            return !(widget && m_picture &&
                     (widget == m_picture || m_picture->isAncestorOf(widget)));
        }
        // Painting, timers, mouse moves, releases and the wheel pass, so the windows keep drawing
        // while the guard is in place.
        default:
            return false;
        }
    }

private:
    QWidget* m_picture;
};

class WhiteBalanceDialog : public QDialog {
public:
    // Keeps references to all three arguments, so they must outlive the dialog. Both rows must
    // exist before the first UpdatePreview, which reads both sliders and writes both value labels.
    WhiteBalanceDialog(const EditCommand& command, const cv::Mat& image,
                       const platform::DisplayColours& colours)
        : m_command(command), m_image(image), m_colours(colours) {
        setObjectName("WhiteBalanceDialog");
        setWindowTitle("White Balance");
        setWindowModality(Qt::ApplicationModal);
        const cv::Size size = ReducedSize(image.cols, image.rows);
        // Without a reduction, m_reduced shares the pixels of the picture instead of duplicating
        // them.
        if (size != image.size())
            cv::resize(image, m_reduced, size, 0, 0, cv::INTER_LINEAR);
        else
            m_reduced = image;

        m_preview = new QLabel(this);
        m_preview->setObjectName("preview");
        m_preview->setCursor(Qt::CrossCursor);
        m_preview->setFixedSize(size.width * kPreviewScale, size.height * kPreviewScale);
        // A QLabel has no clicked signal, so presses on it are caught in eventFilter.
        m_preview->installEventFilter(this);
        m_hint = new QLabel(this);
        m_hint->setWordWrap(true);

        auto* form = new QFormLayout;
        m_temperature = AddSlider(form, "&Temperature", "temperature", m_temperature_value);
        m_tint = AddSlider(form, "T&int", "tint", m_tint_value);

        m_pick = new QPushButton("&Pick", this);
        m_pick->setToolTip("Click a point of the picture that should be neutral");
        // Without auto-default, moving the focus to this button does not take the default role
        // away from OK.
        m_pick->setAutoDefault(false);
        auto* reset = new QPushButton("&Reset", this);
        reset->setAutoDefault(false);
        auto* ok = new QPushButton("OK", this);
        ok->setDefault(true);
        auto* cancel = new QPushButton("Cancel", this);
        cancel->setAutoDefault(false);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(m_pick);
        buttons->addWidget(reset);
        buttons->addStretch(1);
        buttons->addWidget(ok);
        buttons->addWidget(cancel);

        auto* preview_row = new QHBoxLayout;
        preview_row->addStretch(1);
        preview_row->addWidget(m_preview);
        preview_row->addStretch(1);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(preview_row);
        layout->addWidget(m_hint);
        layout->addLayout(form);
        layout->addLayout(buttons);
        setMinimumWidth(340);
        ShowHint(false);

        connect(m_pick, &QPushButton::clicked, this, [this] { StartPick(); });
        connect(reset, &QPushButton::clicked, this, [this] { SetBalance({}); });
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        UpdatePreview();
        m_temperature->setFocus();
    }

    // The sliders hold tenths: position 253 gives 25.3.
    PreviewParams Params() const {
        PreviewParams params;
        params.real1 = m_temperature->value() / 10.0;
        params.real2 = m_tint->value() / 10.0;
        return params;
    }

    // Rounds to the nearest tenth, so 12.34 becomes position 123, and the sliders clamp what lies
    // beyond their range. Signals are blocked because each setValue would otherwise run the
    // command, the first time with the new temperature and the old tint; one UpdatePreview follows
    // instead.
    void SetBalance(ImgProcessor::Balance balance) {
        const QSignalBlocker block_temperature(m_temperature), block_tint(m_tint);
        m_temperature->setValue(int(std::lround(balance.temperature * 10)));
        m_tint->setValue(int(std::lround(balance.tint * 10)));
        UpdatePreview();
    }

    // Runs the dialog in a loop of its own, so that Pick can hand the picture its clicks.
    bool Run() {
        // QDialog::exec would leave its loop as soon as StartPick hides the dialog. This loop ends
        // on finished, which accept and reject emit but hide does not.
        QEventLoop loop;
        connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
        show();
        // Has to come before exec, which returns only once the dialog is finished.
        platform::testkit::detail::ModalStarting(this);
        loop.exec();
        return result() == QDialog::Accepted;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_preview && event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                const QPoint at = mouse->position().toPoint() / kPreviewScale;
                SetBalance(m_processor.NeutralBalance(m_reduced, {at.x(), at.y()}));
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    // Adds one captioned row and returns its slider; `value` receives the label that UpdatePreview
    // writes the number into.
    QSlider* AddSlider(QFormLayout* form, const char* label, const char* name, QLabel*& value) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(name);
        // Tenths from -100 to 100; Page Up and Page Down move by a fifth of the range.
        slider->setRange(-1000, 1000);
        slider->setSingleStep(1);
        slider->setPageStep(400);
        slider->setFocusPolicy(Qt::StrongFocus);
        slider->setMinimumWidth(220);
        value = new QLabel("0.0", this);
        // Wide enough for the longest number, so that the slider does not change its width as the
        // digits change.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance("-100.0") + 4);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* row = new QHBoxLayout;
        row->addWidget(slider, 1);
        row->addWidget(value);
        auto* caption = new QLabel(label, this);
        caption->setBuddy(slider);
        form->addRow(caption, row);
        // Connected last, because UpdatePreview reads both sliders and the tint slider does not
        // exist yet while the temperature row is built.
        connect(slider, &QSlider::valueChanged, this, [this] { UpdatePreview(); });
        return slider;
    }

    void ShowHint(bool picking) {
        m_hint->setText(picking ? "Click the point of the picture that should be neutral; "
                                  "Escape cancels."
                                : "Click a point of the preview that should be neutral.");
    }

    // Writes the numbers before running the command, so they match the sliders even when it fails;
    // the preview then keeps its last picture.
    void UpdatePreview() {
        const PreviewParams params = Params();
        m_temperature_value->setText(QString::number(params.real1, 'f', 1));
        m_tint_value->setText(QString::number(params.real2, 'f', 1));
        try {
            cv::Mat result;
            m_command.run(m_processor, m_reduced, result, params);
            // The display colours go onto the result for showing only, and only where it has three
            // channels of 8 bits.
            if (m_colours.Converts() && result.type() == CV_8UC3)
                m_colours.Apply(result);
            const QImage picture = platform::ToQImage(result);
            m_preview->setPixmap(QPixmap::fromImage(picture.scaled(
                picture.size() * kPreviewScale, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
        } catch (...) {
            // Once per run: every further step would fail the same way.
            if (!m_failure_reported) {
                // Set before the box opens, so that a step failing while it is up does not open a
                // second one.
                m_failure_reported = true;
                platform::ErrorBox(this, platform::FailureText("White Balance preview"));
            }
        }
    }

    void StartPick() {
        QWidget* picture = platform::GetWindowHandle(kPictureWindow);
        // Shared between this method and the callback: after the return here the callback still
        // holds the guard, which keeps the filter in place during the pick.
        auto guard = std::make_shared<PickGuard>(picture);
        const bool started = platform::pickWindowPoint(
            kPictureWindow, [this, guard](std::optional<cv::Point> point) mutable {
                // The filter goes first, so that the dialog gets its keys and clicks again when
                // EndPick shows it.
                guard.reset();
                EndPick();
                // No point means the pick was cancelled, and the sliders stay as they were. A
                // point comes from the picture itself, so the full image is measured, not the
                // reduced copy.
                if (point)
                    SetBalance(m_processor.NeutralBalance(m_image, *point));
            });
        if (!started)
            return;
        // The picture takes clicks only while this dialog does not block it.
        hide();
        // Qt applies a change of modality only to a hidden window, hence the hide before and the
        // show after. Disabled, the dialog stays in view with its hint but takes no input.
        setWindowModality(Qt::NonModal);
        setEnabled(false);
        ShowHint(true);
        show();
    }

    // Reverses StartPick, again changing the modality while hidden, and returns the focus to Pick
    // so that another pick can follow from the keyboard.
    void EndPick() {
        hide();
        setWindowModality(Qt::ApplicationModal);
        setEnabled(true);
        ShowHint(false);
        show();
        activateWindow();
        m_pick->setFocus();
    }

    const EditCommand& m_command;
    const cv::Mat& m_image;
    const platform::DisplayColours& m_colours;
    cv::Mat m_reduced;
    ImgProcessor m_processor;
    QLabel* m_preview = nullptr;
    QLabel* m_hint = nullptr;
    QSlider* m_temperature = nullptr;
    QSlider* m_tint = nullptr;
    QLabel* m_temperature_value = nullptr;
    QLabel* m_tint_value = nullptr;
    QPushButton* m_pick = nullptr;
    bool m_failure_reported = false;
};

} // namespace

std::optional<PreviewParams> RunWhiteBalance(const EditCommand& command, const cv::Mat& image,
                                             const platform::DisplayColours& colours) {
    // A gray picture has no cast to take away; say so before any dialog opens.
    if (image.channels() != 3)
        throw CommandError("White Balance needs a colour picture; this one is gray.");
    WhiteBalanceDialog dialog(command, image, colours);
    // Closing the window counts as a cancel too, since QDialog turns it into a reject.
    if (!dialog.Run())
        return std::nullopt;
    return dialog.Params();
}
