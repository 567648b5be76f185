#include "platform/ControlWidgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>

namespace platform {

// One pass from left to right, in which a mark is skipped and the character behind it copied
// unread. That is why the second '&' of a pair is not taken for a new mark: "Save && E&xit" gives
// "Save & Exit". A lone '&' at the very end marks nothing and stays.
QString StripMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i; // keep the character after the mark; "&&" keeps one '&'
        out += text[i];
    }
    return out;
}

StaticLabel::StaticLabel(const QString& text, bool prefix_processing, bool path_ellipsis,
                         QWidget* parent)
    : QLabel(parent), m_prefix(prefix_processing), m_path_ellipsis(path_ellipsis) {
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setDialogText(text);
}

void StaticLabel::setDialogText(const QString& text) {
    m_text = text;
    Show();
}

// Works from m_text each time, never from what the label shows now, so a path shortened in a
// narrow label grows back when there is more room.
void StaticLabel::Show() {
    const QString shown = m_prefix ? StripMnemonic(m_text) : m_text;
    if (!m_path_ellipsis) {
        setText(shown);
        return;
    }
    // Both ends of a path tell most: the folder it starts in and the file's name.
    setText(fontMetrics().elidedText(shown, Qt::ElideMiddle, contentsRect().width()));
    // The tooltip carries the whole path, which the label itself may have cut.
    setToolTip(shown);
}

// The constructor elides before CreateControlWidget has set the geometry, so the cut has to be
// made again whenever the width changes.
void StaticLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (m_path_ellipsis)
        Show();
}

SortedListWidget::SortedListWidget(bool sorted, QWidget* parent)
    : QListWidget(parent), m_sorted(sorted) {}

// The row returned holds only until another line is inserted above it.
int SortedListWidget::addLine(const QString& text) {
    int row = count();
    if (m_sorted) {
        // Upper bound: a new line goes after the lines that compare equal to it.
        int lo = 0, hi = count();
        // With "apple", "Pear", "pear" and the new line "PEAR", mid 1 compares equal and lo
        // becomes 2, then mid 2 compares equal and lo becomes 3, so it goes last. The search
        // relies on the lines already being in this order.
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (QString::compare(item(mid)->text(), text, Qt::CaseInsensitive) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        row = lo;
    }
    insertItem(row, text);
    return row;
}

void SetSliderRange(QSlider* slider, int min, int max) {
    slider->setRange(min, max);
    // Read back from the slider, since Qt raises a maximum that lies below the minimum. A range of
    // 0 to 100 gives a page of 20; 0 to 3 would give 0, which could not move the slider, so 1 is
    // the least.
    slider->setPageStep(std::max(1, (slider->maximum() - slider->minimum()) / 5));
}

namespace {

QWidget* MakeWidget(const ControlTemplate& c, QWidget* parent) {
    const QString text = QString::fromUtf8(c.text ? c.text : "");
    switch (c.kind) {
    case ControlKind::GroupBox:
        return new QGroupBox(text, parent);
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::FlatPushButton: {
        auto* button = new QPushButton(text, parent);
        // Enter is routed by the dialog itself, as the keyboard of a dialog box works.
        button->setAutoDefault(false);
        button->setDefault(c.kind == ControlKind::DefPushButton);
        button->setFlat(c.kind == ControlKind::FlatPushButton);
        return button;
    }
    case ControlKind::StaticText:
        return new StaticLabel(text, !(c.style & cs::NoPrefix), c.style & cs::PathEllipsis, parent);
    case ControlKind::StaticIcon: {
        auto* label = new QLabel(parent);
        label->setPixmap(QIcon(text).pixmap(32, 32));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::PictureFrame: {
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::NoFrame);
        return frame;
    }
    case ControlKind::BlackFrame: {
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::Box);
        frame->setLineWidth(1);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        frame->setPalette(palette);
        return frame;
    }
    case ControlKind::ListBox: {
        auto* list = new SortedListWidget(c.style & cs::Sort, parent);
        list->setVerticalScrollBarPolicy((c.style & cs::VScroll) ? Qt::ScrollBarAsNeeded
                                                                 : Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setFrameShape((c.style & cs::Border) ? QFrame::StyledPanel : QFrame::NoFrame);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        return list;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, parent);
    case ControlKind::NumberBox: {
        auto* box = new QSpinBox(parent);
        box->setRange(0, 100);
        return box;
    }
    case ControlKind::Slider: {
        auto* slider = new QSlider(Qt::Horizontal, parent);
        slider->setTickPosition((c.style & cs::NoTicks) ? QSlider::NoTicks : QSlider::TicksBelow);
        SetSliderRange(slider, 0, 100);
        return slider;
    }
    }
    return new QWidget(parent);
}

} // namespace

QWidget* CreateControlWidget(const ControlTemplate& c, QWidget* parent) {
    QWidget* widget = MakeWidget(c, parent);
    if (c.kind == ControlKind::GroupBox) {
        // A group box only frames the controls on it, wherever it comes in the template: it
        // lies under all of them and never takes their clicks.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->lower();
    }
    widget->setGeometry(DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y),
                        DialogUnitsToPixelsX(c.cx), DialogUnitsToPixelsY(c.cy));
    if (c.id != -1)
        widget->setProperty("dialogItemId", c.id);
    const bool interactive = c.kind == ControlKind::PushButton ||
                             c.kind == ControlKind::DefPushButton ||
                             c.kind == ControlKind::FlatPushButton ||
                             c.kind == ControlKind::ListBox || c.kind == ControlKind::Slider ||
                             c.kind == ControlKind::CheckBox || c.kind == ControlKind::NumberBox;
    if (!interactive)
        widget->setFocusPolicy(Qt::NoFocus);
    else
        widget->setFocusPolicy((c.style & cs::TabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    widget->setEnabled(!(c.style & cs::Disabled));
    return widget;
}

} // namespace platform
