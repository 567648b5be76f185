// Times the editor's own commands on the real main window (offscreen): Open from the file
// dialog's answer to the picture on screen with the histogram view on, beside cv::imread of the
// same file; and each direct edit, display and histogram included, beside its ImgProcessor call.
// Every figure is the median of several runs, taken in turns with its baseline.

#include "bench/BenchCommon.h"
#include "editor/TarvioDlg.h"
#include "platform/Menu.h"
#include "platform/Testing.h"
#include "res/resource.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Lets the window paint what the command showed.
void Paint() {
    QApplication::processEvents();
}

struct Row {
    std::string what, baseline;
    double ours, base;
};

void Print(const std::vector<Row>& rows) {
    std::printf("| command | ms | baseline | ms | x baseline |\n|---|---:|---|---:|---:|\n");
    for (const Row& r : rows)
        std::printf("| %s | %.1f | %s | %.1f | %.2f |\n", r.what.c_str(), r.ours,
                    r.baseline.c_str(), r.base, r.ours / r.base);
}

struct Edit {
    const char* name;
    int command;
    bool gray; // starts from the gray image
    std::function<void(ImgProcessor&, const cv::Mat&, cv::Mat&)> op;
};

} // namespace

int main(int argc, char** argv) {
    int threads = 0; // all
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--threads=", 0) == 0 && arg != "--threads=all")
            threads = std::atoi(arg.c_str() + 10);
        if (arg.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::atoi(arg.c_str() + 7));
    }
    if (threads > 0)
        cv::setNumThreads(threads);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const cv::Mat& picture = bench::TestImage();
    const std::string path = bench::ScratchPath("editor-open.jpg");
    cv::imwrite(path, picture, {cv::IMWRITE_JPEG_QUALITY, 90});
    std::printf("## Tarvio editor benchmark\n\n- Threads: %d\n- Image: %s, saved as JPEG "
                "quality 90 on tmpfs\n- Histogram view on, history view on; %d runs each, "
                "medians\n\n",
                cv::getNumThreads(), bench::TestImageDescription().c_str(), runs);

    std::vector<Row> rows;
    CTarvioDlg dlg;
    platform::testkit::DriveModal(dlg, [&] {
        auto choose = [&](int id) { dlg.GetMenu()->FindAction(id)->trigger(); };
        Clock::time_point start;
        auto answer = [&] {
            platform::testkit::OnNextModal([&](QWidget* w) {
                auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                edit->setText(QString::fromStdString(path));
                start = Clock::now(); // from the answer on
                QTest::keyClick(edit, Qt::Key_Return);
            });
        };
        answer();
        choose(ID_FILE_OPEN);
        choose(ID_VIEW_HISTOGRAM);
        choose(ID_VIEW_HISTORY);

        std::vector<double> open_ms, read_ms;
        for (int i = 0; i < runs; ++i) {
            answer();
            choose(ID_FILE_OPEN);
            Paint();
            open_ms.push_back(Ms(start));
            const auto t = Clock::now();
            const cv::Mat read = cv::imread(path, cv::IMREAD_COLOR);
            read_ms.push_back(Ms(t));
        }
        rows.push_back({"File > Open (dialog answer to picture and histogram on screen)",
                        "cv::imread", Median(open_ms), Median(read_ms)});

        const cv::Mat colour = dlg.m_image.clone();
        cv::Mat gray;
        ImgProcessor().ConvertToGray(colour, gray);
        const Edit edits[] = {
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
            {"Rotate 90 CW", ID_ROTATE_90CW, false,
             [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.RotateImage(s, d, -90.0); }},
        };
        for (const Edit& e : edits) {
            std::vector<double> ours, fresh, in_place;
            for (int i = 0; i < runs; ++i) {
                const cv::Mat& source = e.gray ? gray : colour;
                dlg.m_image = source.clone();
                dlg.m_mode_bgr = !e.gray;
                dlg.m_mode_gray = e.gray;
                dlg.m_mode_hsv = dlg.m_mode_ycrcb = false;
                dlg.RefreshMenu();
                auto t = Clock::now();
                choose(e.command);
                Paint();
                ours.push_back(Ms(t));

                ImgProcessor processor;
                cv::Mat dst;
                t = Clock::now();
                e.op(processor, source, dst);
                fresh.push_back(Ms(t));
                cv::Mat same = source.clone();
                t = Clock::now();
                e.op(processor, same, same);
                in_place.push_back(Ms(t));
            }
            rows.push_back({e.name, "ImgProcessor, new destination", Median(ours), Median(fresh)});
            rows.push_back({e.name, "ImgProcessor, in place", Median(ours), Median(in_place)});
        }
    });
    Print(rows);
    std::printf("\nms: wall time. The editor's command includes the display copy, the three "
                "histogram plots (where the command refreshes them), the history line and the "
                "paint of the window.\n");
    return 0;
}
