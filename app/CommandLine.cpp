/*
 * Reads the arguments from left to right into a CommandLine, whose action tells main what to do.
 * Help, version and a wrong option return at once with a fresh object, so nothing read before them
 * goes along. Once the loop ends, a recipe decides between a batch, which then needs an output
 * folder and files, and the window, which takes one file at most.
 */
#include "app/CommandLine.h"

#include <charconv>

namespace {

CommandLine Only(CommandLine::Action action) {
    CommandLine line;
    line.action = action;
    return line;
}

CommandLine Usage(std::string error) {
    CommandLine line;
    line.action = CommandLine::Action::Usage;
    line.error = std::move(error);
    return line;
}

// The options that take a value, as "--name VALUE" or "--name=VALUE".
constexpr const char* kValued[] = {"--apply", "--output", "--format", "--quality", "--name"};

} // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool options = true;
    bool batch_option = false; // one of the options that only go with --apply
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && (arg == "--help" || arg == "-h"))
            return Only(CommandLine::Action::Help);
        if (options && arg == "--version")
            return Only(CommandLine::Action::Version);
        // A lone "-" counts as a file name, as does everything after "--".
        if (!options || arg.size() <= 1 || arg[0] != '-') {
            files.push_back(arg);
            continue;
        }
        // Without a "=", find gives npos and the name is the whole argument. For "--quality=85" it
        // is "--quality", and the value starts one past the "=".
        const std::string name = arg.substr(0, arg.find('='));
        bool valued = false;
        for (const char* known : kValued)
            valued = valued || name == known;
        if (!valued)
            return Usage("unknown option " + arg);
        std::string value;
        if (name.size() < arg.size()) {
            value = arg.substr(name.size() + 1);
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like: in "--output --format",
            // "--format" is the folder.
            value = argv[++i];
        } else {
            return Usage(name + " needs a value");
        }
        if (name == "--apply") {
            line.recipe = value;
        } else {
            batch_option = true;
            if (name == "--output") {
                line.output = value;
            } else if (name == "--format") {
                line.format = value;
            } else if (name == "--name") {
                line.name_pattern = value;
            } else {
                int quality = -1;
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), quality);
                // from_chars stops at the first character it cannot use, so the end must be
                // reached too: "85%" reads 85 but leaves "%" and is refused. An empty value ends
                // here as well, before the check below.
                if (error != std::errc() || end != value.data() + value.size() || quality < 0 ||
                    quality > 100)
                    return Usage("--quality takes a whole number from 0 to 100, not \"" + value +
                                 "\"");
                line.quality = quality;
            }
        }
        if (value.empty())
            return Usage(name + " needs a value");
    }
    if (line.recipe.empty()) {
        if (batch_option)
            return Usage("--output, --format, --quality and --name go with --apply");
        if (files.size() > 1) {
            CommandLine usage = Usage("one file at a time");
            usage.file = files.front();
            return usage;
        }
        line.file = files.empty() ? std::string() : files.front();
        return line;
    }
    if (line.output.empty())
        return Usage("--apply needs --output, the folder the results go into");
    if (files.empty())
        return Usage("--apply needs at least one file to make the recipe on");
    line.action = CommandLine::Action::Apply;
    line.files = std::move(files);
    return line;
}
