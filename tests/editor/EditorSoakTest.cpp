// A long random run on a photo-sized image: every command and button the menu offers, dialogs
// answered with random slider positions, the editor closed and opened again now and then.
// Nothing may crash, no Errors box may appear where none is expected, and memory must not grow.
//
// TARVIO_SOAK_SEED and TARVIO_SOAK_COMMANDS replay or lengthen a run; TARVIO_SOAK_IMAGE names a
// picture to use instead of the one made here.

#include "EditorRunner.h"

#include <QDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
#define TARVIO_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVIO_SOAK_ASAN 1
#endif
#endif

using namespace editor_test;
using namespace editor_test::model;

namespace {

#ifdef TARVIO_SOAK_ASAN
// Memory figures mean nothing under the sanitizer, and every command is several times slower.
constexpr bool kMeasureMemory = false;
constexpr int kDefaultCommands = 1500;
#else
constexpr bool kMeasureMemory = true;
constexpr int kDefaultCommands = 3000;
#endif
constexpr unsigned kDefaultSeed = 20261222;
// Memory is compared from this command on, once the caches of the dialogs are warm.
constexpr int kWarmUp = 500;

unsigned long EnvNumber(const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoul(value, nullptr, 10) : fallback;
}

// Resident memory of this process in bytes, after free memory went back to the system.
long ResidentBytes() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb * 1024;
        }
    return -1;
}

// Sky, ground, shapes, soft edges and sensor noise: what a photo gives the filters to do.
cv::Mat PhotoLike(int cols, int rows) {
    cv::Mat image(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y) {
        const double t = double(y) / rows;
        const cv::Vec3b sky(uchar(230 - 60 * t), uchar(190 - 40 * t), uchar(140 - 40 * t));
        const cv::Vec3b ground(uchar(40 + 30 * t), uchar(90 + 50 * t), uchar(60 + 40 * t));
        image.row(y).setTo(y < rows * 3 / 5 ? sky : ground);
    }
    cv::RNG rng(1200 * 900);
    for (int i = 0; i < 60; ++i) {
        const cv::Point centre(rng.uniform(0, cols), rng.uniform(0, rows));
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        if (i % 2)
            cv::circle(image, centre, rng.uniform(5, rows / 6), colour, cv::FILLED);
        else
            cv::rectangle(image, centre,
                          centre + cv::Point(rng.uniform(5, cols / 5), rng.uniform(5, rows / 5)),
                          colour, cv::FILLED);
    }
    cv::GaussianBlur(image, image, cv::Size(7, 7), 0);
    cv::Mat noise(image.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    cv::Mat noisy;
    image.convertTo(noisy, CV_16SC3);
    noisy += noise;
    noisy.convertTo(image, CV_8UC3);
    return image;
}

// One command the menu or a button offers in `m`, with one of its answers. Every command is
// as likely as any other, but Exit, which ends the editor, comes a quarter as often.
Action Pick(const Model& m, std::mt19937& rng) {
    const std::vector<Action> actions = Actions(m);
    std::vector<std::pair<bool, int>> commands;
    for (const Action& a : actions)
        if (commands.empty() || commands.back() != std::pair(a.button, a.id))
            commands.emplace_back(a.button, a.id);
    for (;;) {
        const auto [button, id] = commands[rng() % commands.size()];
        const bool exit = button ? id == IDC_EXIT : id == ID_FILE_EXIT;
        if (exit && rng() % 4 != 0)
            continue;
        std::vector<Action> answers;
        for (const Action& a : actions)
            if (a.button == button && a.id == id)
                answers.push_back(a);
        return answers[rng() % answers.size()];
    }
}

} // namespace

TEST(EditorSoak, RandomCommandsOnAPhotoNeitherFailNorLeak) {
    // A fixed threshold: glibc would otherwise raise it after the first large buffer is freed
    // and keep later image buffers in its heaps, so that resident memory showed the largest
    // image ever held instead of what is alive. A leaked buffer still counts in full.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    const unsigned seed = unsigned(EnvNumber("TARVIO_SOAK_SEED", kDefaultSeed));
    const int commands = int(EnvNumber("TARVIO_SOAK_COMMANDS", kDefaultCommands));
    std::mt19937 rng(seed);
    const std::string replay = "replay with TARVIO_SOAK_SEED=" + std::to_string(seed) +
                               " TARVIO_SOAK_COMMANDS=" + std::to_string(commands);

    Runner runner;
    runner.random = &rng;
    // The screen is compared through the model's pictures; grabbing it is left to the walk.
    runner.screen = Screen::Skip;
    const char* given = std::getenv("TARVIO_SOAK_IMAGE");
    // In a folder laid out as the model has the walk's: something before it, nothing after it,
    // and the saved pictures elsewhere.
    if (!(given && *given)) {
        QDir(QString::fromStdString(runner.pictures.Path(""))).mkdir("photo");
        runner.pictures.WriteBytes("photo/notes.png", "these are notes, not a picture");
    }
    runner.photo =
        given && *given ? given : runner.pictures.Write("photo/photo.jpg", PhotoLike(1200, 900));
    const cv::Mat photo = cv::imread(runner.photo, cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty()) << runner.photo;
    const long image_bytes = long(photo.total()) * 3;
    const QString old_dir = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(runner.pictures.Path("")));

    const auto start = std::chrono::steady_clock::now();
    int run = 0, editors = 0;
    long rss_warm = -1, rss_end = -1;
    // Measured in the same state each time: a fresh editor with the photo just opened.
    auto measure = [&](CTarvioDlg& dlg, long& rss) {
        if (runner.model.has_image || runner.model.modified)
            return false; // the next editor
        SCOPED_TRACE("opening the photo to measure memory; " + replay);
        runner.Step(dlg, {false, ID_FILE_OPEN, Answer::File});
        rss = ResidentBytes();
        return true;
    };
    bool measured_warm = false;
    while (!::testing::Test::HasFailure()) {
        CTarvioDlg dlg;
        ++editors;
        runner.Restart();
        bool finished = false;
        Drive(dlg, [&] {
            runner.driver.Start();
            if (run >= kWarmUp && !measured_warm)
                measured_warm = measure(dlg, rss_warm);
            if (run >= commands) {
                measure(dlg, rss_end);
                finished = true;
            }
            while (!finished && run < commands && !::testing::Test::HasFailure()) {
                const Action action = Pick(runner.model, rng);
                SCOPED_TRACE("command " + std::to_string(run + 1) + ": " + Describe(action) +
                             " in the state " + Describe(runner.model) + "; " + replay);
                ++run;
                if (runner.Step(dlg, action))
                    break;
            }
            // Ends the run through the close question, so the last state is measured alike.
            if (!finished && run >= commands && !::testing::Test::HasFailure())
                runner.Step(dlg, {false, ID_FILE_EXIT,
                                  runner.model.modified ? Answer::Discard : Answer::None});
            runner.driver.Stop();
        });
        if (finished)
            break;
    }
    QDir::setCurrent(old_dir);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soak: seed %u, %d commands, %d editors, %.1f s, image %dx%d (%ld bytes)\n", seed,
                run, editors, seconds, photo.cols, photo.rows, image_bytes);
    if (!kMeasureMemory) {
        std::printf("soak: memory not measured under the address sanitizer\n");
        return;
    }
    std::printf("soak: resident memory after %d commands %ld bytes, at the end %ld bytes, "
                "growth %ld bytes\n",
                kWarmUp, rss_warm, rss_end, rss_end - rss_warm);
    if (commands <= kWarmUp)
        return;
    ASSERT_GT(rss_warm, 0);
    ASSERT_GT(rss_end, 0);
    EXPECT_LT(rss_end - rss_warm, image_bytes) << "grew by more than one image; " << replay;
}
