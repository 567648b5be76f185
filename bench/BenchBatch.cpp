// The helpers of batch.sh: the test photos and the recipe it times.
//
//   tarvio_batch_bench pictures DIR COUNT   COUNT JPEGs of 4000 x 3000 at quality 92, each a
//                                           different crop of the bench's test picture
//   tarvio_batch_bench recipe PATH          Auto Levels, Scale to 50 % and Sharpen (100 %,
//                                           radius 2, threshold 0), as a recipe file

#include "BenchCommon.h"
#include "batch/Recipe.h"
#include "res/resource.h"

#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

int Pictures(const std::string& folder, int count) {
    const cv::Mat& source = bench::TestImage(); // 6000 x 4000
    for (int i = 0; i < count; ++i) {
        const cv::Rect crop((i * 173) % (source.cols - kWidth + 1),
                            (i * 89) % (source.rows - kHeight + 1), kWidth, kHeight);
        char name[32];
        std::snprintf(name, sizeof name, "/photo-%03d.jpg", i + 1);
        if (!cv::imwrite(folder + name, source(crop), {cv::IMWRITE_JPEG_QUALITY, 92})) {
            std::fprintf(stderr, "could not write %s%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}

int WriteRecipeFile(const std::string& path) {
    // Each step as the editor records it when the command is chosen on one of the photos.
    const cv::Size picture(kWidth, kHeight);
    PreviewParams scale;
    scale.int1 = kWidth / 2;
    scale.int2 = kHeight / 2;
    scale.size_chosen = SizeChosen::Percent;
    scale.percent = 50;
    PreviewParams sharpen;
    sharpen.int1 = 100;
    sharpen.real1 = bench::kSharpenRadius;
    sharpen.int2 = 0;
    Recipe recipe;
    for (const auto& [command, params] :
         {std::pair{ID_ADJUST_AUTO_LEVELS, PreviewParams{}}, std::pair{ID_IMAGE_SCALE, scale},
          std::pair{ID_FILTER_SHARPEN, sharpen}}) {
        const std::optional<RecipeStep> step = StepOf(*FindEditCommand(command), params, picture);
        if (!step) {
            std::fprintf(stderr, "command %d makes no step\n", command);
            return 1;
        }
        recipe.steps.push_back(*step);
    }
    try {
        SaveRecipe(recipe, path);
    } catch (const RecipeError& error) {
        std::fprintf(stderr, "could not write the recipe: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "pictures" && argc == 4)
        return Pictures(argv[2], std::atoi(argv[3]));
    if (what == "recipe" && argc == 3)
        return WriteRecipeFile(argv[2]);
    std::fprintf(stderr, "usage: %s pictures DIR COUNT | recipe PATH\n", argv[0]);
    return 2;
}
