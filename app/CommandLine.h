#pragma once

// What the command line asks for: tarvio [--help | --version] [--] [FILE]

#include <string>

struct CommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    std::string file;  // to open right after the window appears; empty for none
    std::string error; // for Usage: what was wrong
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

inline constexpr const char* kUsage = "Usage: tarvio [--help] [--version] [--] [FILE]\n";
inline constexpr const char* kHelp =
    "Usage: tarvio [--help] [--version] [--] [FILE]\n"
    "\n"
    "Tarvio, a small image editor. Opens FILE, if given, as File > Open would.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "  --             end of options: what follows is a file name, even if it starts with -\n";
