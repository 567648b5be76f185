#pragma once

// What the command line asks for:
//   tarvio [--help | --version] [--] [FILE]
//   tarvio --apply RECIPE --output DIR [--format EXT] [--quality N] [--name PATTERN] FILE...

#include <string>
#include <vector>

struct CommandLine {
    enum class Action { Run, Help, Version, Usage, Apply };
    Action action = Action::Run;
    std::string file;  // to open right after the window appears; empty for none
    std::string error; // for Usage: what was wrong

    // For Apply: the recipe made on every file, written into the output folder.
    std::string recipe;
    std::string output;
    std::string format;       // empty keeps each file's own
    int quality = 90;         // 0 to 100
    std::string name_pattern; // empty for the default
    std::vector<std::string> files;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

inline constexpr const char* kUsage =
    "Usage: tarvio [--help] [--version] [--] [FILE]\n"
    "       tarvio --apply RECIPE --output DIR [--format EXT] [--quality N] [--name PATTERN] "
    "FILE...\n";
inline constexpr const char* kHelp =
    "Usage: tarvio [--help] [--version] [--] [FILE]\n"
    "       tarvio --apply RECIPE --output DIR [--format EXT] [--quality N] [--name PATTERN] "
    "FILE...\n"
    "\n"
    "Tarvio, a small image editor. Opens FILE, if given, as File > Open would.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "  --             end of options: what follows is a file name, even if it starts with -\n"
    "\n"
    "With --apply, no window opens and no display is needed: the edits of RECIPE (a file that\n"
    "File > Save Edits as Recipe wrote) are made on every FILE, several at a time, and each\n"
    "result is written into DIR. One line per file goes to standard error, \"done\" or why it\n"
    "failed, then a summary. No file is ever written over: a file whose output name is taken\n"
    "fails, and its original stays as it is.\n"
    "\n"
    "      --apply RECIPE   the recipe to make on every FILE\n"
    "      --output DIR     the folder the results go into; it must exist\n"
    "      --format EXT     the format to write, by its extension (jpg, png, webp, tif, ...);\n"
    "                       without it each file keeps its own\n"
    "      --quality N      0 to 100, as in Save Option: the quality for .jpg, .webp, .heic,\n"
    "                       .avif and .jxl (100 is lossless for the last four), or for .png\n"
    "                       the compression level (above 9 means 9); other formats take\n"
    "                       their encoder's own; 90 unless given\n"
    "      --name PATTERN   the output's name without its extension: {name} is the file's\n"
    "                       own name, {n} its place among the FILEs (1, 2, ...), {{ and }}\n"
    "                       a brace; {name} unless given\n"
    "\n"
    "Exit status with --apply: 0 when every file was written, 1 when some failed, 2 for a\n"
    "recipe that cannot be read or wrong arguments.\n"
    "\n"
    "Example:\n"
    "  tarvio --apply warm.tarvio-recipe --output small --format jpg --quality 85 photos/*.jpg\n";
