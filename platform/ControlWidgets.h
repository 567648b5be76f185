#pragma once

// The Qt widgets behind the template control kinds. Internal to the framework.

#include "platform/Types.h"

#include <QLabel>
#include <QListWidget>
#include <QString>

class QSlider;

namespace platform {

// A static text. Keeps the text it was given; shows it with '&' prefix processing unless
// the template asked for none.
class StaticLabel : public QLabel {
    Q_OBJECT
public:
    StaticLabel(const QString& text, bool prefix_processing, bool path_ellipsis, QWidget* parent);
    void setDialogText(const QString& text);
    QString dialogText() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Show();

    QString m_text;
    bool m_prefix;
    bool m_path_ellipsis;
};

// A list box. With the sorted style every line is inserted at its place in case-insensitive
// order; equal lines stay together.
class SortedListWidget : public QListWidget {
    Q_OBJECT
public:
    SortedListWidget(bool sorted, QWidget* parent);
    int addLine(const QString& text);

private:
    bool m_sorted;
};

// "&Open" -> "Open", "&&" -> "&": the text a user reads once the mnemonic marks are gone.
QString StripMnemonic(const QString& text);

// A position outside the new range moves to its nearer end. A page (Page Up and Down, a click
// in the channel) is a fifth of the range, so that a wide range is crossed in a few steps.
void SetSliderRange(QSlider* slider, int min, int max);

// Builds the widget of one template control inside `parent`, at its pixel geometry.
QWidget* CreateControlWidget(const ControlTemplate& control, QWidget* parent);

} // namespace platform
