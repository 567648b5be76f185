#pragma once

// Runs the real main window on Qt's offscreen platform and looks at it as a user would.

#include "editor/TarvioDlg.h"
#include "platform/DisplayWindows.h"
#include "platform/ImageConversion.h"
#include "platform/Menu.h"
#include "platform/Testing.h"
#include "res/Resources.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace editor_test {

using platform::testkit::OnNextModal;

// Every menu command, in menu order, as the menu template lists them; the recent files are
// left out, as they come and go.
inline std::vector<int> MenuCommands() {
    std::vector<int> commands;
    for (const platform::MenuEntry& entry : res::FindDialog(IDD_MAIN_DIALOG).menu->entries)
        if (entry.kind == platform::MenuEntryKind::Item &&
            (entry.command < ID_FILE_RECENT_FIRST || entry.command > ID_FILE_RECENT_LAST))
            commands.push_back(entry.command);
    return commands;
}
inline const std::vector<int> kAllCommands = MenuCommands();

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

// What a display window shows right now, as pixels.
inline QImage Shown(const char* window) {
    QWidget* picture = platform::GetWindowHandle(window);
    return picture ? Grab(picture) : QImage();
}

inline QImage AsScreen(const cv::Mat& picture) {
    return platform::ToQImage(picture).convertToFormat(QImage::Format_RGB32);
}

inline std::vector<std::string> HistoryLines(const CTarvioDlg& d) {
    std::vector<std::string> lines;
    for (int i = 0; i < d.m_history_list.GetCount(); ++i)
        lines.push_back(d.m_history_list.GetText(i));
    return lines;
}

// What a picture holds: its shape and a digest of every byte. Kept instead of a copy, so that a
// test near the memory limit can take it; a change of one word always changes the digest, as
// every step of it is a bijection.
struct Pixels {
    int rows = 0, cols = 0, type = -1;
    std::uint64_t digest = 0;
    bool operator==(const Pixels&) const = default;
};

inline Pixels Digest(const cv::Mat& m) {
    Pixels p{m.rows, m.cols, m.empty() ? -1 : m.type(), 0};
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    auto mix = [&h](std::uint64_t word) { h = std::rotl((h ^ word) * 0x100000001B3ull, 29); };
    const std::size_t row_bytes = std::size_t(m.cols) * m.elemSize();
    for (int y = 0; y < m.rows; ++y) {
        const uchar* row = m.ptr(y);
        std::size_t x = 0;
        for (; x + 8 <= row_bytes; x += 8) {
            std::uint64_t word;
            std::memcpy(&word, row + x, 8);
            mix(word);
        }
        for (; x < row_bytes; ++x)
            mix(row[x]);
    }
    p.digest = h;
    return p;
}

// Everything the editor's state and screen consist of, to check that a command left it alone.
struct Snapshot {
    std::vector<bool> flags;
    int hist_channel;
    bool modified;
    std::vector<int> enabled;
    std::vector<bool> checked;
    bool save_enabled;
    std::vector<std::string> labels;
    std::vector<std::string> history;
    std::vector<const void*> buffers; // image, display and the three plots
    std::vector<Pixels> pixels;       // of the same five: a command may write into a buffer
    std::string path, file_name;
    QImage image_window, histogram_window;

    bool operator==(const Snapshot&) const = default;
};

// Names what differs first, instead of printing the bytes of the whole struct.
inline void PrintTo(const Snapshot& s, std::ostream* os) {
    *os << "{modified " << s.modified << ", history " << s.history.size() << " lines, pixels";
    for (const Pixels& p : s.pixels)
        *os << " " << p.cols << "x" << p.rows << "/" << p.type << "#" << std::hex << p.digest
            << std::dec;
    *os << "}";
}

inline Snapshot Take(const CTarvioDlg& d) {
    Snapshot s{{d.m_loaded, d.m_mode_bgr, d.m_mode_gray, d.m_mode_hsv, d.m_mode_ycrcb,
                d.m_show_histogram, d.m_show_info, d.m_show_history},
               d.m_hist_channel,
               d.IsModified(),
               EnabledCommands(d),
               {},
               SaveButtonEnabled(d),
               {d.m_info_width.GetWindowText(), d.m_info_height.GetWindowText(),
                d.m_info_pixels.GetWindowText(), d.m_info_type.GetWindowText(),
                d.m_info_path.GetWindowText()},
               HistoryLines(d),
               {d.m_image.data, d.m_display.data},
               {Digest(d.m_image), Digest(d.m_display)},
               d.m_path,
               d.m_file_name,
               Shown(kImageWindow),
               Shown(kHistogramWindow)};
    for (const cv::Mat& plot : d.m_hist_images) {
        s.buffers.push_back(plot.data);
        s.pixels.push_back(Digest(plot));
    }
    for (const int id : kAllCommands)
        s.checked.push_back(d.GetMenu()->IsItemChecked(id));
    return s;
}

// What the window's next turn of its event loop does after a command: what was left for it, the
// plots and the list of recent files, is done.
inline void Settle(CTarvioDlg& d) {
    d.RunPendingLater();
}

// Runs a menu command as a click on its item does, and lets the window settle.
inline void Choose(CTarvioDlg& d, int command) {
    d.GetMenu()->FindAction(command)->trigger();
    Settle(d);
}

inline void Click(CTarvioDlg& d, int button) {
    static_cast<QPushButton*>(d.GetDlgItem(button))->click();
    Settle(d);
}

// Answers the next file dialog as a user does: types `name` and presses Enter. `after` runs
// once the dialog has accepted, before the command reads the file.
inline void AnswerFileDialog(const std::string& name, std::function<void()> after = {}) {
    OnNextModal([name, after](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr) << "expected a file dialog";
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(name));
        QTest::keyClick(edit, Qt::Key_Return);
        if (dialog->isVisible())
            dialog->reject(); // the name was refused; fail the command's expectations instead
        if (after)
            after();
    });
}

inline void CancelFileDialog() {
    OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
}

// Closes the next modal window, whatever it is, and records its caption and text.
struct ModalCloser {
    QString caption, text;
    bool seen = false;
    bool busy_cursor = false; // the wait cursor was still up while the box showed
    void Arm() {
        OnNextModal([this](QWidget* w) {
            seen = true;
            busy_cursor = QApplication::overrideCursor() != nullptr;
            caption = w->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(w))
                text = box->text();
            static_cast<QDialog*>(w)->reject();
        });
    }
};

// Runs `action`, which must open exactly one window, an "Errors" box; closes it and returns
// what it showed. A second window is closed too and fails the test.
inline ModalCloser OneErrorsBox(const std::function<void()>& action) {
    ModalCloser box, extra;
    box.Arm();
    extra.Arm();
    action();
    platform::testkit::ClearModalActions();
    EXPECT_TRUE(box.seen);
    EXPECT_FALSE(extra.seen) << "one box only";
    EXPECT_EQ(box.caption, "Errors");
    return box;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of test pictures, made by the tests and removed with the object.
class Pictures {
public:
    std::string Path(const std::string& name) const {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    std::string Write(const std::string& name, const cv::Mat& image) const {
        const std::string path = Path(name);
        cv::imwrite(path, image);
        return path;
    }
    std::string WriteBytes(const std::string& name, const std::string& bytes) const {
        const std::string path = Path(name);
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::WriteOnly);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }

private:
    QTemporaryDir m_dir;
};

// A colour picture whose every sample differs from its neighbours, so edits show.
inline cv::Mat Varied(int cols, int rows) {
    cv::Mat image(rows, cols, CV_8UC3);
    cv::RNG rng(cols * 7919 + rows);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// What an edit gives: `op` run in place on a copy of `image`, as the editor calls it.
inline cv::Mat Applied(const cv::Mat& image,
                       const std::function<void(ImgProcessor&, cv::Mat&)>& op) {
    cv::Mat result = image.clone();
    ImgProcessor processor;
    op(processor, result);
    return result;
}

// The picture the image frame shows for `image`.
inline cv::Mat Fitted(const cv::Mat& image) {
    cv::Mat fitted;
    cv::resize(image, fitted, FittedSize(image.cols, image.rows), 0, 0, cv::INTER_LINEAR);
    return fitted;
}

// Answers the next question about unsaved changes with `button` (Save, Discard or Cancel).
inline void AnswerUnsaved(const char* button = "Discard") {
    OnNextModal([button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr) << "expected the question about unsaved changes";
        EXPECT_TRUE(box->text().startsWith("The changes to")) << box->text().toStdString();
        EXPECT_TRUE(platform::testkit::ClickButton(w, button)) << button;
    });
}

// Opens `path` through File > Open, answering the dialog; changes not saved are discarded.
inline void OpenFile(CTarvioDlg& d, const std::string& path) {
    if (d.IsModified())
        AnswerUnsaved("Discard");
    AnswerFileDialog(path);
    Choose(d, ID_FILE_OPEN);
}

} // namespace editor_test
