#include "app/ApplyCommand.h"
#include "app/CommandLine.h"
#include "app/TarvioApp.h"

#include <cstdio>

namespace {
CTarvioApp theApp;
}

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(kHelp, stdout);
        return 0;
    case CommandLine::Action::Version:
        std::puts("tarvio 1.0");
        return 0;
    case CommandLine::Action::Usage:
        std::fprintf(stderr, "tarvio: %s\n%s", line.error.c_str(), kUsage);
        return 2;
    case CommandLine::Action::Apply:
        // No window and no display: nothing of Qt's is started.
        return RunApplyCommand(line);
    case CommandLine::Action::Run:
        break;
    }
    theApp.m_start_file = line.file;
    // Only the program name goes on: a file name must never be taken for a Qt option.
    int qt_argc = 1;
    return theApp.Run(qt_argc, argv);
}
