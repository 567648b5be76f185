#pragma once

// What the editor should look like after any command: a small model of its flags, views and
// screen, the commands a user can choose in each state with each way of answering their
// dialogs, and a check of the real window against the model. Used by the walk over every state
// and by the random soak.

#include "EditorFixture.h"
#include "ModalDriver.h"

#include <algorithm>
#include <cctype>
#include <compare>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace editor_test::model {

enum class Mode { None, Bgr, Gray, Hsv, Ycrcb };

struct Model {
    bool has_image = false; // m_image holds pixels
    bool loaded = false;
    Mode mode = Mode::None;
    int channels = 0;
    bool histogram = false, history = false, info = false;
    bool modified = false;
    bool blank_shown = true; // the image frame shows the blank picture
    int hist_channel = 1;
    int plot_shown = -1;      // index of the stored plot on screen; -1: the blank plot
    bool plots_fresh = false; // the stored plots are those of the current image

    // What decides which commands are offered and what they lead to.
    auto Key() const {
        return std::tuple(has_image, loaded, mode, channels, histogram, history, info, modified);
    }
    auto operator<=>(const Model&) const = default;
};

using Key = decltype(Model().Key());

inline const char* ModeName(Mode mode) {
    switch (mode) {
    case Mode::Bgr:
        return "RGB";
    case Mode::Gray:
        return "Gray";
    case Mode::Hsv:
        return "HSV";
    case Mode::Ycrcb:
        return "YCrCb";
    default:
        return "none";
    }
}

inline std::string Describe(const Model& m) {
    if (!m.has_image)
        return "no image";
    std::string s = std::string(m.loaded ? "loaded " : "after New ") + ModeName(m.mode) + "/" +
                    std::to_string(m.channels) + "ch";
    if (m.histogram)
        s += " +histogram";
    if (m.history)
        s += " +history";
    if (m.info)
        s += " +info";
    if (m.modified)
        s += " modified";
    return s;
}

// The availability table, row by row: loaded and mode give Save, the four mode commands,
// Equalize, the other image commands and the View items.
struct Availability {
    bool save, grayscale, hsv, ycrcb, rgb, equalize, others, views;
};

inline Availability AvailabilityOf(bool loaded, Mode mode) {
    constexpr bool E = true, G = false;
    if (loaded) {
        switch (mode) {
        case Mode::Bgr:
            return {E, E, E, E, E, G, E, E};
        case Mode::Gray:
            return {E, E, G, G, G, E, E, E};
        case Mode::Hsv:
        case Mode::Ycrcb:
            return {E, G, G, G, E, G, E, E};
        default:
            break;
        }
    } else {
        switch (mode) {
        case Mode::Bgr:
            return {G, E, E, E, E, G, G, G};
        case Mode::Gray:
            return {G, G, G, G, G, E, G, G};
        default:
            break;
        }
    }
    return {G, G, G, G, G, G, G, G};
}

inline bool Enabled(const Model& m, int command) {
    const Availability a = AvailabilityOf(m.loaded, m.mode);
    switch (command) {
    case ID_FILE_OPEN:
    case ID_FILE_NEW:
    case ID_FILE_EXIT:
    case ID_HELP_HELP:
    case ID_HELP_AUTHOR:
        return true;
    case ID_FILE_SAVE:
        return a.save;
    case ID_MODE_GRAYSCALE:
        return a.grayscale;
    case ID_MODE_HSV:
        return a.hsv;
    case ID_MODE_YCRCB:
        return a.ycrcb;
    case ID_MODE_RGB:
        return a.rgb;
    case ID_ADJUST_EQUALIZE:
        return a.equalize;
    case ID_VIEW_INFO:
    case ID_VIEW_HISTOGRAM:
    case ID_VIEW_HISTORY:
        return a.views;
    default:
        return a.others;
    }
}

inline bool ButtonEnabled(const Model& m, int button) {
    return button == IDC_SAVE ? AvailabilityOf(m.loaded, m.mode).save : true;
}

enum class Answer {
    None,           // no dialog, or only a box with one button
    Ok,             // the preview dialog
    Cancel,         // the preview dialog, or the file dialog
    File,           // the open dialog: the test picture
    BadFile,        // the open dialog: a file that is no image
    FileThenCancel, // the save dialog: a name, then Cancel in Save Option
    FileThenOk,     // the save dialog: a name, then OK in Save Option
    Keep,           // the close question: Cancel
    Discard,        // the close question: Discard
};

struct Action {
    bool button = false;
    int id = 0;
    Answer answer = Answer::None;
    auto operator<=>(const Action&) const = default;
};

inline const char* CommandName(bool button, int id) {
    if (button) {
        switch (id) {
        case IDC_OPEN:
            return "Open button";
        case IDC_SAVE:
            return "Save button";
        case IDC_EXIT:
            return "Exit button";
        case IDC_HIST_PREV:
            return "<< button";
        case IDC_HIST_NEXT:
            return ">> button";
        }
        return "?";
    }
    switch (id) {
    case ID_FILE_OPEN:
        return "File>Open";
    case ID_FILE_NEW:
        return "File>New";
    case ID_FILE_SAVE:
        return "File>Save";
    case ID_FILE_EXIT:
        return "File>Exit";
    case ID_MODE_GRAYSCALE:
        return "Grayscale";
    case ID_MODE_HSV:
        return "HSV Color";
    case ID_MODE_YCRCB:
        return "YCrCb Color";
    case ID_MODE_RGB:
        return "RGB Color";
    case ID_ADJUST_BRIGHTNESS:
        return "Brightness";
    case ID_ADJUST_CONTRAST:
        return "Contrast";
    case ID_ADJUST_INVERT:
        return "Invert";
    case ID_ADJUST_THRESHOLD:
        return "Threshold";
    case ID_ADJUST_EQUALIZE:
        return "Equalize";
    case ID_ROTATE_180:
        return "Rotate 180";
    case ID_ROTATE_90CW:
        return "Rotate 90 CW";
    case ID_ROTATE_90CCW:
        return "Rotate 90 CCW";
    case ID_ROTATE_ARBITRARY:
        return "Arbitrary";
    case ID_IMAGE_SIZE:
        return "Image Size";
    case ID_FILTER_BLUR:
        return "Blur";
    case ID_FILTER_NOISE:
        return "Noise";
    case ID_FILTER_DISTORT:
        return "Distort";
    case ID_FILTER_EDGE:
        return "Edge Detection";
    case ID_VIEW_INFO:
        return "View>Image Information";
    case ID_VIEW_HISTOGRAM:
        return "View>Histogram";
    case ID_VIEW_HISTORY:
        return "View>History";
    case ID_HELP_HELP:
        return "Help";
    case ID_HELP_AUTHOR:
        return "Author";
    }
    return "?";
}

inline std::string Describe(const Action& a) {
    static const char* const kAnswers[] = {"",
                                           " (OK)",
                                           " (Cancel)",
                                           " (file)",
                                           " (not an image)",
                                           " (file, Cancel)",
                                           " (file, OK)",
                                           " (Cancel)",
                                           " (Discard)"};
    return std::string(CommandName(a.button, a.id)) + kAnswers[int(a.answer)];
}

inline bool IsPreviewed(int id) {
    switch (id) {
    case ID_ADJUST_BRIGHTNESS:
    case ID_ADJUST_CONTRAST:
    case ID_ADJUST_THRESHOLD:
    case ID_ROTATE_ARBITRARY:
    case ID_IMAGE_SIZE:
    case ID_FILTER_BLUR:
    case ID_FILTER_NOISE:
    case ID_FILTER_DISTORT:
    case ID_FILTER_EDGE:
        return true;
    default:
        return false;
    }
}

inline std::vector<Answer> AnswersOf(const Model& m, bool button, int id) {
    const bool open = button ? id == IDC_OPEN : id == ID_FILE_OPEN;
    const bool save = button ? id == IDC_SAVE : id == ID_FILE_SAVE;
    const bool exit = button ? id == IDC_EXIT : id == ID_FILE_EXIT;
    if (open)
        return {Answer::File, Answer::Cancel, Answer::BadFile};
    if (save)
        return {Answer::Cancel, Answer::FileThenCancel, Answer::FileThenOk};
    if (exit)
        return m.modified ? std::vector{Answer::Keep, Answer::Discard} : std::vector{Answer::None};
    if (!button && IsPreviewed(id))
        return {Answer::Ok, Answer::Cancel};
    return {Answer::None};
}

inline constexpr std::array kButtons{IDC_OPEN, IDC_SAVE, IDC_EXIT, IDC_HIST_PREV, IDC_HIST_NEXT};

// Every command and button the user can choose in `m`, with every way of answering it.
inline std::vector<Action> Actions(const Model& m) {
    std::vector<Action> actions;
    for (const int id : kAllCommands)
        if (Enabled(m, id))
            for (const Answer answer : AnswersOf(m, false, id))
                actions.push_back({false, id, answer});
    for (const int id : kButtons)
        if (ButtonEnabled(m, id))
            for (const Answer answer : AnswersOf(m, true, id))
                actions.push_back({true, id, answer});
    return actions;
}

struct ExpectedModal {
    std::string caption;
    std::string text_start; // for a box: how its text begins
    bool box = false;
};

struct Outcome {
    Model next;
    std::vector<ExpectedModal> modals;
    const char* history = nullptr; // the line logged, if any
    bool closes = false;
    bool writes = false;        // a file is saved
    bool changes_image = false; // a new current image, else m_image and m_display stay
};

// What `action` does in `m`, with its history line whether or not the history is on.
inline Outcome PredictWithLine(const Model& m, const Action& action) {
    Outcome out{m, {}, nullptr, false, false};
    Model& n = out.next;
    const int id = action.id;
    const Answer answer = action.answer;
    auto error = [&](const std::string& text_start) {
        out.modals.push_back({"Errors", text_start, true});
    };
    // A successful edit: the new image is shown (if `show`), the plots refreshed (if `refresh`).
    auto edited = [&](const char* line, bool show, bool refresh) {
        n.modified = true;
        if (show)
            n.blank_shown = false;
        if (refresh && n.histogram)
            n.plot_shown = 0;
        n.plots_fresh = refresh && n.histogram;
        out.history = line;
        out.changes_image = true;
    };

    if (action.button) {
        switch (id) {
        case IDC_HIST_PREV:
        case IDC_HIST_NEXT:
            n.hist_channel = std::clamp(m.hist_channel + (id == IDC_HIST_PREV ? -1 : 1), 0, 2);
            if (n.histogram)
                n.plot_shown = n.hist_channel;
            return out;
        default:
            break;
        }
    }
    const bool open = action.button ? id == IDC_OPEN : id == ID_FILE_OPEN;
    const bool save = action.button ? id == IDC_SAVE : id == ID_FILE_SAVE;
    const bool exit = action.button ? id == IDC_EXIT : id == ID_FILE_EXIT;
    if (open) {
        out.modals.push_back({"Load Image", {}, false});
        if (answer == Answer::BadFile) {
            error("Could not open");
        } else if (answer == Answer::File) {
            n.has_image = n.loaded = true;
            n.mode = Mode::Bgr;
            n.channels = 3;
            n.modified = false;
            n.blank_shown = false;
            if (n.histogram)
                n.plot_shown = 0;
            n.plots_fresh = n.histogram;
            out.history = action.button ? "Load Image" : "Open Image";
            out.changes_image = true;
        }
        return out;
    }
    if (save) {
        out.modals.push_back({"Save As", {}, false});
        if (answer != Answer::Cancel)
            out.modals.push_back({"Save Option", {}, false});
        if (answer == Answer::FileThenOk) {
            n.modified = false;
            out.writes = true;
        }
        return out;
    }
    if (exit) {
        if (m.modified)
            out.modals.push_back({"Tarvio", "The changes to", true});
        if (!m.modified || answer == Answer::Discard) {
            out.closes = true;
            out.next = Model{};
        }
        return out;
    }
    if (IsPreviewed(id)) {
        out.modals.push_back({"Image Preview", {}, false});
        if (answer != Answer::Ok)
            return out;
    }
    const bool one_channel = m.channels == 1;
    switch (id) {
    case ID_FILE_NEW:
        n.loaded = false;
        n.blank_shown = true;
        out.history = "New Image";
        break;
    case ID_MODE_GRAYSCALE:
        n.mode = Mode::Gray;
        n.channels = 1;
        edited("Graysacle Image", true, true);
        break;
    case ID_MODE_HSV:
    case ID_MODE_YCRCB:
        if (one_channel) {
            error(id == ID_MODE_HSV ? "HSV Color failed" : "YCrCb Color failed");
            break;
        }
        n.mode = id == ID_MODE_HSV ? Mode::Hsv : Mode::Ycrcb;
        edited(id == ID_MODE_HSV ? "HSV Image" : "YCrCb Image", true, true);
        break;
    case ID_MODE_RGB: {
        const bool converts = m.mode == Mode::Hsv || m.mode == Mode::Ycrcb;
        if (converts && one_channel) {
            error("RGB Color failed");
            break;
        }
        n.mode = Mode::Bgr;
        edited("RGB Image", converts, true);
        break;
    }
    case ID_ADJUST_INVERT:
        edited("Invert Image", true, true);
        break;
    case ID_ADJUST_EQUALIZE:
        edited("Histogram Equalization", true, true);
        break;
    case ID_ROTATE_180:
        edited("Rotate Image 180", true, false);
        break;
    case ID_ROTATE_90CW:
        edited("Rotate Image 90CW", true, false);
        break;
    case ID_ROTATE_90CCW:
        edited("Rotate Image 90 CCW", true, false);
        break;
    case ID_ADJUST_BRIGHTNESS:
        edited("Adjust Image Brightness", true, true);
        break;
    case ID_ADJUST_CONTRAST:
        edited("Adjust Image Contrast", true, true);
        break;
    case ID_ADJUST_THRESHOLD:
        n.channels = 1;
        edited("Image Threshold", true, true);
        break;
    case ID_ROTATE_ARBITRARY:
        edited("Image Rotation", true, false);
        break;
    case ID_IMAGE_SIZE:
        edited("Resize Image", true, false);
        break;
    case ID_FILTER_BLUR:
        edited("Blur Image", true, false);
        break;
    case ID_FILTER_NOISE:
        edited("Noise Image", true, false);
        break;
    case ID_FILTER_DISTORT:
        edited("Distort Image", true, false);
        break;
    case ID_FILTER_EDGE:
        n.channels = 1;
        edited("Image Edge Detection", true, false);
        break;
    case ID_VIEW_INFO:
        n.info = !m.info;
        break;
    case ID_VIEW_HISTOGRAM:
        n.histogram = !m.histogram;
        n.plot_shown = n.histogram ? 0 : -1;
        if (n.histogram)
            n.plots_fresh = true;
        break;
    case ID_VIEW_HISTORY:
        n.history = !m.history;
        break;
    case ID_HELP_HELP:
        out.modals.push_back({"HELP", "Tarvio edits", true});
        break;
    case ID_HELP_AUTHOR:
        out.modals.push_back({"Author", "Tarvio is written", true});
        break;
    default:
        break;
    }
    return out;
}

// What `action` does in `m`.
inline Outcome Predict(const Model& m, const Action& action) {
    Outcome out = PredictWithLine(m, action);
    if (!m.history)
        out.history = nullptr;
    return out;
}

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
    EXPECT_EQ(d.m_modified, m.modified);
    EXPECT_EQ(d.m_hist_channel, m.hist_channel);
    EXPECT_EQ(d.m_image.empty(), !m.has_image);
    if (m.has_image) {
        EXPECT_EQ(d.m_image.channels(), m.channels);
    }

    for (const int id : kAllCommands)
        EXPECT_EQ(d.GetMenu()->IsItemEnabled(id), Enabled(m, id)) << CommandName(false, id);
    for (const int id : kButtons)
        EXPECT_EQ(d.GetDlgItem(id)->isEnabled(), ButtonEnabled(m, id)) << CommandName(true, id);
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
    const cv::Mat& picture = m.blank_shown ? d.m_blank_image : d.m_display;
    EXPECT_EQ(Shown(kImageWindow), AsScreen(picture))
        << (m.blank_shown ? "the blank picture" : "the fitted image");
    const cv::Mat& plot = m.plot_shown < 0 ? d.m_blank_hist : d.m_hist_images.at(m.plot_shown);
    EXPECT_EQ(Shown(kHistogramWindow), AsScreen(plot)) << "plot " << m.plot_shown;
}

// Runs actions on a live editor as a user would and checks each against the model: the windows
// that appeared, the line logged, a file written, and then the whole editor.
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
    std::mt19937* random = nullptr; // random sliders and file types, for the soak

    // A new editor starts: nothing loaded, nothing logged, nothing in the information panel.
    void Restart() {
        model = Model{};
        m_history.clear();
        m_labels = std::vector<std::string>(5, "Not Available");
    }

    // Runs `a` on `d`; true if it closed the editor.
    bool Step(CTarvioDlg& d, const Action& a) {
        const Outcome out = Predict(model, a);
        driver.file.clear();
        if (a.answer == Answer::File)
            driver.file = photo;
        else if (a.answer == Answer::BadFile)
            driver.file = not_an_image;
        std::string saved;
        if (a.answer == Answer::FileThenCancel || a.answer == Answer::FileThenOk) {
            static const char* const kTypes[] = {".png", ".jpg", ".bmp"};
            const char* type = random ? kTypes[(*random)() % 3] : ".png";
            saved = pictures.Path("saved-" + std::to_string(++m_saves) + type);
            driver.file = saved;
        }
        driver.accept = a.answer == Answer::Ok || a.answer == Answer::FileThenOk;
        driver.discard = a.answer == Answer::Discard;
        driver.sliders = random;
        driver.Forget();
        const int lines_before = d.m_history_list.GetCount();
        const void* image_before = d.m_image.data;
        const void* display_before = d.m_display.data;
        m_messages.clear();

        if (a.button) {
            EXPECT_TRUE(d.GetDlgItem(a.id)->isEnabled());
            Click(d, a.id);
        } else {
            EXPECT_TRUE(d.GetMenu()->IsItemEnabled(a.id));
            Choose(d, a.id);
        }

        const bool closed = !d.GetSafeHwnd()->isVisible();
        EXPECT_EQ(closed, out.closes) << "closed";
        ExpectModals(driver.seen, out.modals);
        EXPECT_TRUE(m_messages.empty()) << "Qt said: " << m_messages.front();
        if (closed) {
            Restart();
            return true;
        }
        if (!saved.empty()) {
            ExpectSaved(d, saved, out.writes);
            std::filesystem::remove(saved);
        }
        if (!out.changes_image) {
            EXPECT_EQ(d.m_image.data, image_before) << "the image stays";
            EXPECT_EQ(d.m_display.data, display_before) << "the display stays";
        }
        ExpectLogged(d, lines_before, out.history);
        if (out.next.info && !model.info)
            m_labels = LabelsOf(d.m_image);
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
    std::vector<std::string> LabelsOf(const cv::Mat& image) const {
        const std::string name = std::filesystem::path(photo).filename().string();
        return {std::to_string(image.cols), std::to_string(image.rows),
                std::to_string(image.cols * image.rows), name.substr(name.size() - 3), photo};
    }

    static std::vector<std::string> Labels(const CTarvioDlg& d) {
        return {d.m_info_width.GetWindowText(), d.m_info_height.GetWindowText(),
                d.m_info_pixels.GetWindowText(), d.m_info_type.GetWindowText(),
                d.m_info_path.GetWindowText()};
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

    // Qt's warnings while a command runs; the offscreen platform's note on size hints aside.
    static void Collect(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.contains(QStringLiteral("propagateSizeHints")))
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

    std::vector<std::string> m_history;
    std::vector<std::string> m_labels = std::vector<std::string>(5, "Not Available");
    int m_saves = 0;
    static inline std::vector<std::string> m_messages;
    QtMessageHandler m_previous_handler = qInstallMessageHandler(Collect);
};

} // namespace editor_test::model
