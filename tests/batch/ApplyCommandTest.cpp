// tarvio --apply as a user runs it: the real binary, in a process of its own, with no display
// of any kind in its environment.

#include "batch/Recipe.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A run that could not be started also leaves the code at -1, which no case expects, so it cannot
// pass for a result.
struct Ran {
    int code = -1; // the exit status, -1 when it did not exit
    std::string out, err;
};

// Runs the installed-to-be binary with `args`, without DISPLAY, WAYLAND_DISPLAY or a Qt
// platform named; what it wrote to each stream and its exit status.
Ran RunTarvio(const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string variable = *e;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The "=" belongs to it: a variable that merely begins with DISPLAY is kept.
        if (variable.rfind("DISPLAY=", 0) != 0 && variable.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            variable.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(variable);
    }
    // These pointers lead into the strings of env, so they are taken only once env is complete; a
    // later push_back could move the strings. The list must end with a null pointer, as must argv
    // below.
    std::vector<char*> envp;
    for (std::string& variable : env)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    // The binary's path comes first and serves both as the program to start and as its argv[0].
    // posix_spawn does not search PATH.
    std::vector<std::string> all{TARVIO_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Arrays and not pointers to literals, because mkstemp writes the final name over the X
    // characters.
    char out_name[] = "/tmp/tarvio-apply-out-XXXXXX";
    char err_name[] = "/tmp/tarvio-apply-err-XXXXXX";
    const int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
    Ran ran;
    if (out_fd < 0 || err_fd < 0)
        return ran;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The streams go to files and not to pipes: a pipe could fill up and block the child while
    // this process is still waiting for it to end.
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        // A signal can interrupt the wait. Without the retry, status would still be 0, which reads
        // as an exit with code 0.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Opens the file anew by name, since out_fd and err_fd share their position with the child's
    // streams and stand where its writing ended.
    const auto read = [](const char* name) {
        std::ifstream file(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    ran.out = read(out_name);
    ran.err = read(err_name);
    close(out_fd);
    close(err_fd);
    unlink(out_name);
    unlink(err_name);
    return ran;
}

// Splits at line feeds and keeps only finished lines: "a\nb" gives just "a", and empty text gives
// no lines. An empty line between two others is kept as an empty string.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

class ApplyCommand : public ::testing::Test {
protected:
    // Gives each test a fresh folder with one recipe, two good pictures with the same pixels, a
    // file that is a picture only by its name, and a recipe that does not parse. PNG and BMP both
    // keep pixels exactly, so the results can be compared without tolerance.
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "tarvio-apply-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        m_dir = name;
        fs::create_directory(m_dir / "out");
        Recipe invert;
        invert.steps.emplace_back().command = ID_ADJUST_INVERT;
        SaveRecipe(invert, Path("invert.json"));
        cv::Mat picture(24, 32, CV_8UC3);
        // The upper bound is exclusive, so the values run from 0 to 255.
        cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
        ASSERT_TRUE(cv::imwrite(Path("a.png"), picture));
        ASSERT_TRUE(cv::imwrite(Path("c.bmp"), picture));
        std::ofstream(Path("b.png")) << "not a picture";
        std::ofstream(Path("broken.json")) << "{ this is no recipe";
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code error;
        fs::remove_all(m_dir, error);
    }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

// The cases run in order and share one output folder, and later ones depend on earlier ones:
// AllWritten leaves a.png there, which NothingWrittenOver then has to find. Reordering them or
// giving each its own folder would break that case and the pixel check at the end.
TEST_F(ApplyCommand, ExitsZeroOneOrTwoWithALinePerFileAndASummary) {
    const std::string out = Path("out");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::vector<std::string> lines; // of stderr, each by its start; in any order but the last
    };
    const std::vector<Case> cases{
        {"AllWritten",
         {"--apply", Path("invert.json"), "--output", out, "--format", "png", Path("a.png"),
          Path("c.bmp")},
         0,
         {Path("a.png") + ": done", Path("c.bmp") + ": done",
          "tarvio: 2 of 2 files written into \"" + out + "\"."}},
        {"OneFails",
         {"--apply", Path("invert.json"), "--output", out, "--name", "{n}", Path("a.png"),
          Path("b.png")},
         1,
         {Path("a.png") + ": done", Path("b.png") + ": it could not be opened: ",
          "tarvio: 1 of 2 files written into \"" + out + "\", 1 failed."}},
        // What the first run wrote stays: nothing is written over.
        {"NothingWrittenOver",
         {"--apply", Path("invert.json"), "--output", out, "--format", "png", Path("a.png")},
         1,
         {Path("a.png") + ": it was not written: a file named", "tarvio: 0 of 1 file written"}},
        {"BadRecipe",
         {"--apply", Path("broken.json"), "--output", out, Path("a.png")},
         2,
         {"tarvio: the recipe \"" + Path("broken.json") + "\" cannot be used: "}},
        {"MissingRecipe",
         {"--apply", Path("none.json"), "--output", out, Path("a.png")},
         2,
         {"tarvio: the recipe \"" + Path("none.json") + "\" cannot be used: "}},
        {"NoSuchOutputFolder",
         {"--apply", Path("invert.json"), "--output", Path("nowhere"), Path("a.png")},
         2,
         {"tarvio: the output folder \"" + Path("nowhere") + "\" does not exist"}},
        {"UnknownFormat",
         {"--apply", Path("invert.json"), "--output", out, "--format", "xyz", Path("a.png")},
         2,
         {"tarvio: Tarvio cannot write pictures of the format \"xyz\""}},
        {"NoOutput", {"--apply", Path("invert.json"), Path("a.png")}, 2, {"tarvio: --apply needs"}},
        {"BadQuality",
         {"--apply", Path("invert.json"), "--output", out, "--quality", "high", Path("a.png")},
         2,
         {"tarvio: --quality takes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran ran = RunTarvio(c.args);
        EXPECT_EQ(ran.code, c.code) << ran.err;
        EXPECT_EQ(ran.out, "") << "standard output stays free";
        const std::vector<std::string> lines = Lines(ran.err);
        // Code 2 means the run was refused as a whole, so there are no lines per file to match.
        // Only the start of the first line is compared, and more text may follow.
        if (c.code == 2) {
            ASSERT_FALSE(lines.empty()) << ran.err;
            EXPECT_EQ(lines.front().rfind(c.lines.front(), 0), 0u) << ran.err;
            continue;
        }
        // Equal counts mean no unexpected line slips through, and they make back() below valid, as
        // each case lists at least one line.
        ASSERT_EQ(lines.size(), c.lines.size()) << ran.err;
        EXPECT_EQ(lines.back().rfind(c.lines.back(), 0), 0u) << ran.err;
        // Leaves out the summary, which is compared above. Writing i + 1 < size avoids subtracting
        // from an unsigned size.
        for (std::size_t i = 0; i + 1 < c.lines.size(); ++i) {
            bool found = false;
            for (std::size_t j = 0; j + 1 < lines.size(); ++j)
                found = found || lines[j].rfind(c.lines[i], 0) == 0;
            EXPECT_TRUE(found) << c.lines[i] << "\n" << ran.err;
        }
    }
    // The files the runs wrote hold the edited pixels.
    const cv::Mat a = cv::imread(Path("a.png"), cv::IMREAD_COLOR);
    // The names come from the cases: c.bmp became c.png through --format png, and the pattern
    // "{n}" turned the first file of OneFails into 1.png.
    for (const char* name : {"a.png", "c.png", "1.png"}) {
        const cv::Mat written = cv::imread(Path("out/") + name, cv::IMREAD_COLOR);
        // A file that is missing or unreadable loads as an empty picture and stops here, before
        // norm, which needs equal sizes.
        ASSERT_EQ(written.size(), a.size()) << name;
        // On 8-bit channels ~a is 255 minus the value, so 10 becomes 245. The norm is the largest
        // difference of any channel, and 0 means that every pixel matches.
        EXPECT_EQ(cv::norm(written, ~a, cv::NORM_INF), 0.0) << name;
    }
    // Number 2 belonged to b.png, which could not be opened, so nothing may be left under its
    // name.
    EXPECT_FALSE(fs::exists(Path("out/2.png")));
}

} // namespace
