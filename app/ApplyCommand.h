#pragma once

// tarvio --apply: a recipe made on many files without a window or a display.

#include "app/CommandLine.h"

#include <cstdio>

// Runs the batch the command line asks for, telling each file's end and a summary on `out`;
// the exit status: 0 when every file was written, 1 when some failed, 2 when the recipe cannot
// be read or the settings cannot be run.
int RunApplyCommand(const CommandLine& line, std::FILE* out = stderr);
