#pragma once

// A recipe: the edits made to one picture, step by step with their settings, kept so that the
// same edits can be made to other pictures. Sizes and selections are kept relative to the
// picture, so that a step fits pictures of other sizes.

#include "dialogs/EditCommands.h"
#include "dialogs/ImageMode.h"
#include "imaging/ImgProcessor.h"

#include <opencv2/core/mat.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One step: a command of the edit command table (or Crop to Selection) with its settings.
struct RecipeStep {
    int command = 0;      // the menu command, ID_...
    PreviewParams params; // its settings; `params.mode` is not kept
};

struct Recipe {
    std::vector<RecipeStep> steps;
    bool empty() const { return steps.empty(); }
};

// A recipe that cannot be read: the line of the step at fault (0 for the file as a whole) and
// why, in words.
class RecipeError : public std::runtime_error {
public:
    RecipeError(int line, const std::string& reason);
    int line() const { return m_line; }
    const std::string& reason() const { return m_reason; }

private:
    int m_line;
    std::string m_reason;
};

// The recipe as the small JSON text that Save Edits as Recipe writes.
std::string WriteRecipe(const Recipe& recipe);
// Reads that text back; throws RecipeError for an unknown step or a bad value.
Recipe ReadRecipe(std::string_view text);
// The same from and to a file; a file that cannot be read or written throws RecipeError (line 0).
Recipe LoadRecipe(const std::string& path);
void SaveRecipe(const Recipe& recipe, const std::string& path);

// A picture after every step of a recipe.
struct EditedPicture {
    cv::Mat image;
    ImageMode mode;
};
// Makes every step on `image` (in `mode`) in turn, as the editor would; `image` is not written.
// Throws CommandError naming the step that failed.
EditedPicture ApplyRecipe(const Recipe& recipe, const cv::Mat& image, ImageMode mode,
                          ImgProcessor& processor);
