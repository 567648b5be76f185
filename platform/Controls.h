#pragma once

// Member controls: light handles that a dialog binds to its child widgets by identifier.
// A handle does not own its widget; the dialog's window does. Until bound (and after the
// window is gone) every operation on a handle is a no-op that returns an empty value.

#include <QPointer>
#include <QWidget>
#include <string>

namespace platform {

class Control {
public:
    virtual ~Control() = default;
    void Attach(QWidget* widget) { m_widget = widget; }
    QWidget* GetSafeHwnd() const { return m_widget.data(); }
    bool IsBound() const { return !m_widget.isNull(); }

    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;

protected:
    QPointer<QWidget> m_widget;
};

class Button : public Control {
public:
    std::string GetWindowText() const;
    void Click(); // as a user's click: nothing happens while disabled
};

class StaticText : public Control {
public:
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
};

// A label's text for a number: "%d" for an int, "%f" for a double.
std::string FormatInt(int value);
std::string FormatDouble(double value);

class ListBox : public Control {
public:
    // Returns the index the line went to: its sorted place for a sorted list box, else the end.
    int AddString(const std::string& text);
    int GetCount() const;
    std::string GetText(int index) const;
};

class CheckBox : public Control {
public:
    void SetCheck(bool checked);
    bool GetCheck() const;
};

class NumberBox : public Control {
public:
    void SetRange(int min, int max);
    void SetPos(int pos); // clamped to the range
    int GetPos() const;
};

class Slider : public Control {
public:
    void SetRange(int min, int max, bool redraw = false);
    void SetPos(int pos);
    int GetPos() const;
    int GetRangeMin() const;
    int GetRangeMax() const;
};

} // namespace platform
