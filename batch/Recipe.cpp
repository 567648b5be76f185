#include "batch/Recipe.h"

#include "dialogs/CommandError.h"

RecipeError::RecipeError(int line, const std::string& reason)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + reason : reason),
      m_line(line), m_reason(reason) {}

std::string WriteRecipe(const Recipe&) {
    throw RecipeError(0, "recipes cannot be written yet");
}

Recipe ReadRecipe(std::string_view) {
    throw RecipeError(0, "recipes cannot be read yet");
}

Recipe LoadRecipe(const std::string& path) {
    (void)path;
    throw RecipeError(0, "recipes cannot be read yet");
}

void SaveRecipe(const Recipe&, const std::string&) {
    throw RecipeError(0, "recipes cannot be written yet");
}

EditedPicture ApplyRecipe(const Recipe& recipe, const cv::Mat& image, ImageMode mode,
                          ImgProcessor& processor) {
    EditedPicture picture{image, mode};
    for (const RecipeStep& step : recipe.steps) {
        const EditCommand* command = FindEditCommand(step.command);
        if (!command)
            throw CommandError("This recipe has a step Tarvio does not know.");
        PreviewParams params = step.params;
        params.mode = picture.mode;
        cv::Mat result;
        if (command->own_destination)
            result = picture.image.clone();
        const ChosenEdit edit =
            command->from_image ? command->from_image(picture.image) : command->With(params);
        edit(processor, picture.image, result);
        picture.image = result;
        if (command->mode_after)
            picture.mode = command->mode_after(picture.mode);
    }
    return picture;
}
