#pragma once

// Runs the real main window on Qt's offscreen platform and looks at it as a user would.

#include "editor/TarvioDlg.h"
#include "platform/Menu.h"
#include "platform/Testing.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace editor_test {

using platform::testkit::OnNextModal;

// Every menu command, in menu order.
inline constexpr std::array kAllCommands{
    ID_FILE_OPEN,         ID_FILE_NEW,        ID_FILE_SAVE,     ID_FILE_EXIT,
    ID_MODE_GRAYSCALE,    ID_MODE_HSV,        ID_MODE_YCRCB,    ID_MODE_RGB,
    ID_ADJUST_BRIGHTNESS, ID_ADJUST_CONTRAST, ID_ADJUST_INVERT, ID_ADJUST_THRESHOLD,
    ID_ADJUST_EQUALIZE,   ID_ROTATE_180,      ID_ROTATE_90CW,   ID_ROTATE_90CCW,
    ID_ROTATE_ARBITRARY,  ID_IMAGE_SIZE,      ID_FILTER_BLUR,   ID_FILTER_NOISE,
    ID_FILTER_DISTORT,    ID_FILTER_EDGE,     ID_VIEW_INFO,     ID_VIEW_HISTOGRAM,
    ID_VIEW_HISTORY,      ID_HELP_HELP,       ID_HELP_AUTHOR,
};

// Runs the dialog with `body` inside its modal loop; ends it with -1 if the body did not.
inline int Drive(CTarvioDlg& dlg, std::function<void()> body) {
    return platform::testkit::DriveModal(dlg, std::move(body));
}

inline std::vector<int> EnabledCommands(const CTarvioDlg& dlg) {
    std::vector<int> enabled;
    for (const int id : kAllCommands)
        if (dlg.GetMenu()->IsItemEnabled(id))
            enabled.push_back(id);
    return enabled;
}

inline QImage Grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool SaveButtonEnabled(const CTarvioDlg& dlg) {
    return dlg.GetDlgItem(IDC_SAVE)->isEnabled();
}

// Everything the editor's state and screen consist of, to check that a command left it alone.
struct Snapshot {
    std::vector<bool> flags;
    int hist_channel;
    std::vector<int> enabled;
    std::vector<bool> checked;
    bool save_enabled;
    std::vector<std::string> labels;
    int history_lines;

    bool operator==(const Snapshot&) const = default;
};

inline Snapshot Take(const CTarvioDlg& d) {
    Snapshot s{{d.m_loaded, d.m_mode_bgr, d.m_mode_gray, d.m_mode_hsv, d.m_mode_ycrcb,
                d.m_show_histogram, d.m_show_info, d.m_show_history},
               d.m_hist_channel,
               EnabledCommands(d),
               {},
               SaveButtonEnabled(d),
               {d.m_info_width.GetWindowText(), d.m_info_height.GetWindowText(),
                d.m_info_pixels.GetWindowText(), d.m_info_type.GetWindowText(),
                d.m_info_path.GetWindowText()},
               d.m_history_list.GetCount()};
    for (const int id : kAllCommands)
        s.checked.push_back(d.GetMenu()->IsItemChecked(id));
    return s;
}

// Closes the next modal window, whatever it is, and records its caption and text.
struct ModalCloser {
    QString caption, text;
    bool seen = false;
    void Arm() {
        OnNextModal([this](QWidget* w) {
            seen = true;
            caption = w->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(w))
                text = box->text();
            static_cast<QDialog*>(w)->reject();
        });
    }
};

} // namespace editor_test
