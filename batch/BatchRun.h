#pragma once

// A recipe made on many pictures at once: each is read, edited and written under a new name in
// an output folder, several at a time. Originals stay as they are unless the user asked for
// them to be replaced; nothing is written over any other file, and a file cut short by a
// cancel or a full disk never stays.

#include "batch/Recipe.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The name pattern language: "{name}" is the picture's file name without its extension, "{n}"
// its place in the list (1, 2, ...), "{{" and "}}" a brace; anything else stands as it is. The
// output format's extension is always added.
inline constexpr const char* kDefaultNamePattern = "{name}";

struct BatchSettings {
    std::vector<std::string> files;
    std::string output_folder;
    // The extension of the format to write, without its dot ("jpg", "png"); empty keeps each
    // picture's own.
    std::string format;
    // Save Option's value: the JPEG quality, the PNG compression level (clamped to 0..9), nothing
    // for the other formats.
    int quality = 50;
    std::string name_pattern = kDefaultNamePattern;
    bool keep_metadata = true; // as Save keeps it
    // The user confirmed that a picture whose output has its own name in its own folder is
    // replaced. No other file is ever written over.
    bool replace_originals = false;
    unsigned threads = 0; // pictures at a time at most; 0 for one per core
};

// Why a pattern cannot be used, or "" when it can.
std::string NamePatternProblem(std::string_view pattern);
// The output file name (without a folder) of `file`, the `number`-th picture, in `format` (the
// extension without its dot; empty keeps the file's own). Assumes a usable pattern.
std::string OutputName(std::string_view pattern, const std::string& file, std::size_t number,
                       const std::string& format);

// Why the settings as a whole cannot be run (no pictures, no output folder, a bad pattern, a
// format Tarvio cannot write), or "" when they can.
std::string BatchProblem(const BatchSettings& settings);

// What becomes of one picture, worked out before anything is read.
struct BatchPlanItem {
    std::string input;
    std::string output;             // the path to write
    std::string refusal;            // why it is not written at all, or ""
    bool replaces_original = false; // the output is the picture's own file
};
std::vector<BatchPlanItem> PlanBatch(const BatchSettings& settings);
// How many pictures would be written over themselves: what to ask the user about, once.
std::size_t OriginalsReplaced(const std::vector<BatchPlanItem>& plan);

struct BatchFileResult {
    std::string input;
    std::string output;
    bool written = false;
    bool cancelled = false; // stopped by a cancel: neither written nor failed
    std::string reason;     // why it failed; a phrase that can follow the file's name and ": "
    std::string note;       // beside a written file: what the user should know, or ""
};

struct BatchCallbacks {
    // Told of each picture as it ends (written, failed or cancelled), with the count of those
    // ended so far and of all; one call at a time, from any thread.
    std::function<void(const BatchFileResult& result, std::size_t ended, std::size_t total)>
        file_ended;
    // Asked often, from any thread; true stops the run within the pictures in hand.
    std::function<bool()> cancelled;
};

struct BatchOutcome {
    std::size_t written = 0;
    std::size_t not_done = 0;              // left or stopped by a cancel
    std::vector<BatchFileResult> failures; // in the order of the list
    bool cancelled = false;
    std::size_t most_at_once = 0; // the most pictures held at the same time
};

// Makes the recipe on every picture of `settings` and writes them. Never throws for a bad file,
// a failed step or a full disk: each failure is named in the outcome.
BatchOutcome RunBatch(const Recipe& recipe, const BatchSettings& settings,
                      const BatchCallbacks& callbacks = {});

// The memory pictures may take at the same time: what the loader's limits allow and, below
// that, what the system says is available now.
std::uint64_t BatchMemoryBudget();
