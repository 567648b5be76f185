// The whole program as a user meets it: the build installed into a fresh prefix, the installed
// binary started on its own X server under a real window manager, driven only by key presses
// and clicks, and judged only by the screen and the file it saves.

#include "XSession.h"
#include "imaging/ImgProcessor.h"
#include "tests/support/HandMadeFormats.h"
#include "tests/support/Sanitizers.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

using namespace xtest;
namespace fs = std::filesystem;

const std::string kOutDir = TARVIO_E2E_OUT_DIR;

cv::Rect Inset(const cv::Rect& r, int by) {
    return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

cv::Mat Mask(const cv::Mat& shot, const cv::Scalar& colour) {
    cv::Mat mask;
    cv::inRange(shot, colour, colour, mask);
    return mask;
}

// The lowest row of `area` with a pixel that is not white, or -1.
int LowestInk(const cv::Mat& shot, const cv::Rect& area) {
    const cv::Mat white = Mask(shot(area), cv::Scalar::all(255));
    for (int y = area.height - 1; y >= 0; --y)
        if (cv::countNonZero(white.row(y)) < area.width)
            return y;
    return -1;
}

// 600 x 400, so the editor shows it unscaled: gradients, shapes in strong colours and a word,
// so that no operation can go unnoticed and the histogram has something to plot.
cv::Mat MakePicture() {
    cv::Mat image(400, 600, CV_8UC3);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(40 + 160 * x / 599, 30 + 180 * y / 399, 200 - 120 * x / 599);
    cv::circle(image, {170, 190}, 95, cv::Scalar(30, 200, 250), cv::FILLED, cv::LINE_AA);
    cv::rectangle(image, cv::Rect(330, 60, 220, 120), cv::Scalar(200, 60, 40), cv::FILLED);
    const std::vector<std::vector<cv::Point>> peak{{{300, 380}, {420, 210}, {560, 380}}};
    cv::fillPoly(image, peak, cv::Scalar(60, 170, 40), cv::LINE_AA);
    cv::putText(image, "Tarvio", {40, 360}, cv::FONT_HERSHEY_DUPLEX, 2.0, cv::Scalar(250, 250, 250),
                3, cv::LINE_AA);
    return image;
}

class E2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        // Logs are appended to, and screenshots of an earlier run would mislead.
        for (const fs::directory_entry& entry : fs::directory_iterator(kOutDir)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".log" || name.starts_with("step-"))
                fs::remove(entry.path());
        }
        for (const char* sub : {"config", "cache", "data", "runtime"})
            fs::create_directories(m_dir.path() / sub);
        chmod((m_dir.path() / "runtime").c_str(), 0700);
        // A fresh user on the display: settings, caches and runtime files in the test's folder.
        const fs::path home = m_dir.path();
        m_desktop.emplace(
            kOutDir + "/",
            std::vector<std::string>{"XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "XDG_CACHE_HOME=" + (home / "cache").string(),
                                     "XDG_DATA_HOME=" + (home / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (home / "runtime").string()},
            TARVIO_OPENBOX_RC);
        ASSERT_TRUE(m_desktop->ready())
            << "no X server with a window manager; see the logs in " << kOutDir;
    }
    void TearDown() override {
        if (Running())
            Stop(m_app);
        m_desktop.reset();
    }

    // The mapped window of this title (other than `except`), once there is one.
    std::optional<xcb_window_t> WaitForWindow(const std::string& title,
                                              xcb_window_t except = XCB_WINDOW_NONE) {
        const auto end = Clock::now() + 30s;
        while (Running() && Clock::now() < end) {
            if (const std::optional<xcb_window_t> window = m_desktop->Find(title, except))
                return window;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // The main window, also once its title names the picture it shows.
    std::optional<xcb_window_t> WaitForMain() {
        const auto end = Clock::now() + 30s;
        while (Running() && Clock::now() < end) {
            if (const std::optional<xcb_window_t> window = m_desktop->FindApp("Tarvio"))
                return window;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // True once no mapped window has this title.
    bool WaitUntilGone(const std::string& title) {
        const auto end = Clock::now() + 30s;
        while (Clock::now() < end) {
            if (!m_desktop->Find(title))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Asks the window manager to focus the window and waits until it has.
    bool Activate(xcb_window_t window) {
        return m_desktop->Xdotool({"windowactivate", "--sync", std::to_string(window)});
    }

    bool Keys(const std::vector<std::string>& keys) { return m_desktop->Keys(keys); }
    bool Type(const std::string& text) { return m_desktop->Type(text); }
    bool Click(cv::Point at) { return m_desktop->Click(at); }

    bool Running() {
        if (m_app > 0 && !m_exit_code)
            m_exit_code = WaitFor(m_app, 0ms);
        return m_app > 0 && !m_exit_code;
    }

    // Grabs the screen until `done` holds, the time is up or Tarvio ends; the last grab.
    cv::Mat GrabUntil(const std::function<bool(const cv::Mat&)>& done) {
        const auto end = Clock::now() + 30s;
        cv::Mat shot = m_desktop->Grab();
        while (!done(shot) && Running() && Clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            shot = m_desktop->Grab();
        }
        return shot;
    }

    // Saves a screenshot of this step into the build folder; its path.
    std::string Shot(const cv::Mat& shot, const std::string& name) {
        const std::string path =
            kOutDir + "/step-" + std::to_string(++m_step) + "-" + name + ".png";
        cv::imwrite(path, shot);
        return path;
    }

    // Waits until `window` has this title; the title it has then.
    std::string WaitForTitle(xcb_window_t window, const std::string& title) {
        const auto end = Clock::now() + 30s;
        std::string now = m_desktop->Utf8Title(window);
        while (now != title && Running() && Clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            now = m_desktop->Utf8Title(window);
        }
        return now;
    }

    // Installs the build into a fresh prefix; the installed binary.
    fs::path Install() {
        const fs::path prefix = m_dir.path() / "prefix";
        const std::optional<int> install =
            RunProgram({TARVIO_CMAKE, "--install", TARVIO_BUILD_DIR, "--prefix", prefix}, {},
                       m_desktop->Log("install"), 120s);
        EXPECT_EQ(install, 0) << "cmake --install failed; see " << m_desktop->Log("install");
        return prefix / "bin" / "tarvio";
    }

    // Starts Tarvio as this desktop's user and waits for its main window, focused.
    std::optional<xcb_window_t> Start(const fs::path& binary) {
        m_exit_code.reset();
        m_app = m_desktop->Start({binary.string()}, {"QT_QPA_PLATFORM=xcb"}, "tarvio");
        const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
        if (main && !Activate(*main))
            return std::nullopt;
        return main;
    }

    // Waits for Tarvio to end; true if it did.
    bool WaitForExit() {
        const auto end = Clock::now() + 30s;
        while (Running() && Clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return !Running();
    }

    TempDir m_dir{"tarvio-e2e"};
    std::optional<XSession> m_desktop;
    pid_t m_app = -1;
    std::optional<int> m_exit_code;
    int m_step = 0;
};

} // namespace

TEST_F(E2E, InstalledEditorOpensEditsWithBothViewsSavesAPngAndQuits) {
    // Installed as a user would, into a prefix that nothing else has touched.
    const fs::path prefix = m_dir.path() / "prefix";
    const std::optional<int> install =
        RunProgram({TARVIO_CMAKE, "--install", TARVIO_BUILD_DIR, "--prefix", prefix}, {},
                   m_desktop->Log("install"), 120s);
    ASSERT_EQ(install, 0) << "cmake --install failed; see " << m_desktop->Log("install");
    const fs::path binary = prefix / "bin" / "tarvio";
    ASSERT_TRUE(fs::exists(binary));

    const fs::path input_path = m_dir.path() / "picture.bmp";
    const fs::path output_path = m_dir.path() / "edited.png";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(input.type(), CV_8UC3);

    // What the two edits must give, from the editor's own operations. Slider 1 runs 0..450 from
    // 225, and the brightness is its position less 225.
    constexpr int kSteps = 40;
    ImgProcessor processor;
    cv::Mat inverted, expected;
    processor.InvertImage(input, inverted);
    processor.AdjustBrightness(inverted, expected, kSteps);
    // The preview works on a copy reduced to 150 wide.
    cv::Mat expected_preview;
    cv::resize(inverted, expected_preview, cv::Size(150, 100), 0, 0, cv::INTER_LINEAR);
    processor.AdjustBrightness(expected_preview, expected_preview, kSteps);

    m_app = m_desktop->Start({binary.string()}, {"QT_QPA_PLATFORM=xcb"}, "tarvio");
    const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    const std::optional<cv::Rect> main_rect = m_desktop->Rect(*main);
    ASSERT_TRUE(main_rect.has_value());
    // The client area is 810 x 377 dialog units; the menu bar takes the rest of the height.
    const cv::Point client = main_rect->tl() + cv::Point(0, main_rect->height - Pixels(0, 377).y);
    const cv::Rect history_list =
        Inset(cv::Rect(client + Pixels(646, 271), cv::Size(Pixels(152, 85))), 3);

    // The blank picture marks the image frame's corner; the blank histogram its panel.
    std::optional<cv::Rect> frame, histogram;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        frame = FindSolid(s, {610, 400}, 150);
        histogram = FindSolid(s, {220, 180}, 200);
        return frame && histogram;
    });
    const std::string started = Shot(shot, "started");
    ASSERT_TRUE(frame && histogram) << "no blank picture and histogram; see " << started;
    ASSERT_TRUE(IsSolid(shot, history_list, cv::Scalar::all(255)))
        << "the history list is not where the layout puts it; see " << started;

    // Open through the file dialog.
    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
    ASSERT_TRUE(load.has_value()) << "Ctrl+O opened no Load Image dialog";
    ASSERT_TRUE(Activate(*load));
    ASSERT_TRUE(Type(input_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Load Image"));
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, input, frame->tl()); });
    const std::string opened = Shot(shot, "opened");
    ASSERT_TRUE(Shows(shot, input, frame->tl())) << "the picture is not shown; see " << opened;

    // View > Histogram and View > History. F10 opens File; Right opens Edit, the next Image
    // with Mode, its first item, selected, so the next Right opens Mode's submenu and the one
    // after moves on to Filter; the fifth reaches View, whose first item is Image Information.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Right", "Right", "Right", "Down", "Return"}));
    shot =
        GrabUntil([&](const cv::Mat& s) { return !IsSolid(s, *histogram, cv::Scalar::all(200)); });
    const std::string histogram_on = Shot(shot, "histogram-on");
    ASSERT_FALSE(IsSolid(shot, *histogram, cv::Scalar::all(200)))
        << "View > Histogram plotted nothing; see " << histogram_on;
    ASSERT_TRUE(
        Keys({"F10", "Right", "Right", "Right", "Right", "Right", "Down", "Down", "Return"}));

    // Image > Adjustments > Invert, applied at once and written into the history.
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Down", "Down", "Return"}));
    shot = GrabUntil([&](const cv::Mat& s) {
        return Shows(s, inverted, frame->tl()) && LowestInk(s, history_list) >= 0;
    });
    const std::string after_invert = Shot(shot, "inverted");
    ASSERT_TRUE(Shows(shot, inverted, frame->tl())) << "not inverted; see " << after_invert;
    const int first_line = LowestInk(shot, history_list);
    ASSERT_GE(first_line, 0) << "the history is still empty; see " << after_invert;
    EXPECT_FALSE(IsSolid(shot, *histogram, cv::Scalar::all(200)));

    // Image > Adjustments > Brightness through its preview, by keys, then a click on OK.
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Return"}));
    const std::optional<xcb_window_t> preview = WaitForWindow("Image Preview");
    ASSERT_TRUE(preview.has_value()) << "Brightness opened no Image Preview";
    ASSERT_TRUE(Activate(*preview));
    const std::optional<cv::Rect> preview_rect = m_desktop->Rect(*preview);
    ASSERT_TRUE(preview_rect.has_value());
    ASSERT_TRUE(Keys(std::vector<std::string>(kSteps, "Right")));
    shot = GrabUntil([&](const cv::Mat& s) {
        return FindPicture(s, expected_preview, *preview_rect).has_value();
    });
    const std::string previewed = Shot(shot, "preview");
    ASSERT_TRUE(FindPicture(shot, expected_preview, *preview_rect).has_value())
        << "the preview does not show the brightened copy; see " << previewed;
    ASSERT_TRUE(Click(preview_rect->tl() + Pixels(68, 170)));
    ASSERT_TRUE(WaitUntilGone("Image Preview"));
    shot = GrabUntil([&](const cv::Mat& s) {
        return Shows(s, expected, frame->tl()) && LowestInk(s, history_list) > first_line;
    });
    const std::string brightened = Shot(shot, "brightened");
    ASSERT_TRUE(Shows(shot, expected, frame->tl())) << "not brightened; see " << brightened;
    EXPECT_GT(LowestInk(shot, history_list), first_line)
        << "the history has no second line; see " << brightened;

    // Save as PNG: the file dialog, then Save Option at the quality it starts with.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+s"}));
    const std::optional<xcb_window_t> save = WaitForWindow("Save As");
    ASSERT_TRUE(save.has_value()) << "Ctrl+S opened no Save As dialog";
    ASSERT_TRUE(Activate(*save));
    ASSERT_TRUE(Type(output_path.string()));
    Shot(m_desktop->Grab(), "save-as");
    ASSERT_TRUE(Keys({"Return"}));
    const std::optional<xcb_window_t> options = WaitForWindow("Save Option");
    ASSERT_TRUE(options.has_value()) << "no Save Option dialog after Save As";
    ASSERT_TRUE(Activate(*options));
    Shot(m_desktop->Grab(), "save-option");
    // The slider has the focus; OK is next.
    ASSERT_TRUE(Keys({"Tab", "space"}));
    ASSERT_TRUE(WaitUntilGone("Save Option"));
    // The file is written after the dialog has closed, and renamed into place once whole.
    const auto save_end = Clock::now() + 30s;
    while (!fs::exists(output_path) && Running() && Clock::now() < save_end)
        std::this_thread::sleep_for(50ms);
    const std::string saved_shot = Shot(m_desktop->Grab(), "saved");

    // The file holds exactly the edited pixels.
    ASSERT_TRUE(fs::exists(output_path)) << "nothing was saved; see " << saved_shot;
    const cv::Mat saved = cv::imread(output_path.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(saved.type(), CV_8UC3);
    ASSERT_EQ(saved.size(), expected.size());
    EXPECT_EQ(cv::norm(saved, expected, cv::NORM_INF), 0.0) << "the saved pixels differ";

    // Saving over a named pipe is refused with one Errors box, and the pipe stays a pipe.
    const fs::path pipe_path = m_dir.path() / "pipe.png";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0644), 0);
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+s"}));
    const std::optional<xcb_window_t> save_again = WaitForWindow("Save As");
    ASSERT_TRUE(save_again.has_value()) << "Ctrl+S opened no Save As dialog";
    ASSERT_TRUE(Activate(*save_again));
    ASSERT_TRUE(Type(pipe_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    // Whether to replace it is asked under the dialog's own title.
    const std::optional<xcb_window_t> replace = WaitForWindow("Save As", *save_again);
    ASSERT_TRUE(replace.has_value())
        << "no question before replacing; see " << Shot(m_desktop->Grab(), "no-question");
    ASSERT_TRUE(Activate(*replace));
    ASSERT_TRUE(Keys({"y"}));
    const std::optional<xcb_window_t> options_again = WaitForWindow("Save Option");
    ASSERT_TRUE(options_again.has_value()) << "no Save Option dialog after the question";
    ASSERT_TRUE(Activate(*options_again));
    ASSERT_TRUE(Keys({"Tab", "space"}));
    const std::optional<xcb_window_t> errors = WaitForWindow("Errors");
    const std::string refused = Shot(m_desktop->Grab(), "pipe-refused");
    ASSERT_TRUE(errors.has_value()) << "no Errors box; see " << refused;
    ASSERT_TRUE(Activate(*errors));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Errors"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe_path))) << "the pipe was replaced";

    // Saved, so Ctrl+Q quits without a question.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+q"}));
    const auto quit_end = Clock::now() + 30s;
    while (Running() && Clock::now() < quit_end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(m_exit_code.has_value())
        << "Ctrl+Q did not end tarvio; see " << Shot(m_desktop->Grab(), "not-quit");
    EXPECT_EQ(*m_exit_code, 0);
}

namespace {

// A drawing of one megabyte, gzip-compressed, that inflates to a gigabyte of blanks in a comment.
void WriteDrawingBomb(const fs::path& path) {
    const std::string bomb = hand_made::DrawingBomb(
        "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><!--",
        "--><rect width='40' height='30' fill='#147'/></svg>");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bomb.data(), 1, bomb.size(), file);
    std::fclose(file);
}

// What the process holds in memory now, in megabytes.
long ResidentMegabytes(pid_t pid) {
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return -1;
    char line[256];
    long kilobytes = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1)
            break;
    std::fclose(status);
    return kilobytes < 0 ? -1 : kilobytes / 1024;
}

} // namespace

// Started on a compressed drawing that inflates to a gigabyte, under a 4 GB address-space limit:
// one "Errors" box that Enter closes, the memory given back, and the editor goes on to open a
// picture as if nothing had happened.
TEST_F(E2E, ADrawingThatInflatesToAGigabyteIsRefusedAndTheEditorStaysUsable) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "the address-space limit leaves AddressSanitizer no room for its shadow";
    const fs::path prefix = m_dir.path() / "prefix";
    ASSERT_EQ(RunProgram({TARVIO_CMAKE, "--install", TARVIO_BUILD_DIR, "--prefix", prefix}, {},
                         m_desktop->Log("install"), 120s),
              0)
        << "cmake --install failed; see " << m_desktop->Log("install");
    const fs::path bomb = m_dir.path() / "bomb.svgz";
    WriteDrawingBomb(bomb);
    ASSERT_LT(fs::file_size(bomb), std::uintmax_t(2) << 20);
    const fs::path picture_path = m_dir.path() / "picture.bmp";
    ASSERT_TRUE(cv::imwrite(picture_path.string(), MakePicture()));
    const cv::Mat picture = cv::imread(picture_path.string(), cv::IMREAD_COLOR);

    m_app = m_desktop->Start({"/bin/sh", "-c", "ulimit -v 4194304 && exec \"$0\" \"$1\"",
                              (prefix / "bin" / "tarvio").string(), bomb.string()},
                             {"QT_QPA_PLATFORM=xcb"}, "tarvio");
    const std::optional<xcb_window_t> box = WaitForWindow("Errors");
    ASSERT_TRUE(box.has_value()) << "no Errors box; see " << Shot(m_desktop->Grab(), "no-box");
    const std::string refused = Shot(m_desktop->Grab(), "bomb-refused");
    const long resident = ResidentMegabytes(m_app);
    EXPECT_GT(resident, 0);
    EXPECT_LT(resident, 512) << "the inflated drawing is still held";
    ASSERT_TRUE(Activate(*box));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Errors")) << "Enter did not close the box; see " << refused;

    const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
    ASSERT_TRUE(main.has_value());
    std::optional<cv::Rect> frame;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        frame = FindSolid(s, {610, 400}, 150);
        return frame.has_value();
    });
    ASSERT_TRUE(frame) << "the window shows no blank picture; see " << Shot(shot, "after-box");
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
    ASSERT_TRUE(load.has_value()) << "Ctrl+O opened no Load Image dialog";
    ASSERT_TRUE(Activate(*load));
    ASSERT_TRUE(Type(picture_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Load Image"));
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, picture, frame->tl()); });
    ASSERT_TRUE(Shows(shot, picture, frame->tl()))
        << "the picture is not shown; see " << Shot(shot, "not-opened");

    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+q"}));
    const auto quit_end = Clock::now() + 30s;
    while (Running() && Clock::now() < quit_end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(m_exit_code.has_value()) << "Ctrl+Q did not end tarvio";
    EXPECT_EQ(*m_exit_code, 0);
}

namespace {

// Runs exiftool on `path`: one "[Group] Tag: value" line per tag asked for, values as numbers.
std::string ExiftoolTags(const fs::path& path) {
    const std::string command = "exiftool -n -G -s -s -f -Make -Model -DateTimeOriginal "
                                "-EXIF:GPSLatitude -XMP:Title -IPTC:Keywords -EXIF:Orientation "
                                "-ExifImageWidth -ExifImageHeight -ProfileDescription '" +
                                path.string() + "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

} // namespace

TEST_F(E2E, ATaggedPhotoEditedAndSavedByKeysKeepsItsMetadata) {
    const fs::path input_path = m_dir.path() / "photo.jpg";
    const fs::path output_path = m_dir.path() / "edited.jpg";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    const std::string tag = "exiftool -q -overwrite_original -Make='Tarvio Test Camera' "
                            "-Model=TT-1 '-DateTimeOriginal=2024:05:06 07:08:09' "
                            "-GPSLatitude=48.5 -GPSLatitudeRef=N '-XMP:Title=Harbour at dawn' "
                            "-IPTC:Keywords=boats -Orientation#=6 "
                            "'-ICC_Profile<=/usr/share/color/icc/colord/AdobeRGB1998.icc' '" +
                            input_path.string() + "'";
    ASSERT_EQ(std::system(tag.c_str()), 0);
    const cv::Mat upright = cv::imread(input_path.string());

    m_app = m_desktop->Start({TARVIO_BUILD_DIR "/app/tarvio", input_path.string()},
                             {"QT_QPA_PLATFORM=xcb"}, "tarvio-metadata");
    const std::optional<xcb_window_t> main = WaitForMain();
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    // The file named at start is open once the window shows anything but the blank picture.
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) { return !FindSolid(s, {610, 400}, 150); });
    Shot(shot, "tagged-opened");

    // Image > Adjustments > Invert.
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Down", "Down", "Return"}));
    std::this_thread::sleep_for(300ms);

    // Save: the name and Return in the file dialog; in Save Option Tab from the slider to OK
    // and Return.
    ASSERT_TRUE(Keys({"ctrl+s"}));
    const std::optional<xcb_window_t> save = WaitForWindow("Save As");
    ASSERT_TRUE(save.has_value()) << "Ctrl+S opened no Save As dialog";
    ASSERT_TRUE(Activate(*save));
    ASSERT_TRUE(Type(output_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    const std::optional<xcb_window_t> options = WaitForWindow("Save Option");
    ASSERT_TRUE(options.has_value()) << "no Save Option dialog after Save As";
    ASSERT_TRUE(Activate(*options));
    ASSERT_TRUE(Keys({"Tab", "Return"}));
    ASSERT_TRUE(WaitUntilGone("Save Option"));
    const auto save_end = Clock::now() + 30s;
    while (!fs::exists(output_path) && Running() && Clock::now() < save_end)
        std::this_thread::sleep_for(50ms);
    const std::string saved_shot = Shot(m_desktop->Grab(), "tagged-saved");
    ASSERT_TRUE(fs::exists(output_path)) << "nothing was saved; see " << saved_shot;

    // The edit is in the pixels, up to what JPEG changes.
    const cv::Mat saved = cv::imread(output_path.string());
    ASSERT_EQ(saved.size(), upright.size());
    cv::Mat inverted;
    cv::bitwise_not(upright, inverted);
    EXPECT_LT(cv::norm(saved, inverted, cv::NORM_L1) / double(saved.total() * 3), 8.0)
        << "the saved picture is not the inverted one";

    const std::string tags = ExiftoolTags(output_path);
    for (const char* line :
         {"[EXIF] Make: Tarvio Test Camera", "[EXIF] Model: TT-1",
          "[EXIF] DateTimeOriginal: 2024:05:06 07:08:09", "[EXIF] GPSLatitude: 48.5",
          "[XMP] Title: Harbour at dawn", "[IPTC] Keywords: boats", "[EXIF] Orientation: 1",
          "[ICC_Profile] ProfileDescription: ", "Adobe RGB (1998)"})
        EXPECT_NE(tags.find(line), std::string::npos) << line << " not in:\n" << tags;
    const std::string size = "[EXIF] ExifImageWidth: " + std::to_string(upright.cols);
    EXPECT_NE(tags.find(size), std::string::npos) << size << " not in:\n" << tags;

    // Saved, so Ctrl+Q quits without a question.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+q"}));
    const auto quit_end = Clock::now() + 30s;
    while (Running() && Clock::now() < quit_end)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(m_exit_code.has_value());
}

// Where the main window's parts are on the screen.
struct MainWindow {
    xcb_window_t window;
    cv::Rect rect;
    cv::Point client; // the top left corner below the menu bar
    cv::Rect frame, histogram;

    cv::Point At(int x, int y) const { return client + Pixels(x, y); }
    // The middle of a control given in dialog units.
    cv::Point Middle(int x, int y, int cx, int cy) const { return At(x, y) + Pixels(cx, cy) / 2; }
};

TEST_F(E2E, MenuBarKeysHistogramButtonsAndAGrayPictureAsAPersonMeetsThem) {
    const fs::path binary = Install();
    ASSERT_TRUE(fs::exists(binary));
    const fs::path input_path = m_dir.path() / "picture.bmp";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);

    const std::optional<xcb_window_t> main = Start(binary);
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    MainWindow w{*main, *m_desktop->Rect(*main), {}, {}, {}};
    w.client = w.rect.tl() + cv::Point(0, w.rect.height - Pixels(0, 377).y);
    std::optional<cv::Rect> frame, histogram;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        frame = FindSolid(s, {610, 400}, 150);
        histogram = FindSolid(s, {220, 180}, 200);
        return frame && histogram;
    });
    ASSERT_TRUE(frame && histogram) << "no blank pictures; see " << Shot(shot, "started");
    w.frame = *frame;
    w.histogram = *histogram;

    // Alt pressed and released alone opens File below its title, as F10 does.
    const cv::Rect below_bar(w.rect.x, w.client.y, 300, 150);
    const cv::Mat bare = shot(below_bar).clone();
    ASSERT_TRUE(Keys({"alt"}));
    shot = GrabUntil([&](const cv::Mat& s) { return cv::norm(s(below_bar), bare) > 0; });
    ASSERT_GT(cv::norm(shot(below_bar), bare), 0)
        << "Alt opened no menu; see " << Shot(shot, "alt");
    ASSERT_TRUE(Keys({"Escape"}));
    shot = GrabUntil([&](const cv::Mat& s) { return cv::norm(s(below_bar), bare) == 0; });
    ASSERT_EQ(cv::norm(shot(below_bar), bare), 0)
        << "the menu stayed; see " << Shot(shot, "alt-escape");

    // The bar's own items run from the keyboard: File, Edit, Image, its Mode submenu, Filter,
    // View, then Help; Author is one further.
    struct BarItem {
        int rights;
        const char* caption;
    };
    for (const BarItem item : {BarItem{6, "HELP"}, BarItem{7, "Author"}}) {
        SCOPED_TRACE(item.caption);
        std::vector<std::string> keys{"F10"};
        keys.insert(keys.end(), item.rights, "Right");
        keys.push_back("Return");
        ASSERT_TRUE(Keys(keys));
        const std::optional<xcb_window_t> box = WaitForWindow(item.caption);
        ASSERT_TRUE(box.has_value()) << "no box; see " << Shot(m_desktop->Grab(), "no-box");
        EXPECT_FALSE(m_desktop->Find("Load Image")) << "Return pressed the Open button";
        ASSERT_TRUE(Activate(*box));
        ASSERT_TRUE(Keys({"Return"}));
        ASSERT_TRUE(WaitUntilGone(item.caption));
        ASSERT_TRUE(Activate(w.window));
    }

    // Open, then View > Histogram: plot 0 shows.
    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
    ASSERT_TRUE(load.has_value());
    ASSERT_TRUE(Activate(*load));
    ASSERT_TRUE(Type(input_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Load Image"));
    ASSERT_TRUE(Activate(w.window));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Right", "Right", "Right", "Down", "Return"}));
    ImgProcessor processor;
    std::vector<cv::Mat> plots{cv::Mat(180, 220, CV_8UC3, cv::Scalar::all(200)), {}, {}};
    processor.DrawHistogram(input, plots);
    auto shows_plot = [&](const cv::Mat& s, int i) { return Shows(s, plots[i], w.histogram.tl()); };
    shot = GrabUntil([&](const cv::Mat& s) { return shows_plot(s, 0); });
    ASSERT_TRUE(shows_plot(shot, 0)) << "no plot 0; see " << Shot(shot, "histogram");

    // The mouse on >> and << inside the Histogram group: plots 2, then 1.
    ASSERT_TRUE(Click(w.Middle(763, 238, 33, 14)));
    shot = GrabUntil([&](const cv::Mat& s) { return shows_plot(s, 2); });
    ASSERT_TRUE(shows_plot(shot, 2)) << ">> took no click; see " << Shot(shot, "next");
    ASSERT_TRUE(Click(w.Middle(728, 238, 33, 14)));
    shot = GrabUntil([&](const cv::Mat& s) { return shows_plot(s, 1); });
    ASSERT_TRUE(shows_plot(shot, 1)) << "<< took no click; see " << Shot(shot, "previous");

    // Filter > Edge Detection, accepted with Return, leaves a gray picture; HSV Color then
    // says in a box that it needs colour.
    ASSERT_TRUE(
        Keys({"F10", "Right", "Right", "Right", "Right", "Down", "Down", "Down", "Return"}));
    const std::optional<xcb_window_t> preview = WaitForWindow("Image Preview");
    ASSERT_TRUE(preview.has_value()) << "no Edge Detection preview";
    ASSERT_TRUE(Activate(*preview));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Image Preview"));
    cv::Mat edges;
    processor.DetectEdges(input, edges, 0.0, 0.0);
    cv::Mat edges_shown;
    cv::cvtColor(edges, edges_shown, cv::COLOR_GRAY2BGR);
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, edges_shown, w.frame.tl()); });
    ASSERT_TRUE(Shows(shot, edges_shown, w.frame.tl()))
        << "Return did not apply the edges; see " << Shot(shot, "edges");
    ASSERT_TRUE(Activate(w.window));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Right", "Down", "Return"}));
    const std::optional<xcb_window_t> errors = WaitForWindow("Errors");
    ASSERT_TRUE(errors.has_value())
        << "HSV Color gave no box; see " << Shot(m_desktop->Grab(), "hsv");
    Shot(m_desktop->Grab(), "hsv-refused");
    ASSERT_TRUE(Activate(*errors));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Errors"));
    shot = m_desktop->Grab();
    EXPECT_TRUE(Shows(shot, edges_shown, w.frame.tl())) << "the picture changed";
}

TEST_F(E2E, EnterAcceptsAndFilesGoWherePeopleExpectAcrossRuns) {
    const fs::path binary = Install();
    ASSERT_TRUE(fs::exists(binary));
    const fs::path pictures = m_dir.path() / "Pictures";
    fs::create_directories(pictures);
    const cv::Mat a = MakePicture();
    cv::Mat b;
    cv::flip(a, b, 1);
    ASSERT_TRUE(cv::imwrite((pictures / "a.bmp").string(), a));
    ASSERT_TRUE(cv::imwrite((pictures / "b.bmp").string(), b));

    std::optional<xcb_window_t> main = Start(binary);
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    std::optional<cv::Rect> frame;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        frame = FindSolid(s, {610, 400}, 150);
        return frame.has_value();
    });
    ASSERT_TRUE(frame.has_value()) << "no blank picture; see " << Shot(shot, "started");
    const cv::Point corner = frame->tl();

    auto open = [&](const std::string& typed) {
        ASSERT_TRUE(Keys({"ctrl+o"}));
        const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
        ASSERT_TRUE(load.has_value());
        ASSERT_TRUE(Activate(*load));
        ASSERT_TRUE(Type(typed));
        ASSERT_TRUE(Keys({"Return"}));
        ASSERT_TRUE(WaitUntilGone("Load Image"));
        ASSERT_TRUE(Activate(*main));
    };
    auto expect_shown = [&](const cv::Mat& picture, const std::string& name) {
        const cv::Mat s = GrabUntil([&](const cv::Mat& g) { return Shows(g, picture, corner); });
        EXPECT_TRUE(Shows(s, picture, corner)) << "not shown; see " << Shot(s, name);
    };
    open((pictures / "a.bmp").string());
    expect_shown(a, "opened-a");

    // Image > Image Rotation > Arbitrary, 30 steps right, confirmed with Return.
    ASSERT_TRUE(
        Keys({"F10", "Right", "Right", "Down", "Down", "Right", "Down", "Down", "Down", "Return"}));
    const std::optional<xcb_window_t> preview = WaitForWindow("Image Preview");
    ASSERT_TRUE(preview.has_value()) << "no rotation preview";
    ASSERT_TRUE(Activate(*preview));
    ASSERT_TRUE(Keys(std::vector<std::string>(30, "Right")));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Image Preview"));
    ImgProcessor processor;
    cv::Mat rotated;
    processor.RotateImage(a, rotated, 30.0);
    expect_shown(rotated, "rotated");

    // Save starts beside a.bmp with its name in the box: a bare name goes there too, and
    // Return in Save Option writes it.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+s"}));
    const std::optional<xcb_window_t> save = WaitForWindow("Save As");
    ASSERT_TRUE(save.has_value());
    ASSERT_TRUE(Activate(*save));
    ASSERT_TRUE(Keys({"ctrl+a"}));
    ASSERT_TRUE(Type("rotated.png"));
    ASSERT_TRUE(Keys({"Return"}));
    const std::optional<xcb_window_t> options = WaitForWindow("Save Option");
    ASSERT_TRUE(options.has_value()) << "no Save Option; see " << Shot(m_desktop->Grab(), "save");
    ASSERT_TRUE(Activate(*options));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Save Option"));
    const fs::path written = pictures / "rotated.png";
    const auto save_end = Clock::now() + 30s;
    while (!fs::exists(written) && Running() && Clock::now() < save_end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(written)) << "nothing written beside the picture";
    EXPECT_EQ(cv::norm(cv::imread(written.string()), rotated, cv::NORM_INF), 0);

    // Open starts in the folder used last: a bare name is enough.
    ASSERT_TRUE(Activate(*main));
    open("b.bmp");
    expect_shown(b, "opened-b");
    ASSERT_TRUE(Keys({"ctrl+q"}));
    ASSERT_TRUE(WaitForExit()) << "Ctrl+Q did not end tarvio";

    // The next run offers b.bmp, then a.bmp. b.bmp has gone meanwhile: a box says so, and
    // a.bmp moves up.
    fs::remove(pictures / "b.bmp");
    main = Start(binary);
    ASSERT_TRUE(main.has_value());
    const std::vector<std::string> first_recent{"F10", "Down", "Down", "Right", "Return"};
    ASSERT_TRUE(Keys(first_recent));
    const std::optional<xcb_window_t> errors = WaitForWindow("Errors");
    ASSERT_TRUE(errors.has_value())
        << "no box for the missing file; see " << Shot(m_desktop->Grab(), "missing");
    ASSERT_TRUE(Activate(*errors));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Errors"));
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys(first_recent));
    expect_shown(a, "recent-a");
}

TEST_F(E2E, LargePictureIsSeenWholeThenAtItsOwnPixelsAndZoomedIn) {
    // 1500 x 1000 of noise with a red band along the bottom, which the fit must show.
    cv::Mat picture(1000, 1500, CV_8UC3);
    cv::RNG rng(1500);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    picture.rowRange(960, 1000).setTo(cv::Scalar(0, 0, 255));
    const fs::path input_path = m_dir.path() / "large.png";
    ASSERT_TRUE(cv::imwrite(input_path.string(), picture));

    m_app = m_desktop->Start({TARVIO_BUILD_DIR "/app/tarvio"}, {"QT_QPA_PLATFORM=xcb"}, "tarvio");
    const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    std::optional<cv::Rect> blank;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        blank = FindSolid(s, {610, 400}, 150);
        return blank.has_value();
    });
    ASSERT_TRUE(blank.has_value()) << "no blank picture; see " << Shot(shot, "zoom-started");
    const cv::Point frame = blank->tl();

    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
    ASSERT_TRUE(load.has_value()) << "Ctrl+O opened no Load Image dialog";
    ASSERT_TRUE(Activate(*load));
    ASSERT_TRUE(Type(input_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Load Image"));

    // Fitted: 900 x 600 for the display, shown whole as 724 x 483 in the 903 x 483 frame.
    const cv::Rect bottom(frame + cv::Point(4, 476), cv::Size(716, 7));
    shot = GrabUntil([&](const cv::Mat& s) { return IsSolid(s, bottom, cv::Scalar(0, 0, 255)); });
    const std::string fitted = Shot(shot, "zoom-fitted");
    ASSERT_TRUE(IsSolid(shot, bottom, cv::Scalar(0, 0, 255)))
        << "the bottom rows are not shown; see " << fitted;
    const cv::Mat fit_view = shot(cv::Rect(frame, cv::Size(724, 483))).clone();

    // Actual Pixels: the screen holds the image's own pixels, centred.
    const cv::Size seen(600, 400);
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+1"}));
    std::optional<cv::Point> corner;
    const auto find_at_100 = [&](const cv::Mat& s) {
        cv::Mat score;
        cv::matchTemplate(picture, s(cv::Rect(frame, cv::Size(32, 32))), score, cv::TM_SQDIFF);
        double best = 0;
        cv::Point at;
        cv::minMaxLoc(score, &best, nullptr, &at);
        corner.reset();
        // The best match, checked pixel for pixel below: the sums are not exact.
        if (at.x + seen.width <= picture.cols && at.y + seen.height <= picture.rows)
            corner = at;
        return corner && Shows(s, picture(cv::Rect(*corner, seen)), frame);
    };
    shot = GrabUntil(find_at_100);
    const std::string actual = Shot(shot, "zoom-100");
    ASSERT_TRUE(corner.has_value()) << "no image pixels at 100 %; see " << actual;
    EXPECT_TRUE(Shows(shot, picture(cv::Rect(*corner, seen)), frame))
        << "the screen differs from the image region; see " << actual;
    EXPECT_NEAR(corner->x, 750 - 443, 12) << "centred; see " << actual;
    EXPECT_NEAR(corner->y, 500 - 233, 12) << "centred; see " << actual;

    // Zoom In: every image pixel a square of 2 x 2 screen pixels.
    ASSERT_TRUE(Keys({"ctrl+plus"}));
    std::optional<cv::Mat> expected;
    const auto find_at_200 = [&](const cv::Mat& s) {
        expected.reset();
        for (int py = 0; py < 2 && !expected; ++py)
            for (int px = 0; px < 2 && !expected; ++px) {
                cv::Mat sampled;
                cv::resize(s(cv::Rect(frame + cv::Point(px, py), cv::Size(64, 64))), sampled,
                           cv::Size(32, 32), 0, 0, cv::INTER_NEAREST);
                cv::Mat score;
                cv::matchTemplate(picture, sampled, score, cv::TM_SQDIFF);
                double best = 0;
                cv::Point at;
                cv::minMaxLoc(score, &best, nullptr, &at);
                if (at.x < 1 || at.y < 1 || at.x + 302 > picture.cols || at.y + 202 > picture.rows)
                    continue;
                cv::Mat squares;
                cv::resize(picture(cv::Rect(at - cv::Point(1, 1), cv::Size(302, 202))), squares,
                           cv::Size(604, 404), 0, 0, cv::INTER_NEAREST);
                const cv::Mat candidate = squares(cv::Rect(cv::Point(2 - px, 2 - py), seen));
                if (Shows(s, candidate, frame))
                    expected = candidate.clone();
            }
        return expected && Shows(s, *expected, frame);
    };
    shot = GrabUntil(find_at_200);
    const std::string zoomed = Shot(shot, "zoom-200");
    ASSERT_TRUE(expected.has_value()) << "Ctrl++ shows no 200 % view; see " << zoomed;
    EXPECT_TRUE(Shows(shot, *expected, frame)) << "not squares of 2 x 2; see " << zoomed;

    // Fit in Window: back to the whole picture.
    ASSERT_TRUE(Keys({"ctrl+0"}));
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, fit_view, frame); });
    EXPECT_TRUE(Shows(shot, fit_view, frame)) << "not fitted again; see " << Shot(shot, "zoom-fit");

    ASSERT_TRUE(Keys({"ctrl+q"}));
    const auto quit_end = Clock::now() + 30s;
    while (Running() && Clock::now() < quit_end)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(m_exit_code.has_value()) << "Ctrl+Q did not end tarvio";
}

TEST_F(E2E, UndoAndRedoByKeysAndNothingLostUnasked) {
    const fs::path input_path = m_dir.path() / "picture.bmp";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);
    cv::Mat inverted;
    ImgProcessor().InvertImage(input, inverted);

    m_app = m_desktop->Start({std::string(TARVIO_BUILD_DIR) + "/app/tarvio"},
                             {"QT_QPA_PLATFORM=xcb"}, "tarvio-undo");
    const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    std::optional<cv::Rect> frame;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        return (frame = FindSolid(s, {610, 400}, 150)).has_value();
    });
    ASSERT_TRUE(frame.has_value()) << "no blank picture; see " << Shot(shot, "undo-started");

    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
    ASSERT_TRUE(load.has_value()) << "Ctrl+O opened no Load Image dialog";
    ASSERT_TRUE(Activate(*load));
    ASSERT_TRUE(Type(input_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Load Image"));
    const std::string clean_title = "picture.bmp \u2013 Tarvio";
    const std::string marked_title = "picture.bmp* \u2013 Tarvio";
    EXPECT_EQ(WaitForTitle(*main, clean_title), clean_title);
    auto shows = [&](const cv::Mat& picture, const std::string& step) {
        const cv::Mat s =
            GrabUntil([&](const cv::Mat& g) { return Shows(g, picture, frame->tl()); });
        const std::string saved = Shot(s, step);
        EXPECT_TRUE(Shows(s, picture, frame->tl())) << step << "; see " << saved;
    };
    shows(input, "undo-opened");

    // Image > Adjustments > Invert through the menu: File, Edit, then Image.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Down", "Down", "Return"}));
    shows(inverted, "undo-inverted");
    EXPECT_EQ(WaitForTitle(*main, marked_title), marked_title) << "the modified mark";

    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(input, "undo-undone");
    EXPECT_EQ(WaitForTitle(*main, clean_title), clean_title) << "back at the opened picture";
    ASSERT_TRUE(Keys({"ctrl+shift+z"}));
    shows(inverted, "undo-redone");
    EXPECT_EQ(WaitForTitle(*main, marked_title), marked_title);
    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(input, "undo-undone-again");
    ASSERT_TRUE(Keys({"ctrl+y"}));
    shows(inverted, "undo-redone-by-ctrl-y");

    // Open over the edit asks first; Escape is Cancel, and nothing else comes.
    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> question = WaitForWindow("Tarvio");
    ASSERT_TRUE(question.has_value())
        << "Ctrl+O over an edit asked nothing; see " << Shot(m_desktop->Grab(), "undo-no-question");
    EXPECT_FALSE(m_desktop->Find("Load Image").has_value()) << "the question comes first";
    ASSERT_TRUE(Activate(*question));
    Shot(m_desktop->Grab(), "undo-question");
    ASSERT_TRUE(Keys({"Escape"}));
    ASSERT_TRUE(WaitUntilGone("Tarvio"));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(m_desktop->Find("Load Image").has_value()) << "Cancel opens nothing";
    shows(inverted, "undo-kept");

    // Undone back to the opened picture, Ctrl+Q ends at once.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(input, "undo-before-quit");
    EXPECT_EQ(WaitForTitle(*main, clean_title), clean_title);
    ASSERT_TRUE(Keys({"ctrl+q"}));
    const auto quit_end = Clock::now() + 30s;
    while (Running() && Clock::now() < quit_end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(m_exit_code.has_value())
        << "Ctrl+Q did not end tarvio; see " << Shot(m_desktop->Grab(), "undo-not-quit");
    EXPECT_EQ(*m_exit_code, 0);
}

// A selection dragged with the mouse, cropped, copied into another program (xclip), undone;
// then a picture that program offers is pasted in, and undone.
TEST_F(E2E, CropCopyAndPasteWithAnotherProgramOnTheClipboard) {
    const fs::path input_path = m_dir.path() / "picture.bmp";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);
    const cv::Rect kept(100, 50, 200, 150);
    const cv::Mat cropped = input(kept).clone();
    cv::Mat offered;
    ImgProcessor().InvertImage(input(cv::Rect(250, 100, 320, 240)), offered);
    const fs::path offered_path = m_dir.path() / "offered.png";
    ASSERT_TRUE(cv::imwrite(offered_path.string(), offered));

    m_app = m_desktop->Start({std::string(TARVIO_BUILD_DIR) + "/app/tarvio", input_path.string()},
                             {"QT_QPA_PLATFORM=xcb"}, "tarvio-clipboard");
    const std::optional<xcb_window_t> main = WaitForMain();
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    std::optional<cv::Point> at;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        return (at = FindPicture(s, input, cv::Rect(0, 0, s.cols, s.rows))).has_value();
    });
    ASSERT_TRUE(at.has_value()) << "the picture is not shown; see " << Shot(shot, "clip-opened");
    auto shows = [&](const cv::Mat& picture, const std::string& step) {
        const cv::Mat s = GrabUntil([&](const cv::Mat& g) { return Shows(g, picture, *at); });
        const std::string saved = Shot(s, step);
        EXPECT_TRUE(Shows(s, picture, *at)) << step << "; see " << saved;
    };
    auto xclip = [&](const std::string& command) {
        return RunProgram({"/bin/sh", "-c", command}, m_desktop->Env(), m_desktop->Log("xclip"),
                          10s);
    };

    // Shown at its own size, so a screen pixel is a picture pixel.
    const cv::Point from = *at + kept.tl();
    const cv::Point to = *at + kept.br() - cv::Point(1, 1);
    ASSERT_TRUE(m_desktop->Xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y),
                                    "mousedown", "1", "mousemove", std::to_string(from.x + 40),
                                    std::to_string(from.y + 30), "mousemove", std::to_string(to.x),
                                    std::to_string(to.y), "mouseup", "1"}));
    std::this_thread::sleep_for(200ms);
    Shot(m_desktop->Grab(), "clip-selected");
    ASSERT_TRUE(Keys({"ctrl+shift+x"}));
    shows(cropped, "clip-cropped");
    EXPECT_EQ(WaitForTitle(*main, "picture.bmp* \u2013 Tarvio"), "picture.bmp* \u2013 Tarvio");

    ASSERT_TRUE(Keys({"ctrl+c"}));
    const fs::path pasted_path = m_dir.path() / "from-tarvio.png";
    cv::Mat read;
    for (int attempt = 0; attempt < 50 && read.empty(); ++attempt) {
        std::this_thread::sleep_for(100ms);
        xclip("xclip -selection clipboard -t image/png -o > '" + pasted_path.string() + "'");
        read = cv::imread(pasted_path.string(), cv::IMREAD_UNCHANGED);
    }
    ASSERT_FALSE(read.empty()) << "xclip read no PNG; see " << m_desktop->Log("xclip");
    EXPECT_EQ(read.size(), cropped.size());
    EXPECT_TRUE(read.size() == cropped.size() && cv::norm(read, cropped, cv::NORM_INF) == 0)
        << "the copy is the crop";

    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(input, "clip-crop-undone");

    ASSERT_EQ(xclip("xclip -selection clipboard -t image/png -i '" + offered_path.string() + "'"),
              0);
    std::this_thread::sleep_for(300ms); // Paste follows the clipboard's owner
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+v"}));
    shows(offered, "clip-pasted");
    EXPECT_EQ(WaitForTitle(*main, "Pasted Image* \u2013 Tarvio"), "Pasted Image* \u2013 Tarvio");
    ASSERT_TRUE(Keys({"ctrl+z"}));
    shows(input, "clip-paste-undone");
    EXPECT_EQ(WaitForTitle(*main, "picture.bmp \u2013 Tarvio"), "picture.bmp \u2013 Tarvio");

    // Taking the clipboard back ends xclip, which served it until now.
    ASSERT_TRUE(Keys({"ctrl+c"}));
    std::this_thread::sleep_for(300ms);
}
