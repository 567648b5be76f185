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
#include <string>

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
    Recipe recipe;
    recipe.steps.push_back({ID_ADJUST_AUTO_LEVELS, {}});
    RecipeStep scale{ID_IMAGE_SCALE, {}};
    scale.params.int1 = kWidth / 2;
    scale.params.int2 = kHeight / 2;
    recipe.steps.push_back(scale);
    RecipeStep sharpen{ID_FILTER_SHARPEN, {}};
    sharpen.params.int1 = 100;
    sharpen.params.real1 = bench::kSharpenRadius;
    sharpen.params.int2 = 0;
    recipe.steps.push_back(sharpen);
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
