/*
 * Checks what ParseCommandLine makes of an argument list, without starting the program. A table of
 * cases covers the plain start and compares the action, the file and whether an error is set. A
 * second test covers the options of --apply and the lines it refuses. Both put the program name in
 * front of the arguments themselves.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using Action = CommandLine::Action;

struct LineCase {
    const char* name;
    std::vector<const char*> args; // after the program name
    Action action;
    const char* file;
    // GoogleTest prints a parameter through this operator, so a failure shows the case's name and
    // not its raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const LineCase& c) { return os << c.name; }
};

class CommandLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTable, SaysWhatToDo) {
    std::vector<const char*> argv{"tarvio"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action, GetParam().action);
    EXPECT_EQ(line.file, GetParam().file);
    // An error text must be there exactly when the action is Usage.
    EXPECT_EQ(line.error.empty(), GetParam().action != Action::Usage);
}

// The function at the end makes each name part of a test name, so names must be unique and without
// spaces or dashes. TwoFiles expects the first file to be kept although the line is refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTable,
    ::testing::Values(
        LineCase{"Nothing", {}, Action::Run, ""},
        LineCase{"OneFile", {"photo.jpg"}, Action::Run, "photo.jpg"},
        LineCase{"SpacesAndNonAscii",
                 {"/home/u/my k\xc3\xa4rhi.png"},
                 Action::Run,
                 "/home/u/my k\xc3\xa4rhi.png"},
        LineCase{"DashAfterDoubleDash", {"--", "-photo.png"}, Action::Run, "-photo.png"},
        LineCase{"DoubleDashTwice", {"--", "--"}, Action::Run, "--"},
        LineCase{"LoneDashIsAFileName", {"-"}, Action::Run, "-"},
        LineCase{"Help", {"--help"}, Action::Help, ""},
        LineCase{"ShortHelp", {"-h"}, Action::Help, ""},
        LineCase{"HelpAfterAFile", {"a.png", "--help"}, Action::Help, ""},
        LineCase{"Version", {"--version"}, Action::Version, ""},
        LineCase{"UnknownOption", {"--frobnicate"}, Action::Usage, ""},
        LineCase{"QtStyleOption", {"-platform", "offscreen"}, Action::Usage, ""},
        LineCase{"TwoFiles", {"a.png", "b.png"}, Action::Usage, "a.png"},
        LineCase{"HelpIsAFileAfterDoubleDash", {"--", "--help"}, Action::Run, "--help"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineApply, TakesItsOptionsInEitherFormAndRefusesWhatIsMissingOrWrong) {
    // Takes the list by value, so adding the program name leaves the caller's list as it was.
    const auto parse = [](std::vector<const char*> args) {
        args.insert(args.begin(), "tarvio");
        return ParseCommandLine(static_cast<int>(args.size()), args.data());
    };
    // Mixes "--output=out" with "--format jpg" to cover both forms; after "--" even "-b.png"
    // counts as a file.
    const CommandLine full =
        parse({"--apply", "r.json", "--output=out", "--format", "jpg", "--quality=85", "--name",
               "{n}-{name}", "a.png", "--", "-b.png"});
    EXPECT_EQ(full.action, Action::Apply);
    EXPECT_EQ(full.recipe, "r.json");
    EXPECT_EQ(full.output, "out");
    EXPECT_EQ(full.format, "jpg");
    EXPECT_EQ(full.quality, 85);
    EXPECT_EQ(full.name_pattern, "{n}-{name}");
    EXPECT_EQ(full.files, (std::vector<std::string>{"a.png", "-b.png"}));
    // Without --quality the value is 90.
    EXPECT_EQ(parse({"--apply", "r.json", "--output", "o", "a.png"}).quality, 90);

    for (const std::vector<const char*>& bad : std::vector<std::vector<const char*>>{
             {"--apply", "r.json", "a.png"},         // no output folder
             {"--apply", "r.json", "--output", "o"}, // no file
             {"--apply"},                            // no recipe
             {"--apply", "r.json", "--output", "o", "--quality", "101", "a.png"},
             {"--apply", "r.json", "--output", "o", "--quality", "9x", "a.png"},
             {"--apply=", "--output", "o", "a.png"}, // an empty recipe
             {"--output", "o", "a.png"},             // no --apply
             {"--format", "png", "a.png"}}) {
        const CommandLine line = parse(bad);
        // The list with "--apply" alone has no second word, hence the size check before bad[1].
        SCOPED_TRACE(bad.size() > 1 ? std::string(bad[0]) + " " + bad[1] : bad[0]);
        EXPECT_EQ(line.action, Action::Usage);
        EXPECT_FALSE(line.error.empty());
    }
}
