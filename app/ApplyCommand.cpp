/*
 * Turns a parsed command line into a batch and reports on it in plain text. The recipe is loaded
 * and the settings are checked before any picture is touched; then RunBatch does the work and
 * calls back as each file ends. The summary and the exit status come from the outcome it returns.
 */
#include "app/ApplyCommand.h"

#include "batch/BatchRun.h"
#include "batch/Recipe.h"
#include "imaging/ImageMemory.h"

#include <exception>

int RunApplyCommand(const CommandLine& line, std::FILE* out) {
    Recipe recipe;
    try {
        recipe = LoadRecipe(line.recipe);
    } catch (const RecipeError& error) {
        std::fprintf(out, "tarvio: the recipe \"%s\" cannot be used: %s\n", line.recipe.c_str(),
                     error.what());
        return 2;
    }
    BatchSettings settings;
    settings.files = line.files;
    settings.output_folder = line.output;
    settings.format = line.format;
    settings.quality = line.quality;
    if (!line.name_pattern.empty())
        settings.name_pattern = line.name_pattern;
    // RunBatch checks this too, but would count the problem as a failure of every file; checked
    // here, it is told once, with status 2.
    if (const std::string problem = BatchProblem(settings); !problem.empty()) {
        std::fprintf(out, "tarvio: %s\n", problem.c_str());
        return 2;
    }
    UseImageAllocator();
    BatchCallbacks callbacks;
    // Called from the batch's worker threads, one at a time under its lock, so lines do not mix.
    callbacks.file_ended = [out](const BatchFileResult& result, std::size_t, std::size_t) {
        if (result.written && result.note.empty())
            std::fprintf(out, "%s: done\n", result.input.c_str());
        else if (result.written)
            std::fprintf(out, "%s: done, %s\n", result.input.c_str(), result.note.c_str());
        else
            std::fprintf(out, "%s: %s\n", result.input.c_str(), result.reason.c_str());
        std::fflush(out);
    };
    const BatchOutcome outcome = RunBatch(recipe, settings, callbacks);
    const std::size_t total = settings.files.size();
    std::fprintf(out, "tarvio: %zu of %zu %s written into \"%s\"", outcome.written, total,
                 total == 1 ? "file" : "files", settings.output_folder.c_str());
    if (!outcome.failures.empty())
        std::fprintf(out, ", %zu failed", outcome.failures.size());
    std::fputs(".\n", out);
    return outcome.written == total ? 0 : 1;
}
