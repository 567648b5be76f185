// Times the editor's own commands on the real main window (offscreen) on the 24-megapixel
// picture, with the histogram and history views on, each beside its baseline in the same run:
// Open beside cv::imread; every edit, display and histogram included, beside its ImgProcessor
// call; a preview's slider notification and its first preview; Save beside cv::imencode.
// Every figure is the median of several runs, taken in turns with its baseline.

#include "bench/BenchCommon.h"
#include "dialogs/ImgPreview.h"
#include "editor/TarvioDlg.h"
#include "imaging/ImageMemory.h"
#include "imaging/ToneMaps.h"
#include "platform/Application.h"
#include "platform/DisplayWindows.h"
#include "platform/Menu.h"
#include "platform/Testing.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using platform::testkit::OnNextModal;

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// When the image frame and the histogram last finished painting: a command's plots may follow
// its picture on a later turn of the event loop.
class PaintClock : public QObject {
public:
    Clock::time_point picture, plots;

    void Watch(QWidget* picture_widget, QWidget* plots_widget) {
        m_picture = picture_widget;
        picture_widget->installEventFilter(this);
        plots_widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_inside)
            return false;
        // Painted here, through the other filters, so the time is taken once it is done.
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        (watched == m_picture ? picture : plots) = Clock::now();
        return true;
    }

private:
    QObject* m_picture = nullptr;
    bool m_inside = false;
};

PaintClock g_paints;

// Lets the window paint what the command showed, and what it left to the next turns.
void Paint() {
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
}

double MsTo(Clock::time_point since, Clock::time_point until) {
    return std::chrono::duration<double, std::milli>(until - since).count();
}

struct Row {
    std::string what, baseline;
    double ours, base; // base < 0: no baseline, a goal in ms instead
    double goal;       // x baseline, or ms when there is no baseline
    // Across the rounds: the largest over the smallest of ours and of the baseline's figure. 0
    // when measured in one round only.
    double spread = 0, base_spread = 0;
};

// Rounds whose figures differ by more than this do not agree, and the row says so.
constexpr double kAgreement = 1.10;

// The same rows measured in several rounds made one: each figure the median of the rounds'.
std::vector<Row> Merged(const std::vector<std::vector<Row>>& rounds) {
    std::vector<Row> rows = rounds.front();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<double> ours, base;
        for (const std::vector<Row>& round : rounds)
            if (i < round.size()) {
                ours.push_back(round[i].ours);
                base.push_back(round[i].base);
            }
        const auto spread = [](const std::vector<double>& v) {
            const auto [low, high] = std::minmax_element(v.begin(), v.end());
            return *low > 0 ? *high / *low : 1.0;
        };
        rows[i].ours = Median(ours);
        rows[i].base = Median(base);
        rows[i].spread = rounds.size() < 2 ? 0 : spread(ours);
        rows[i].base_spread = rounds.size() < 2 || rows[i].base < 0 ? 0 : spread(base);
    }
    return rows;
}

// "yes" or "UNSTABLE", with how far apart the rounds were: ours, then the baseline's.
std::string Agreement(const Row& r) {
    if (r.spread == 0)
        return "-";
    const bool agree = r.spread <= kAgreement && r.base_spread <= kAgreement;
    char text[96];
    if (r.base_spread == 0)
        std::snprintf(text, sizeof text, "%s (%.0f %%)", agree ? "yes" : "UNSTABLE",
                      (r.spread - 1) * 100);
    else
        std::snprintf(text, sizeof text, "%s (%.0f %% / %.0f %%)", agree ? "yes" : "UNSTABLE",
                      (r.spread - 1) * 100, (r.base_spread - 1) * 100);
    return text;
}

void Print(const char* title, const std::vector<Row>& rows) {
    std::printf("### %s\n\n| command | ms | baseline | ms | x baseline | goal | met | rounds "
                "agree |\n|---|---:|---|---:|---:|---:|---|---|\n",
                title);
    for (const Row& r : rows) {
        const std::string agree = Agreement(r);
        if (r.base < 0) {
            std::printf("| %s | %.2f | %s | - | - | <= %.1f ms | %s | %s |\n", r.what.c_str(),
                        r.ours, r.baseline.c_str(), r.goal, r.ours <= r.goal ? "yes" : "NO",
                        agree.c_str());
        } else {
            const double ratio = r.ours / r.base;
            if (r.goal < 0)
                std::printf("| %s | %.1f | %s | %.1f | %.2f | - | - | %s |\n", r.what.c_str(),
                            r.ours, r.baseline.c_str(), r.base, ratio, agree.c_str());
            else
                std::printf("| %s | %.1f | %s | %.1f | %.2f | <= %.1fx | %s | %s |\n",
                            r.what.c_str(), r.ours, r.baseline.c_str(), r.base, ratio, r.goal,
                            ratio <= r.goal ? "yes" : "NO", agree.c_str());
        }
    }
    std::printf("\n");
}

void Choose(CTarvioDlg& dlg, int id) {
    dlg.GetMenu()->FindAction(id)->trigger();
}

void Click(QWidget* window, const char* text) {
    platform::testkit::ClickButton(window, text);
}

// The editor in a known state: the test picture in blue-green-red (or gray) mode.
void Reset(CTarvioDlg& dlg, const cv::Mat& image, bool gray) {
    dlg.m_image = image.clone();
    // Shown as a command shows it: the image frame lets go of the image it showed before, here
    // rather than inside the next timed command.
    dlg.ShowImage(dlg.m_image);
    dlg.m_mode_bgr = !gray;
    dlg.m_mode_gray = gray;
    dlg.m_mode_hsv = dlg.m_mode_ycrcb = false;
    dlg.RefreshMenu();
    // The plots of the image, as the command that made it left them.
    dlg.ShowHistogram(0);
    Paint();
}

using Op = std::function<void(ImgProcessor&, const cv::Mat&, cv::Mat&)>;

struct Direct {
    const char* name;
    int command;
    bool gray;
    Op op;
};

struct Preview {
    const char* name;
    int command;
    std::vector<int> positions; // of the enabled sliders, in order
    Op op;                      // with the parameters those positions give
    // A dialog without sliders (Curves): the keys that reach the settings, pressed on the
    // widget with the focus; its preview steps are then Up and Down there.
    std::vector<Qt::Key> keys = {};
};

// The library call alone, in the state the command meets it: its destination made by the
// editor's allocator and its pages already touched (by one call before the clock starts), so
// that neither the first touch of 72 MB nor what the kernel does to find huge pages for it,
// which came and went by tens of milliseconds from one run to the next, is in the figure.
double TimedCall(const Op& op, const cv::Mat& source) {
    UseImageAllocator(); // the editor's, as its window has already set it
    ImgProcessor processor;
    cv::Mat dst;
    op(processor, source, dst);
    const auto t = Clock::now();
    op(processor, source, dst);
    return Ms(t);
}

// The same call into a new destination, as the command computes into one: what the first touch
// of its pages adds, shown beside the command's row.
double TimedFreshCall(const Op& op, const cv::Mat& source) {
    ImgProcessor processor;
    cv::Mat dst;
    const auto t = Clock::now();
    op(processor, source, dst);
    const double ms = Ms(t);
    ReleaseLater(std::move(dst)); // unmapped off the clock, as the editor lets go of images
    return ms;
}

std::vector<Row> OpenAndDirectEdits(CTarvioDlg& dlg, const std::string& path, int runs) {
    std::vector<Row> rows;
    Clock::time_point start;
    auto answer = [&] {
        OnNextModal([&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setText(QString::fromStdString(path));
            start = Clock::now(); // from the answer on
            QTest::keyClick(edit, Qt::Key_Return);
        });
    };
    std::vector<double> open_ms, open_plots_ms, read_ms;
    // A round after the first finds the edits of the one before: nothing to ask about.
    dlg.m_edits.MarkClean();
    for (int i = 0; i < runs; ++i) {
        answer();
        Choose(dlg, ID_FILE_OPEN);
        Paint();
        open_ms.push_back(MsTo(start, g_paints.picture));
        open_plots_ms.push_back(MsTo(start, g_paints.plots));
        const auto t = Clock::now();
        const cv::Mat read = cv::imread(path, cv::IMREAD_COLOR);
        read_ms.push_back(Ms(t));
    }
    rows.push_back({"File > Open (dialog answer to the picture on screen)", "cv::imread",
                    Median(open_ms), Median(read_ms), 1.1});
    rows.push_back({"File > Open: its plots on screen", "cv::imread", Median(open_plots_ms),
                    Median(read_ms), -1});

    const cv::Mat colour = dlg.m_image.clone();
    cv::Mat gray;
    ImgProcessor().ConvertToGray(colour, gray);
    const Direct edits[] = {
        {"Grayscale", ID_MODE_GRAYSCALE, false,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.ConvertToGray(s, d); }},
        {"HSV Color", ID_MODE_HSV, false,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             p.ConvertColor(s, d, cv::COLOR_BGR2HSV);
         }},
        {"YCrCb Color", ID_MODE_YCRCB, false,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             p.ConvertColor(s, d, cv::COLOR_BGR2YCrCb);
         }},
        {"Invert", ID_ADJUST_INVERT, false,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.InvertImage(s, d); }},
        {"Equalize (gray)", ID_ADJUST_EQUALIZE, true,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.EqualizeImage(s, d); }},
        {"Rotate 180", ID_ROTATE_180, false,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.RotateImage(s, d, 180.0); }},
        {"Rotate 90 CW (the whole picture)", ID_ROTATE_90CW, false,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.TurnImage(s, d, true); }},
        {"Flip Horizontal", ID_IMAGE_FLIP_HORIZONTAL, false,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.FlipImage(s, d, true); }},
    };
    for (const Direct& e : edits) {
        std::vector<double> ours, alone, plots, fresh;
        const cv::Mat& source = e.gray ? gray : colour;
        for (int i = 0; i < runs; ++i) {
            Reset(dlg, source, e.gray);
            auto t = Clock::now();
            Choose(dlg, e.command);
            Paint();
            ours.push_back(MsTo(t, g_paints.picture));
            plots.push_back(g_paints.plots > t ? MsTo(t, g_paints.plots) : 0);
            alone.push_back(TimedCall(e.op, source));
            fresh.push_back(TimedFreshCall(e.op, source));
        }
        rows.push_back({e.name, "ImgProcessor call", Median(ours), Median(alone), 1.3});
        rows.push_back({std::string(e.name) + ": the call alone into a new destination",
                        "ImgProcessor call", Median(fresh), Median(alone), -1});
        if (Median(plots) > 0)
            rows.push_back({std::string(e.name) + ": its plots on screen", "ImgProcessor call",
                            Median(plots), Median(alone), -1});
    }
    return rows;
}

// Three tables: applying, one slider notification, and choosing to the first preview.
std::vector<std::vector<Row>> PreviewedEdits(CTarvioDlg& dlg, const cv::Mat& colour, int runs) {
    std::vector<Row> apply_rows, slider_rows, open_rows;
    const Preview previews[] = {
        {"Brightness +40",
         ID_ADJUST_BRIGHTNESS,
         {265},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.AdjustBrightness(s, d, 40); }},
        {"Contrast x1.3",
         ID_ADJUST_CONTRAST,
         {13},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.AdjustContrast(s, d, 1.3); }},
        {"Threshold 128",
         ID_ADJUST_THRESHOLD,
         {128},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.ThresholdImage(s, d, 128); }},
        {"Arbitrary 30 degrees",
         ID_ROTATE_ARBITRARY,
         {390},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.RotateImage(s, d, 30.0); }},
        {"Image Size 2000 x 1500",
         ID_IMAGE_SIZE,
         {2000, 1500},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             p.ResizeImage(s, d, cv::Size(2000, 1500));
         }},
        {"Blur 5",
         ID_FILTER_BLUR,
         {5},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.BlurImage(s, d, 5); }},
        {"Noise 5000",
         ID_FILTER_NOISE,
         {5000},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.AddNoise(s, d, 5000); }},
        {"Distort 0.1, 0.1, 0.1",
         ID_FILTER_DISTORT,
         {1, 1, 1},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             s.copyTo(d); // as the command gives the distortion pixels of its own
             p.DistortImage(s, d, 0.1, 0.1, 0.1);
         }},
        {"Straighten 10 degrees",
         ID_IMAGE_STRAIGHTEN,
         {550},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.StraightenImage(s, d, 10.0); }},
        {"Edge Detection 50 / 150",
         ID_FILTER_EDGE,
         {500, 1500},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.DetectEdges(s, d, 50.0, 150.0); }},
        {"Levels 20 / 2.0 / 230",
         ID_ADJUST_LEVELS,
         {20, 130, 230, 0, 255},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             LevelsSettings settings;
             settings.levels[0] = {20, 230, std::pow(10.0, 0.3), 0, 255};
             p.AdjustLevels(s, d, settings);
         }},
        {"Curves, black point up to 51",
         ID_ADJUST_CURVES,
         {},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             CurvesSettings settings;
             settings.curves[0] = {{0, 51}, {255, 255}};
             p.AdjustCurves(s, d, settings);
         },
         {Qt::Key_PageUp}},
        {"Hue / Saturation +30 / +20 / 0",
         ID_ADJUST_HUE_SATURATION,
         {210, 120, 100},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             p.AdjustHueSaturation(s, d, 30.0, 20, 0);
         }},
        {"White Balance 20 / -10",
         ID_ADJUST_WHITE_BALANCE,
         {200, -100},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             p.BalanceWhite(s, d, {20.0, -10.0});
         }},
        {"Sharpen 100 %, radius 2",
         ID_FILTER_SHARPEN,
         {100, 20, 0},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.SharpenImage(s, d, 100, 2.0, 0); }},
        {"Sharpen 100 %, radius 100",
         ID_FILTER_SHARPEN,
         {100, 1000, 0},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             p.SharpenImage(s, d, 100, 100.0, 0);
         }},
    };
    for (const Preview& e : previews) {
        std::vector<double> ours, alone, plots, first_preview, notification, fresh;
        for (int i = 0; i < runs; ++i) {
            Reset(dlg, colour, false);
            Clock::time_point start = Clock::now();
            OnNextModal([&](QWidget* w) {
                Paint();
                first_preview.push_back(Ms(start)); // shown, every slider drawn once, painted
                QList<QSlider*> sliders;
                for (QSlider* s : w->findChildren<QSlider*>())
                    if (s->isEnabled())
                        sliders.push_back(s);
                // The chosen settings, then at them one notification each way, as a drag
                // step does: a step's cost may hang on the settings (a blur's radius).
                for (qsizetype k = 0; k < sliders.size() && k < qsizetype(e.positions.size()); ++k)
                    sliders[k]->setSliderPosition(e.positions[k]);
                QWidget* focused = w->focusWidget();
                for (const Qt::Key key : e.keys)
                    QTest::keyClick(focused, key);
                Paint();
                for (QSlider* s : sliders) {
                    const int at = s->value();
                    for (const int to : {at == s->maximum() ? at - 1 : at + 1, at}) {
                        const auto t = Clock::now();
                        s->setSliderPosition(to);
                        Paint();
                        notification.push_back(Ms(t));
                    }
                }
                if (sliders.empty() && focused)
                    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
                        const auto t = Clock::now();
                        QTest::keyClick(focused, key);
                        Paint();
                        notification.push_back(Ms(t));
                    }
                start = Clock::now(); // from the click on OK
                Click(w, "OK");
            });
            Choose(dlg, e.command);
            Paint();
            ours.push_back(MsTo(start, g_paints.picture));
            plots.push_back(g_paints.plots > start ? MsTo(start, g_paints.plots) : 0);
            alone.push_back(TimedCall(e.op, colour));
            fresh.push_back(TimedFreshCall(e.op, colour));
        }
        apply_rows.push_back({e.name, "ImgProcessor call", Median(ours), Median(alone), 1.3});
        apply_rows.push_back({std::string(e.name) + ": the call alone into a new destination",
                              "ImgProcessor call", Median(fresh), Median(alone), -1});
        if (Median(plots) > 0)
            apply_rows.push_back({std::string(e.name) + ": its plots on screen",
                                  "ImgProcessor call", Median(plots), Median(alone), -1});
        slider_rows.push_back(
            {e.name, "(one notification, preview shown)", Median(notification), -1, 2.0});
        open_rows.push_back(
            {e.name, "(choosing to first preview)", Median(first_preview), -1, 1e9});
    }
    return {apply_rows, slider_rows, open_rows};
}

std::vector<Row> Saves(CTarvioDlg& dlg, const cv::Mat& colour, int runs) {
    std::vector<Row> rows;
    for (const char* extension : {".jpg", ".png"}) {
        const std::string target = bench::ScratchPath(std::string("editor-save") + extension);
        std::vector<double> ours, alone;
        std::size_t size = 0;
        for (int i = 0; i < runs; ++i) {
            Reset(dlg, colour, false);
            std::filesystem::remove(target);
            Clock::time_point start;
            OnNextModal([&](QWidget* w) {
                auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                edit->setText(QString::fromStdString(target));
                QTest::keyClick(edit, Qt::Key_Return);
            });
            OnNextModal([&](QWidget* w) {
                start = Clock::now(); // from the click on OK at the start value, 50
                Click(w, "OK");
            });
            Choose(dlg, ID_FILE_SAVE);
            ours.push_back(Ms(start));
            size = std::filesystem::file_size(target);
            std::vector<uchar> bytes;
            const std::vector<int> params{std::string(extension) == ".jpg"
                                              ? cv::IMWRITE_JPEG_QUALITY
                                              : cv::IMWRITE_PNG_COMPRESSION,
                                          50};
            const auto t = Clock::now();
            cv::imencode(extension, colour, bytes, params);
            alone.push_back(Ms(t));
        }
        rows.push_back({std::string("Save as ") + extension + " at 50 (" +
                            std::to_string(size / 1024) + " KiB)",
                        "cv::imencode", Median(ours), Median(alone), -1});
    }
    return rows;
}

// The image frame's view of the full image: a repaint at 100 %, a pan, and one zoom step from
// the menu with its repaint, each beside the 4 ms goal.
std::vector<Row> ZoomedView(CTarvioDlg& dlg, int runs) {
    auto* view = qobject_cast<QAbstractScrollArea*>(platform::GetWindowHandle(kImageWindow));
    QWidget* viewport = view->viewport();
    const int samples = std::max(runs, 20);
    auto time = [&](int start, const std::function<void()>& setup, int command) {
        std::vector<double> ms;
        for (int i = 0; i < samples; ++i) {
            Choose(dlg, start);
            if (setup)
                setup();
            viewport->repaint();
            const auto t = Clock::now();
            if (command)
                Choose(dlg, command);
            viewport->repaint();
            ms.push_back(Ms(t));
        }
        return Median(ms);
    };
    QScrollBar* bar = view->horizontalScrollBar();
    const auto pan = [&] {
        std::vector<double> ms;
        for (int i = 0; i < samples; ++i) {
            Choose(dlg, ID_VIEW_ACTUAL_PIXELS);
            viewport->repaint();
            const auto t = Clock::now();
            bar->setValue(bar->value() + 40);
            viewport->repaint();
            ms.push_back(Ms(t));
        }
        return Median(ms);
    };
    std::vector<Row> rows{
        {"repaint at 100 %", "-", time(ID_VIEW_ACTUAL_PIXELS, nullptr, 0), -1, 4},
        {"pan by 40 pixels at 100 %", "-", pan(), -1, 4},
        {"Zoom In, 100 % to 200 %", "-", time(ID_VIEW_ACTUAL_PIXELS, nullptr, ID_VIEW_ZOOM_IN), -1,
         4},
        {"Zoom Out, 100 % to 66.7 %", "-", time(ID_VIEW_ACTUAL_PIXELS, nullptr, ID_VIEW_ZOOM_OUT),
         -1, 4},
        {"Zoom In, fit to the first step", "-", time(ID_VIEW_FIT_WINDOW, nullptr, ID_VIEW_ZOOM_IN),
         -1, 4},
        {"repaint at that first step", "-",
         time(
             ID_VIEW_FIT_WINDOW, [&] { Choose(dlg, ID_VIEW_ZOOM_IN); }, 0),
         -1, 4},
        {"Zoom In, 1600 % (nothing to do)", "-",
         time(
             ID_VIEW_ACTUAL_PIXELS,
             [&] {
                 for (int i = 0; i < 6; ++i)
                     Choose(dlg, ID_VIEW_ZOOM_IN);
             },
             ID_VIEW_ZOOM_IN),
         -1, 4},
        {"Fit in Window from 100 %", "-", time(ID_VIEW_ACTUAL_PIXELS, nullptr, ID_VIEW_FIT_WINDOW),
         -1, 4},
    };
    Choose(dlg, ID_VIEW_FIT_WINDOW);
    return rows;
}

// Undo and Redo beside what showing their image costs: the fitted display painted and, for a
// command that refreshes them, the three plots painted after it. A step keeps its image, so nothing
// is computed again; Invert, which keeps none, is run again.
std::vector<Row> UndoRedo(CTarvioDlg& dlg, const cv::Mat& colour, int runs) {
    struct Case {
        const char* name;
        int command;
        bool histogram;             // the command refreshes the plots
        bool repaint;               // the command repaints the whole window
        bool inverse;               // its own inverse, run again instead of kept
        std::vector<int> positions; // of the preview's sliders; empty: no preview
    };
    const Case cases[] = {
        {"Rotate 180", ID_ROTATE_180, false, false, false, {}},
        {"Invert", ID_ADJUST_INVERT, true, false, true, {}},
        {"Brightness +40", ID_ADJUST_BRIGHTNESS, true, false, false, {265}},
        {"Image Size 2000 x 1500", ID_IMAGE_SIZE, false, true, false, {2000, 1500}},
    };
    std::vector<Row> rows;
    for (const Case& c : cases) {
        Reset(dlg, colour, false);
        if (!c.positions.empty())
            OnNextModal([&](QWidget* w) {
                QList<QSlider*> sliders;
                for (QSlider* s : w->findChildren<QSlider*>())
                    if (s->isEnabled())
                        sliders.push_back(s);
                for (qsizetype k = 0; k < sliders.size() && k < qsizetype(c.positions.size()); ++k)
                    sliders[k]->setSliderPosition(c.positions[k]);
                Click(w, "OK");
            });
        Choose(dlg, c.command);
        Paint();
        const cv::Mat after = dlg.m_image;
        // Each time: to the picture on screen and, for a command that refreshes them, to the
        // plots on screen, which follow the picture.
        struct Times {
            std::vector<double> picture, plots;
            void Add(Clock::time_point t) {
                picture.push_back(MsTo(t, g_paints.picture));
                plots.push_back(g_paints.plots > t ? MsTo(t, g_paints.plots) : 0);
            }
        } undo, redo, show_before, show_after;
        // From the picture the command starts from, as the window shows it then.
        auto show = [&](const cv::Mat& from, const cv::Mat& image, Times& times) {
            dlg.ShowImage(from);
            Paint();
            const auto t = Clock::now();
            if (c.inverse) {
                cv::Mat again;
                ImgProcessor().InvertImage(image, again);
            }
            dlg.ShowImage(image);
            if (c.repaint)
                dlg.Invalidate(true);
            Paint();
            if (c.histogram) {
                dlg.m_counted.release(); // counted, as a new image is
                dlg.ShowHistogram(0);
            }
            Paint();
            times.Add(t);
        };
        for (int i = 0; i < runs; ++i) {
            auto t = Clock::now();
            Choose(dlg, ID_EDIT_UNDO);
            Paint();
            undo.Add(t);
            const cv::Mat before = dlg.m_image;
            show(after, before, show_before);
            t = Clock::now();
            Choose(dlg, ID_EDIT_REDO);
            Paint();
            redo.Add(t);
            show(before, after, show_after);
        }
        std::string shown = c.inverse ? "InvertImage, then showing it" : "showing it";
        if (c.repaint)
            shown += ", window repainted";
        for (const auto& [what, ours, base] :
             {std::tuple("Undo ", &undo, &show_before), std::tuple("Redo ", &redo, &show_after)}) {
            rows.push_back({what + std::string(c.name), shown, Median(ours->picture),
                            Median(base->picture), 1.1});
            if (c.histogram)
                rows.push_back({what + std::string(c.name) + ": its plots on screen",
                                shown + ", then its histogram", Median(ours->plots),
                                Median(base->plots), 1.1});
        }
    }
    return rows;
}

// A direct edit with its step recorded beside the same edit once the steps are dropped before
// each run, so that the list holds nothing: what keeping a step adds to the command.
std::vector<Row> EditsWithSteps(CTarvioDlg& dlg, const cv::Mat& colour, int runs) {
    std::vector<Row> rows;
    for (const auto& [name, command] :
         {std::pair("Rotate 180", ID_ROTATE_180), std::pair("Invert", ID_ADJUST_INVERT)}) {
        std::vector<double> with, without;
        for (int i = 0; i < runs; ++i) {
            for (const bool keep : {true, false}) {
                Reset(dlg, colour, false);
                if (!keep)
                    dlg.m_edits.DropAll();
                const auto t = Clock::now();
                Choose(dlg, command);
                Paint();
                (keep ? with : without).push_back(Ms(t));
            }
        }
        rows.push_back({std::string(name) + ", steps kept up to the cap",
                        "the same, list emptied first", Median(with), Median(without), 1.05});
    }
    return rows;
}

// Crop beside cloning the kept region and showing it; Copy and Paste of the whole picture with
// the longest the window went without handling its events meanwhile.
std::vector<Row> CropCopyPaste(CTarvioDlg& dlg, const cv::Mat& colour, int runs) {
    const cv::Rect kept(colour.cols / 8, colour.rows / 8, colour.cols * 3 / 4, colour.rows * 3 / 4);
    std::vector<double> crop, alone, copy, copy_pause, paste, paste_pause;
    auto timed = [&](int command, std::vector<double>& total, std::vector<double>& pause) {
        auto last = Clock::now();
        double longest = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, Ms(last));
            last = Clock::now();
        });
        tick.start();
        const auto t = Clock::now();
        Choose(dlg, command);
        Paint();
        total.push_back(Ms(t));
        pause.push_back(std::max(longest, Ms(last)));
    };
    for (int i = 0; i < runs; ++i) {
        Reset(dlg, colour, false);
        dlg.SetSelection(kept);
        auto t = Clock::now();
        Choose(dlg, ID_IMAGE_CROP);
        Paint();
        crop.push_back(Ms(t));
        t = Clock::now();
        dlg.ShowImage(colour(kept).clone());
        dlg.Invalidate(true);
        Paint();
        alone.push_back(Ms(t));

        Reset(dlg, colour, false);
        timed(ID_EDIT_COPY, copy, copy_pause);
        timed(ID_EDIT_PASTE, paste, paste_pause);
    }
    return {
        {"Crop to Selection, the middle 3/4 each way", "clone of the region, showing it",
         Median(crop), Median(alone), 1.2},
        {"Copy, the whole picture", "", Median(copy), -1, 3000},
        {"Copy: the longest pause of the window", "", Median(copy_pause), -1, 1000},
        {"Paste of that copy", "", Median(paste), -1, 3000},
        {"Paste: the longest pause of the window", "", Median(paste_pause), -1, 1000},
    };
}

} // namespace

// Next Picture on the 24-megapixel JPEG: read ahead, beside showing a picture already decoded;
// and not read ahead, beside File > Open of the same file.
std::vector<Row> NextPicture(CTarvioDlg& dlg, const std::string& path, int runs) {
    namespace fs = std::filesystem;
    const fs::path folder = bench::ScratchPath("next");
    fs::create_directories(folder);
    const std::string first = (folder / "1.jpg").string();
    const std::string second = (folder / "2.jpg").string();
    fs::copy_file(path, first, fs::copy_options::overwrite_existing);
    fs::copy_file(path, second, fs::copy_options::overwrite_existing);
    const cv::Mat decoded = cv::imread(second, cv::IMREAD_COLOR);
    // After the first picture, the second is read ahead; after the second, nothing.
    const auto wait_ready = [&] {
        while (!dlg.m_read_ahead.Ready()) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    std::vector<double> ahead_ms, shown_ms, cold_ms, open_ms;
    Clock::time_point start;
    for (int i = 0; i < runs; ++i) {
        dlg.OpenFile(first);
        Paint();
        wait_ready();
        start = Clock::now();
        Choose(dlg, ID_FILE_NEXT_PICTURE);
        Paint();
        ahead_ms.push_back(MsTo(start, g_paints.picture));

        start = Clock::now();
        dlg.ShowImage(decoded);
        Paint();
        shown_ms.push_back(MsTo(start, g_paints.picture));

        dlg.OpenFile(first);
        Paint();
        wait_ready();
        dlg.m_read_ahead.Drop();
        start = Clock::now();
        Choose(dlg, ID_FILE_NEXT_PICTURE);
        Paint();
        cold_ms.push_back(MsTo(start, g_paints.picture));

        OnNextModal([&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setText(QString::fromStdString(second));
            start = Clock::now();
            QTest::keyClick(edit, Qt::Key_Return);
        });
        Choose(dlg, ID_FILE_OPEN);
        Paint();
        open_ms.push_back(MsTo(start, g_paints.picture));
    }
    fs::remove_all(folder);
    return {{"File > Next Picture, read ahead (key to the picture on screen)", "showing it decoded",
             Median(ahead_ms), Median(shown_ms), 1.1},
            {"File > Next Picture, not read ahead", "File > Open", Median(cold_ms), Median(open_ms),
             1.1}};
}

int main(int argc, char** argv) {
    int threads = 0; // all
    int runs = 5;
    int rounds = 3;   // each table measured this many times over, its rows checked to agree
    std::string only; // the tables whose titles start so, e.g. --only=Open
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--threads=", 0) == 0 && arg != "--threads=all")
            threads = std::atoi(arg.c_str() + 10);
        if (arg.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::atoi(arg.c_str() + 7));
        if (arg.rfind("--only=", 0) == 0)
            only = arg.substr(7);
        if (arg.rfind("--rounds=", 0) == 0)
            rounds = std::max(1, std::atoi(arg.c_str() + 9));
    }
    const auto wanted = [&only](const char* title) {
        return only.empty() || std::string(title).rfind(only, 0) == 0;
    };
    if (threads > 0)
        cv::setNumThreads(threads);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::SetUpApplication(); // as the editor runs

    const cv::Mat& picture = bench::TestImage();
    const std::string path = bench::ScratchPath("editor-open.jpg");
    cv::imwrite(path, picture, {cv::IMWRITE_JPEG_QUALITY, 90});
    std::printf("## Tarvio editor benchmark\n\n- Threads: %d\n- Image: %s, opened from JPEG "
                "quality 90 on tmpfs\n- Histogram and history views on; %d rounds of %d runs "
                "each, the median of each round, then of the rounds; rounds that differ by more "
                "than %.0f %% make the row unstable\n\n",
                cv::getNumThreads(), bench::TestImageDescription().c_str(), rounds, runs,
                (kAgreement - 1) * 100);

    CTarvioDlg dlg;
    platform::testkit::DriveModal(dlg, [&] {
        OnNextModal([&](QWidget* w) {
            w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QString::fromStdString(path));
            QTest::keyClick(w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                            Qt::Key_Return);
        });
        Choose(dlg, ID_FILE_OPEN);
        Choose(dlg, ID_VIEW_HISTOGRAM);
        Choose(dlg, ID_VIEW_HISTORY);
        const auto viewport = [](const char* window) {
            return qobject_cast<QAbstractScrollArea*>(platform::GetWindowHandle(window))
                ->viewport();
        };
        g_paints.Watch(viewport(kImageWindow), viewport(kHistogramWindow));
        const auto table = [&](const char* title, const std::function<std::vector<Row>()>& rows) {
            if (!wanted(title))
                return;
            std::vector<std::vector<Row>> measured;
            for (int r = 0; r < rounds; ++r)
                measured.push_back(rows());
            Print(title, Merged(measured));
        };
        table("The image frame's view, in the 903 x 483 frame",
              [&] { return ZoomedView(dlg, runs); });
        // The opened picture, before the direct edits leave their last result in the editor.
        const cv::Mat colour = dlg.m_image.clone();
        table("Open and the direct edits", [&] { return OpenAndDirectEdits(dlg, path, runs); });
        if (wanted("Previewed")) {
            std::vector<std::vector<Row>> apply, slider, open;
            for (int r = 0; r < rounds; ++r) {
                std::vector<std::vector<Row>> tables = PreviewedEdits(dlg, colour, runs);
                apply.push_back(tables[0]);
                slider.push_back(tables[1]);
                open.push_back(tables[2]);
            }
            Print("Previewed commands: applying to the full image, from OK to the picture on "
                  "screen",
                  Merged(apply));
            Print("Previewed commands: one slider notification on the reduced copy, paint "
                  "included",
                  Merged(slider));
            std::printf("### Previewed commands: from choosing the command to its first preview\n\n"
                        "| command | ms | rounds agree |\n|---|---:|---|\n");
            for (const Row& r : Merged(open))
                std::printf("| %s | %.1f | %s |\n", r.what.c_str(), r.ours, Agreement(r).c_str());
            std::printf("\n");
        }
        table("Save, from OK in the options dialog to the file on disk",
              [&] { return Saves(dlg, colour, runs); });
        table("Undo and Redo, from the command to the picture on screen",
              [&] { return UndoRedo(dlg, colour, runs); });
        table("Direct edits with the steps of Undo",
              [&] { return EditsWithSteps(dlg, colour, runs); });
        table("Crop, Copy and Paste", [&] { return CropCopyPaste(dlg, colour, runs); });
        table("Next Picture in the folder", [&] { return NextPicture(dlg, path, runs); });
        dlg.m_edits.MarkClean(); // nothing to ask about when the run ends
    });
    for (const char* name : {"editor-open.jpg", "editor-save.jpg", "editor-save.png"})
        std::filesystem::remove(bench::ScratchPath(name));
    std::printf(
        "ms: wall time. A command's time includes the display copy, the three histogram "
        "plots where it refreshes them, the history line and the paint of the window. "
        "The ImgProcessor baseline writes into a destination of the editor's allocator whose pages "
        "one call before the clock has touched.\n");
    return 0;
}
