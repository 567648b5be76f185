#pragma once

// A recipe: the edits made to one picture, step by step with their settings, kept so that the
// same edits can be made to other pictures. Sizes and selections are kept relative to the
// picture, so that a step fits pictures of other sizes.

#include "dialogs/EditCommands.h"
#include "dialogs/ImageMode.h"
#include "imaging/ImgProcessor.h"

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// How a step keeps its settings, so that it fits pictures of other sizes.
enum class Kept {
    Values,      // as chosen; a size in pixels (int1 x int2), the same on every picture
    PerPicture,  // worked out again from each picture (Auto Levels, Auto White Balance)
    Fractions,   // a crop's rectangle, or a size's width and height, as fractions of the picture
    Percent,     // a size as a percentage of the picture (`params.percent`)
    LongestSide, // a size with the picture's proportions, its longer side `longest_side` pixels
};

// One step: a command of the edit command table (or Crop to Selection, ID_IMAGE_CROP) with its
// settings.
struct RecipeStep {
    int command = 0;      // the menu command, ID_...
    PreviewParams params; // its settings; `params.mode` is not kept, nor a size in pixels
    Kept kept = Kept::Values;
    // Kept::Fractions: of a crop, the rectangle (x, y, width, height); of a size, its width and
    // height (x and y 0).
    cv::Rect2d fractions = {};
    int longest_side = 0; // Kept::LongestSide

    bool operator==(const RecipeStep&) const = default;
};

struct Recipe {
    std::vector<RecipeStep> steps;
    bool empty() const { return steps.empty(); }
    bool operator==(const Recipe&) const = default;
};

// The step that makes `command` with `params` again, chosen on a picture of `picture` pixels,
// kept as its row's recipe form says; nothing for a command that cannot be made again on another
// picture.
std::optional<RecipeStep> StepOf(const EditCommand& command, const PreviewParams& params,
                                 cv::Size picture);
// Crop to Selection of `selection` on a picture of `picture` pixels.
RecipeStep CropStep(cv::Rect selection, cv::Size picture);
// The name a step goes by in messages: its menu name ("Brightness", "Crop to Selection").
std::string StepName(const RecipeStep& step);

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

// The largest recipe read, in bytes; a recipe of hand-made steps is a few kilobytes.
inline constexpr std::uint64_t kMaxRecipeBytes = 1 << 20;
// What the file says it is, and the version this Tarvio writes and reads up to.
inline constexpr const char* kRecipeFormat = "Tarvio recipe";
inline constexpr int kRecipeVersion = 1;

// The recipe as the small JSON text that Save Edits as Recipe writes.
std::string WriteRecipe(const Recipe& recipe);
// Reads that text back; throws RecipeError for an unknown step or a bad value.
Recipe ReadRecipe(std::string_view text);
// The same from and to a file; a file that cannot be read or written throws RecipeError (line 0).
// A file is replaced whole or not at all.
Recipe LoadRecipe(const std::string& path);
void SaveRecipe(const Recipe& recipe, const std::string& path);

// A picture after every step of a recipe.
struct EditedPicture {
    cv::Mat image;
    ImageMode mode;
};
// Makes every step on `image` (in `mode`) in turn, as the editor would, with sizes worked out
// from the picture as it is at that step; `image` is not written. Throws CommandError naming the
// step that failed, or that cannot be made in the picture's mode at that step; running out of
// memory throws std::bad_alloc.
EditedPicture ApplyRecipe(const Recipe& recipe, const cv::Mat& image, ImageMode mode,
                          ImgProcessor& processor);
// The most pixels a picture of `picture` pixels has at any step of the recipe, itself
// included: what it takes in memory while the recipe is made on it.
std::uint64_t LargestPixels(const Recipe& recipe, cv::Size picture);
