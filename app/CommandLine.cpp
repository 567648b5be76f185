/*
 * Turns the arguments after the program name into a CommandLine in one left-to-right pass. The
 * first help, version or faulty argument settles the result, so whatever follows it is not looked
 * at.
 */
#include "app/CommandLine.h"

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool options = true;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            return {CommandLine::Action::Help, {}, {}};
        } else if (options && arg == "--version") {
            return {CommandLine::Action::Version, {}, {}};
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to get here and counts as a file name.
            line.action = CommandLine::Action::Usage;
            line.error = "unknown option " + arg;
            return line;
        } else if (++files > 1) {
            line.action = CommandLine::Action::Usage;
            line.error = "one file at a time";
            return line;
        } else {
            line.file = arg;
        }
    }
    return line;
}
