#pragma once

// Runs commands on a live editor as a user would and checks each against the model: the
// windows that appeared, the line logged, a file written, and then the whole editor.

#include "EditorModel.h"
#include "ModalDriver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSettings>
#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace editor_test::model {

// Compares what appeared with what `expected` says, box by box.
inline void ExpectModals(const std::vector<SeenModal>& seen,
                         const std::vector<ExpectedModal>& expected) {
    auto list = [](const std::vector<SeenModal>& windows) {
        std::string s;
        for (const SeenModal& w : windows)
            s += "[" + w.caption + (w.box ? ": " + w.text : "") + "] ";
        return s;
    };
    ASSERT_EQ(seen.size(), expected.size()) << "windows seen: " << list(seen);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].caption, expected[i].caption) << list(seen);
        EXPECT_EQ(seen[i].box, expected[i].box) << list(seen);
        EXPECT_EQ(seen[i].text.rfind(expected[i].text_start, 0), 0u)
            << "text: " << seen[i].text << ", expected to begin with " << expected[i].text_start;
    }
}

// How far a check of the screen goes: the soak skips grabbing the windows on large images.
enum class Screen { Grab, Skip };

// The editor against the model: flags, availability of every item and button, the fitted
// display and what both display windows show.
inline void ExpectMatches(const CTarvioDlg& d, const Model& m, Screen screen = Screen::Grab) {
    EXPECT_EQ(d.m_loaded, m.loaded);
    EXPECT_EQ(d.m_mode_bgr, m.mode == Mode::Bgr);
    EXPECT_EQ(d.m_mode_gray, m.mode == Mode::Gray);
    EXPECT_EQ(d.m_mode_hsv, m.mode == Mode::Hsv);
    EXPECT_EQ(d.m_mode_ycrcb, m.mode == Mode::Ycrcb);
    EXPECT_EQ(d.m_show_histogram, m.histogram);
    EXPECT_EQ(d.m_show_history, m.history);
    EXPECT_EQ(d.m_show_info, m.info);
    EXPECT_EQ(d.IsModified(), m.modified);
    EXPECT_EQ(d.m_hist_channel, m.hist_channel);
    EXPECT_EQ(d.m_image.empty(), !m.has_image);
    if (m.has_image) {
        EXPECT_EQ(d.m_image.channels(), m.channels);
    }

    for (const int id : kAllCommands)
        EXPECT_EQ(d.GetMenu()->IsItemEnabled(id), Enabled(m, id)) << CommandName(false, id);
    // Undo and Redo name the step they take.
    const auto caption = [&](int id) { return d.GetMenu()->FindAction(id)->text().toStdString(); };
    EXPECT_EQ(caption(ID_EDIT_UNDO), m.undo.empty() ? "Undo" : "Undo " + m.undo.back().name);
    EXPECT_EQ(caption(ID_EDIT_REDO), m.redo.empty() ? "Redo" : "Redo " + m.redo.back().name);
    for (const int id : kButtons)
        EXPECT_EQ(d.GetDlgItem(id)->isEnabled(), ButtonEnabled(m, id)) << CommandName(true, id);
    for (const int id : {ID_FILE_RECENT, ID_FILE_RECENT_FIRST})
        EXPECT_EQ(d.GetMenu()->IsItemEnabled(id), Enabled(m, id)) << "Recent Files " << id;
    for (int i = 1; i <= ID_FILE_RECENT_LAST - ID_FILE_RECENT_FIRST; ++i)
        EXPECT_EQ(d.GetMenu()->IsItemEnabled(ID_FILE_RECENT_FIRST + i), i < int(m.recent.size()))
            << "recent file " << i;
    EXPECT_EQ(d.GetMenu()->IsItemChecked(ID_VIEW_HISTOGRAM), m.histogram);
    EXPECT_EQ(d.GetMenu()->IsItemChecked(ID_VIEW_HISTORY), m.history);

    if (m.has_image) {
        const cv::Mat fitted = Fitted(d.m_image);
        ASSERT_EQ(d.m_display.size(), fitted.size()) << "the display fits the image";
        ASSERT_EQ(d.m_display.type(), fitted.type());
        EXPECT_EQ(cv::norm(d.m_display, fitted, cv::NORM_INF), 0) << "the display fits the image";
    }
    if (m.plots_fresh) {
        std::vector<cv::Mat> plots{d.m_blank_hist, cv::Mat(), cv::Mat()};
        ImgProcessor().DrawHistogram(d.m_image, plots);
        ASSERT_EQ(d.m_hist_images.size(), plots.size());
        for (std::size_t i = 0; i < plots.size(); ++i)
            EXPECT_EQ(cv::norm(d.m_hist_images[i], plots[i], cv::NORM_INF), 0) << "plot " << i;
    }
    if (screen == Screen::Skip)
        return;
    if (platform::isWindowFitted(kImageWindow)) {
        const cv::Mat& picture = m.blank_shown ? d.m_blank_image : d.m_display;
        EXPECT_EQ(Shown(kImageWindow), AsScreen(picture))
            << (m.blank_shown ? "the blank picture" : "the fitted image");
    } else {
        EXPECT_FALSE(m.blank_shown) << "only an image zooms";
        // At a whole zoom every image pixel is a square of that many screen pixels.
        const double zoom = platform::getWindowZoom(kImageWindow);
        const cv::Size zoomed(int(d.m_image.cols * zoom), int(d.m_image.rows * zoom));
        if (zoom == std::floor(zoom) && zoomed.width <= 903 && zoomed.height <= 483) {
            cv::Mat squares;
            cv::resize(d.m_image, squares, zoomed, 0, 0, cv::INTER_NEAREST);
            const QImage seen = Shown(kImageWindow);
            EXPECT_EQ(seen, AsScreen(squares))
                << "zoomed to " << zoom << ", seen " << seen.width() << " x " << seen.height();
        }
    }
    const cv::Mat& plot = m.plot_shown < 0 ? d.m_blank_hist : d.m_hist_images.at(m.plot_shown);
    EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plot)) << "plot " << m.plot_shown;
}

class Runner {
public:
    Runner() {
        photo = pictures.Write("photo.png", Varied(48, 36));
        not_an_image = pictures.WriteBytes("notes.png", "these are notes, not a picture");
    }

    Pictures pictures;
    std::string photo, not_an_image;
    ModalDriver driver;
    Model model;
    Screen screen = Screen::Grab;
    std::mt19937* random = nullptr; // random sliders, answers and file types, for the soak

    // A new editor starts: nothing loaded, nothing logged, nothing in the information panel.
    void Restart() {
        // A fresh user too: no recent files, no last folder.
        QSettings(QStringLiteral("Tarvio"), QStringLiteral("Tarvio")).clear();
        QGuiApplication::clipboard()->clear();
        model = Model{};
        m_history.clear();
        m_labels = std::vector<std::string>(5, "Not Available");
    }

    // Runs `a` on `d`; true if it closed the editor.
    bool Step(CTarvioDlg& d, const Action& a) {
        const Outcome out = Predict(model, a);
        driver.file.clear();
        if (a.answer == Answer::File || a.answer == Answer::DiscardThenFile)
            driver.file = photo;
        else if (a.answer == Answer::BadFile || a.answer == Answer::DiscardThenBadFile)
            driver.file = not_an_image;
        std::string saved;
        if (a.answer == Answer::FileThenCancel || a.answer == Answer::FileThenOk ||
            a.answer == Answer::SaveThenOk) {
            static const char* const kTypes[] = {".png", ".jpg", ".bmp"};
            const char* type = random ? kTypes[(*random)() % 3] : ".png";
            saved = pictures.Path("saved-" + std::to_string(++m_saves) + type);
            driver.file = saved;
        }
        driver.accept = a.answer == Answer::Ok || a.answer == Answer::FileThenOk ||
                        a.answer == Answer::SaveThenOk;
        driver.discard = a.answer == Answer::Discard || a.answer == Answer::DiscardThenFile ||
                         a.answer == Answer::DiscardThenCancel ||
                         a.answer == Answer::DiscardThenBadFile;
        driver.save_first = a.answer == Answer::SaveThenOk;
        driver.random = random;
        driver.Forget();
        const int lines_before = d.m_history_list.GetCount();
        const void* image_before = d.m_image.data;
        const void* display_before = d.m_display.data;
        const cv::Size size_before = d.m_image.size();
        const double zoom_before = platform::getWindowZoom(kImageWindow);
        const bool fitted_before = platform::isWindowFitted(kImageWindow);
        m_messages.clear();

        if (a.button) {
            EXPECT_TRUE(d.GetDlgItem(a.id)->isEnabled());
            Click(d, a.id);
        } else if (a.id == ID_EDIT_SELECT_ALL || a.id == ID_IMAGE_CROP || a.id == ID_EDIT_REDACT) {
            // The whole picture selected, then Crop, Redact or Deselect, each offered only now;
            // Redact keeps the selection, which Deselect then ends.
            EXPECT_FALSE(d.GetMenu()->IsItemEnabled(ID_IMAGE_CROP));
            EXPECT_FALSE(d.GetMenu()->IsItemEnabled(ID_EDIT_REDACT));
            Choose(d, ID_EDIT_SELECT_ALL);
            EXPECT_EQ(d.Selection(), cv::Rect(0, 0, d.m_image.cols, d.m_image.rows));
            EXPECT_TRUE(d.GetMenu()->IsItemEnabled(ID_IMAGE_CROP));
            EXPECT_TRUE(d.GetMenu()->IsItemEnabled(ID_EDIT_REDACT));
            EXPECT_TRUE(d.GetMenu()->IsItemEnabled(ID_EDIT_DESELECT));
            Choose(d, a.id == ID_EDIT_SELECT_ALL ? ID_EDIT_DESELECT : a.id);
            if (a.id == ID_EDIT_REDACT)
                Choose(d, ID_EDIT_DESELECT);
            EXPECT_TRUE(d.Selection().empty());
        } else {
            EXPECT_TRUE(d.GetMenu()->IsItemEnabled(a.id));
            Choose(d, a.id);
        }

        const bool closed = !d.GetSafeHwnd()->isVisible();
        EXPECT_EQ(closed, out.closes) << "closed";
        ExpectModals(driver.seen, out.modals);
        EXPECT_TRUE(m_messages.empty()) << "Qt said: " << m_messages.front();
        if (!saved.empty()) {
            ExpectSaved(d, saved, out.writes);
            std::filesystem::remove(saved);
        }
        if (closed) {
            Restart();
            return true;
        }
        if (!out.changes_image) {
            EXPECT_EQ(d.m_image.data, image_before) << "the image stays";
            EXPECT_EQ(d.m_display.data, display_before) << "the display stays";
        }
        ExpectLogged(d, lines_before, out.history);
        ExpectZoom(d, a, size_before, zoom_before, fitted_before, out.changes_image);
        if (out.writes)
            m_files[out.next.file] = saved;
        if (out.next.info && !model.info) {
            m_labels = LabelsOf(d.m_image, out.next.pasted, out.next.file);
        } else if (model.info && d.m_image.size() != size_before && !OpensAPicture(a)) {
            // A panel that stays on keeps its file, but follows an edit's, an Undo's or a
            // Redo's change of size.
            const std::vector<std::string> now = LabelsOf(d.m_image, false, 0);
            std::copy(now.begin(), now.begin() + 3, m_labels.begin());
        }
        EXPECT_EQ(Labels(d), m_labels) << "the information panel";
        model = out.next;
        ExpectMatches(d, model, screen);
        return false;
    }

    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    ~Runner() { qInstallMessageHandler(m_previous_handler); }

private:
    // What the panel shows once switched on: the image's size and the opened file.
    std::vector<std::string> LabelsOf(const cv::Mat& image, bool pasted, int file) const {
        const std::string path = file == 0 ? photo : m_files.at(file);
        const std::string name = std::filesystem::path(path).filename().string();
        if (pasted)
            return {std::to_string(image.cols), std::to_string(image.rows),
                    std::to_string(image.cols * image.rows), "Not Available", "Pasted Image"};
        return {std::to_string(image.cols), std::to_string(image.rows),
                std::to_string(image.cols * image.rows), name.substr(name.size() - 3), path};
    }

    static std::vector<std::string> Labels(const CTarvioDlg& d) {
        return {d.m_info_width.GetWindowText(), d.m_info_height.GetWindowText(),
                d.m_info_pixels.GetWindowText(), d.m_info_type.GetWindowText(),
                d.m_info_path.GetWindowText()};
    }

    // The zoom commands step as they say; Open and New, and an image of another size, return to
    // the fit; anything else leaves the zoom alone.
    static void ExpectZoom(const CTarvioDlg& d, const Action& a, cv::Size size_before,
                           double zoom_before, bool fitted_before, bool changes_image) {
        const double zoom = platform::getWindowZoom(kImageWindow);
        const bool fitted = platform::isWindowFitted(kImageWindow);
        const bool recent =
            !a.button && a.id == ID_FILE_RECENT_FIRST && a.answer != Answer::Keep && changes_image;
        const bool opened =
            recent || ((a.answer == Answer::File || a.answer == Answer::DiscardThenFile) &&
                       (a.button ? a.id == IDC_OPEN : a.id == ID_FILE_OPEN));
        const bool new_image = !a.button && a.id == ID_FILE_NEW && a.answer != Answer::Keep;
        const bool pasted = !a.button && a.id == ID_EDIT_PASTE;
        if (opened || new_image || pasted || d.m_image.size() != size_before) {
            EXPECT_TRUE(fitted) << "back to the fit";
            return;
        }
        switch (a.button ? 0 : a.id) {
        case ID_VIEW_FIT_WINDOW:
            EXPECT_TRUE(fitted);
            break;
        case ID_VIEW_ACTUAL_PIXELS:
            EXPECT_FALSE(fitted);
            EXPECT_EQ(zoom, 1);
            break;
        case ID_VIEW_ZOOM_IN:
            EXPECT_TRUE(zoom > zoom_before || zoom == 16) << zoom_before << " to " << zoom;
            break;
        case ID_VIEW_ZOOM_OUT:
            // Out shrinks the picture, or ends at the fit (also from 100 % when that is the fit).
            EXPECT_TRUE(zoom < zoom_before || fitted) << zoom_before << " to " << zoom;
            break;
        default:
            if (zoom_before == 0) { // the blank picture, which does not zoom, was shown
                EXPECT_TRUE(fitted);
                break;
            }
            EXPECT_EQ(fitted, fitted_before) << "the zoom stays";
            EXPECT_EQ(zoom, zoom_before) << "the zoom stays";
        }
    }

    // A file saved from the current image, exactly where the format keeps every sample.
    static void ExpectSaved(const CTarvioDlg& d, const std::string& path, bool written) {
        ASSERT_EQ(std::filesystem::exists(path), written) << path;
        if (!written)
            return;
        const cv::Mat read = cv::imread(path, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(read.size(), d.m_image.size()) << path;
        ASSERT_EQ(read.channels(), d.m_image.channels()) << path;
        if (std::filesystem::path(path).extension() != ".jpg") {
            EXPECT_EQ(cv::norm(read, d.m_image, cv::NORM_INF), 0) << path;
        }
    }

    // Qt's warnings while a command runs. Aside: the offscreen platform's note on size hints,
    // and the file dialog's folder watching, which a busy machine can run out of.
    static void Collect(QtMsgType, const QMessageLogContext&, const QString& text) {
        for (const char* known : {"propagateSizeHints", "inotify", "FileSystemWatcher"})
            if (text.contains(QLatin1String(known), Qt::CaseInsensitive))
                return;
        m_messages.push_back(text.toStdString());
    }

    static bool Before(const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
    }

    // The list grew by exactly `line`, at its sorted place.
    void ExpectLogged(const CTarvioDlg& d, int lines_before, const char* line) {
        EXPECT_EQ(lines_before, int(m_history.size()));
        const int count = d.m_history_list.GetCount();
        if (!line) {
            EXPECT_EQ(count, lines_before) << "nothing logged";
            return;
        }
        ASSERT_EQ(count, lines_before + 1) << "logged " << line;
        const auto at = std::lower_bound(m_history.begin(), m_history.end(), line, Before);
        const int index = int(at - m_history.begin());
        m_history.insert(at, line);
        EXPECT_EQ(d.m_history_list.GetText(index), line);
        // The whole list while it is short; long lists only at the new line.
        if (count <= 64) {
            EXPECT_EQ(HistoryLines(d), m_history);
        }
    }

    // Open, New, a recent file and a Paste with nothing loaded start afresh, outside the history.
    bool OpensAPicture(const Action& a) const {
        if (a.button)
            return a.id == IDC_OPEN;
        return a.id == ID_FILE_OPEN || a.id == ID_FILE_NEW || a.id == ID_FILE_RECENT_FIRST ||
               (a.id == ID_EDIT_PASTE && !model.loaded);
    }

    std::vector<std::string> m_history;
    std::vector<std::string> m_labels = std::vector<std::string>(5, "Not Available");
    int m_saves = 0;
    std::map<int, std::string> m_files; // the saved files, by their number in the model
    static inline std::vector<std::string> m_messages;
    QtMessageHandler m_previous_handler = qInstallMessageHandler(Collect);
};

} // namespace editor_test::model
