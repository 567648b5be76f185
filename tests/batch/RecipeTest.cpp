// Recipes: written and read back, every way a recipe is refused with its line, and the steps
// made again on pictures of other sizes.

#include "batch/Recipe.h"

#include "dialogs/CommandError.h"
#include "dialogs/ScaleDialog.h"
#include "loader/LoadedImage.h"
#include "res/resource.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <string>

namespace {

// A step of `command` whose every setting is off its start, so that a lost one shows.
RecipeStep Unusual(const EditCommand& command) {
    RecipeStep step;
    step.command = command.id;
    PreviewParams& p = step.params;
    // Each case fills only the fields its form of recipe uses and leaves the rest at their
    // defaults, so a step read back can equal it only if the writer and the reader agree on that
    // form.
    switch (command.recipe) {
    case RecipeForm::Values:
        for (int i = 0; i < command.slider_count; ++i) {
            const SliderRow& slider = command.sliders[std::size_t(i)];
            // A third of the way along the slider, in whole positions: a row from 0 to 255 gives
            // 85. The division comes after the subtraction, so a row with a negative minimum still
            // counts from that minimum.
            const int pos = slider.min + (slider.max - slider.min) / 3;
            // A slider's value is a variant of whole and real settings. Either one carries a
            // pointer to its member of PreviewParams and an `of` that turns the slider position
            // into the setting, so one lambda writes both kinds.
            std::visit([&](const auto& v) { p.*v.field = v.of(pos, slider.max); }, slider.value);
        }
        break;
    case RecipeForm::PerPicture:
        // Such a step carries no numbers of its own; only the kept form is set and the params stay
        // as they start.
        step.kept = Kept::PerPicture;
        break;
    case RecipeForm::Levels:
        // Two channels get different values and the others keep their defaults, so levels that end
        // up under another channel show as a difference.
        p.levels.levels[0] = {12, 240, 1.7, 5, 250};
        p.levels.levels[3] = {0, 200, 0.45, 0, 255};
        break;
    case RecipeForm::Curves:
        // The points rise in input, as the reader demands; a curve that goes back is refused. The
        // two curves also differ in their number of points, which catches a fixed count.
        p.curves.curves[0] = {{0, 10}, {64, 90}, {255, 240}};
        p.curves.curves[2] = {{0, 0}, {128, 100}, {200, 220}, {255, 255}};
        break;
    case RecipeForm::Balance:
        // Fractional and of opposite signs, so that a value rounded to a whole number, a lost sign
        // or the two swapped would show.
        p.real1 = 12.5;
        p.real2 = -7.3;
        break;
    case RecipeForm::Size:
        step.kept = Kept::Fractions;
        // A third has no exact decimal form, so the comparison after reading back holds only if
        // the text carries enough digits. A size uses just the width and height here; left and top
        // stay 0.
        step.fractions = {0, 0, 0.5, 1.0 / 3};
        break;
    case RecipeForm::Scale:
        step.kept = Kept::LongestSide;
        step.longest_side = 640;
        // For Scale, real1 holds the choice of filter, the same field ScaleBy sets from its
        // `filter` argument.
        p.real1 = 2;
        break;
    // The step returns with nothing but its command. The round trip skips these rows, since a
    // recipe does not keep them.
    case RecipeForm::LeftOut:
        break;
    }
    return step;
}

// All four are fractions of the picture, and w and h are lengths, not the right and bottom edges:
// 0.25, 0.1, 0.5, 0.8 on 640 x 480 is the rectangle at 160, 48 of 320 x 384.
RecipeStep Crop(double x, double y, double w, double h) {
    RecipeStep step;
    step.command = ID_IMAGE_CROP;
    step.kept = Kept::Fractions;
    step.fractions = {x, y, w, h};
    return step;
}

// Unusual gives the Scale row a longest side of 640, so the kept form and that number are both
// reset here; otherwise the step would carry a leftover that its percent form has no use for. 100
// leaves the size as it is.
RecipeStep ScaleBy(double percent, int filter = 0) {
    RecipeStep step = Unusual(*FindEditCommand(ID_IMAGE_SCALE));
    step.kept = Kept::Percent;
    step.longest_side = 0;
    step.params.percent = percent;
    step.params.real1 = filter;
    return step;
}

cv::Mat Varied(int cols, int rows) {
    cv::Mat image(rows, cols, CV_8UC3);
    // The seed comes from the size alone, so two calls with the same size give the same pixels.
    // The tests rely on this to compare a picture with a second copy instead of cloning it first.
    cv::RNG rng(cols * 31 + rows);
    // The upper bound of a uniform fill is exclusive, so 256 lets bytes reach 255.
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// The mode that ApplyRecipe starts from; it must match the three channels Varied makes.
ImageMode Bgr() {
    ImageMode mode;
    mode.bgr = true;
    return mode;
}

} // namespace

// Every row that a recipe keeps, with unusual settings, a crop and each way of keeping a size:
// written and read back, the same steps; and the text says how each is kept.
TEST(Recipe, RoundTripKeepsEveryStep) {
    Recipe recipe;
    for (const EditCommand& command : EditCommands())
        if (command.recipe != RecipeForm::LeftOut)
            recipe.steps.push_back(Unusual(command));
    recipe.steps.push_back(Crop(0.125, 0.2, 0.75, 0.3));
    recipe.steps.push_back(ScaleBy(33.33, 1));
    RecipeStep image_size = Unusual(*FindEditCommand(ID_IMAGE_SIZE));
    image_size.kept = Kept::LongestSide;
    // Unusual keeps this row as fractions. They are cleared because a step kept by its longest
    // side is written without them, and the step read back would then differ.
    image_size.fractions = {};
    image_size.longest_side = 1024;
    recipe.steps.push_back(image_size);
    RecipeStep pixels = ScaleBy(100);
    // The one size given in plain pixels, with the width in int1 and the height in int2. With the
    // steps above, all five forms looked for in the text below occur.
    pixels.kept = Kept::Values;
    pixels.params.int1 = 300, pixels.params.int2 = 200;
    recipe.steps.push_back(pixels);

    const std::string text = WriteRecipe(recipe);
    const Recipe read = ReadRecipe(text);
    // Must stop the test on a mismatch, since the loop below indexes both lists with one counter.
    ASSERT_EQ(read.steps.size(), recipe.steps.size());
    for (std::size_t i = 0; i < read.steps.size(); ++i) {
        SCOPED_TRACE(StepName(recipe.steps[i]));
        EXPECT_EQ(read.steps[i], recipe.steps[i]);
    }
    EXPECT_EQ(WriteRecipe(read), text) << "written the same again";
    // The words are checked literally because a round trip alone would still pass if the writer
    // and the reader both changed a word, while recipes already saved could no longer be read.
    for (const char* kept :
         {"\"values\"", "\"per picture\"", "\"fractions\"", "\"percent\"", "\"longest side\""})
        EXPECT_NE(text.find(std::string("\"kept as\": ") + kept), std::string::npos) << kept;
    EXPECT_NE(text.find("\"format\": \"Tarvio recipe\""), std::string::npos);
    EXPECT_NE(text.find("\"version\": 1"), std::string::npos);

    // And through a file.
    QTemporaryDir dir;
    // The directory and the file in it are removed when `dir` goes out of scope.
    const std::string path = dir.filePath("edits.tarvio-recipe").toStdString();
    SaveRecipe(recipe, path);
    EXPECT_EQ(LoadRecipe(path), recipe);
}

// A step made by hand is written as its row keeps it, and a size in pixels stays one.
TEST(Recipe, StepsMadeByHandAreWrittenAsTheirRowKeepsThem) {
    PreviewParams size;
    size.int1 = 300, size.int2 = 200;
    // Neither step names a kept form. Auto Levels must still come back as per picture, because the
    // writer takes the form from the command's row, not from the step's default.
    const Recipe recipe{{RecipeStep{ID_ADJUST_AUTO_LEVELS, {}}, RecipeStep{ID_IMAGE_SCALE, size}}};
    const Recipe read = ReadRecipe(WriteRecipe(recipe));
    EXPECT_EQ(read.steps[0].kept, Kept::PerPicture);
    EXPECT_EQ(read.steps[1], recipe.steps[1]);
    ImgProcessor processor;
    // The picture is 70 wide and 50 high, so 300 x 200 also shows that a size in pixels does not
    // hold to the picture's proportions.
    EXPECT_EQ(ApplyRecipe(read, Varied(50, 70), Bgr(), processor).image.size(), cv::Size(300, 200));
}

// The steps the editor records are kept relative as their dialog chose them.
TEST(Recipe, StepOfKeepsSizesAsChosen) {
    const EditCommand& scale = *FindEditCommand(ID_IMAGE_SCALE);
    const cv::Size picture(800, 600);
    PreviewParams p;
    // Half of 800 x 600 in pixels. These stay the same through the next checks; only size_chosen
    // changes, and it alone decides which form StepOf keeps.
    p.int1 = 400, p.int2 = 300, p.real1 = 1;
    p.size_chosen = SizeChosen::Percent;
    p.percent = 50;
    RecipeStep step = *StepOf(scale, p, picture);
    EXPECT_EQ(step.kept, Kept::Percent);
    EXPECT_EQ(step.params.percent, 50);
    EXPECT_EQ(step.params.int1, 0) << "no pixels of the first picture";
    p.size_chosen = SizeChosen::Proportions;
    step = *StepOf(scale, p, picture);
    EXPECT_EQ(step.kept, Kept::LongestSide);
    // The picture is wider than high, so the longest side is the new width, 400.
    EXPECT_EQ(step.longest_side, 400);
    // The same 400 x 300 on a portrait picture: its longer side is the height, so int2 is taken
    // and the longest side is 300.
    EXPECT_EQ(*StepOf(scale, p, {600, 800}),
              (RecipeStep{ID_IMAGE_SCALE, step.params, Kept::LongestSide, {}, 300}))
        << "the longer side of a portrait picture is its height";
    p.size_chosen = SizeChosen::Pixels;
    // Pixels typed in are kept as fractions of the picture they were typed for: 400 / 800 and 300
    // / 600, both 0.5.
    step = *StepOf(scale, p, picture);
    EXPECT_EQ(step.kept, Kept::Fractions);
    EXPECT_EQ(step.fractions, cv::Rect2d(0, 0, 0.5, 0.5));
    // 200 / 800, 150 / 600, 400 / 800 and 300 / 600. Quarters and halves are exact in binary,
    // which is why plain equality works here.
    EXPECT_EQ(CropStep({200, 150, 400, 300}, picture).fractions, cv::Rect2d(0.25, 0.25, 0.5, 0.5));

    // The most the dialog offers, on a picture of one pixel, reads back.
    p.int1 = int(kMaxSide), p.int2 = 5;
    // The choice is still Pixels, so on a 1 x 1 picture the fractions are kMaxSide and 5.
    // Fractions of a size may therefore exceed 1, unlike those of a crop, and the reader's range
    // has to allow it.
    const RecipeStep far = *StepOf(scale, p, {1, 1});
    p.size_chosen = SizeChosen::Percent;
    // The percentage that takes a side of one pixel to kMaxSide.
    p.percent = 100.0 * double(kMaxSide);
    const RecipeStep most = *StepOf(scale, p, {1, 1});
    const Recipe extremes{{far, most}};
    EXPECT_EQ(ReadRecipe(WriteRecipe(extremes)), extremes);
}

// Crop and the three ways of keeping a size, on pictures of other sizes and shapes; the sizes
// are worked out by hand, rounded to the nearest pixel.
TEST(Recipe, RelativeCropAndScaleFitEverySize) {
    struct Case {
        cv::Size picture;
        cv::Rect crop;           // of left 0.25, top 0.1, width 0.5, height 0.8
        cv::Size half;           // Scale 50 %
        cv::Size longest;        // Scale to a longest side of 200
        cv::Size half_by_fourth; // Image Size as half the width and a fourth of the height
    };
    // Halves round up: 101 x 37 at 50 % is 50.5 x 18.5, giving 51 x 19, where rounding to even
    // would give 50 x 18. The crop's position and lengths are rounded separately: its height is
    // 29.6, so 30, although its edges at 3.7 and 33.3 round to 29 apart.
    const Case cases[] = {
        {{640, 480}, {160, 48, 320, 384}, {320, 240}, {200, 150}, {320, 120}},
        {{480, 640}, {120, 64, 240, 512}, {240, 320}, {150, 200}, {240, 160}},
        {{101, 37}, {25, 4, 51, 30}, {51, 19}, {200, 73}, {51, 9}},
        {{3, 2}, {1, 0, 2, 2}, {2, 1}, {200, 133}, {2, 1}},
    };
    ImgProcessor processor;
    RecipeStep longest = ScaleBy(100);
    longest.kept = Kept::LongestSide;
    longest.longest_side = 200;
    RecipeStep fractions = Unusual(*FindEditCommand(ID_IMAGE_SIZE));
    // On the 3 x 2 picture a fourth of the height is 0.5, which must become 1 pixel and not 0.
    fractions.fractions = {0, 0, 0.5, 0.25};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width) + " x " + std::to_string(c.picture.height));
        const cv::Mat picture = Varied(c.picture.width, c.picture.height);

        const cv::Mat cropped =
            ApplyRecipe({{Crop(0.25, 0.1, 0.5, 0.8)}}, picture, Bgr(), processor).image;
        ASSERT_EQ(cropped.size(), c.crop.size());
        EXPECT_EQ(cv::norm(cropped, picture(c.crop), cv::NORM_INF), 0) << "the same place";

        // The expected pixels come from calling ScaleImage directly with the worked-out size. Both
        // steps leave the filter at 0, so the recipe has to resample the way Automatic does for
        // the pixels to match.
        for (const auto& [step, size] : {std::pair{ScaleBy(50), c.half}, {longest, c.longest}}) {
            cv::Mat expected;
            processor.ScaleImage(picture, expected, size, Resampling::Automatic);
            const cv::Mat scaled = ApplyRecipe({{step}}, picture, Bgr(), processor).image;
            ASSERT_EQ(scaled.size(), size);
            EXPECT_EQ(cv::norm(scaled, expected, cv::NORM_INF), 0);
        }
        EXPECT_EQ(ApplyRecipe({{fractions}}, picture, Bgr(), processor).image.size(),
                  c.half_by_fourth);
    }
    // A size works from the picture as the steps before left it.
    const cv::Mat both =
        ApplyRecipe({{Crop(0, 0, 0.5, 1), ScaleBy(50)}}, Varied(640, 480), Bgr(), processor).image;
    // The crop leaves 320 x 480 and half of that is 160 x 240. Scaling from the original size
    // would give 320 x 240.
    EXPECT_EQ(both.size(), cv::Size(160, 240));
}

// The most pixels a recipe makes of a picture is worked out without making it: the largest of
// the sizes the steps leave, the picture's own included.
TEST(Recipe, LargestPixelsIsTheLargestSizeAStepLeaves) {
    RecipeStep rotate;
    rotate.command = ID_ROTATE_90CW;
    RecipeStep longest = ScaleBy(100);
    longest.kept = Kept::LongestSide;
    longest.longest_side = 90;
    // The largest size falls in a different place in each: the picture itself when it only
    // shrinks, the last step, or the middle. From 64 x 48 the third goes to 32 x 48, then 80 x
    // 120, then a crop of that, so 9600 pixels is the answer and the final size would be too
    // small.
    const Recipe recipes[] = {
        {{ScaleBy(50)}},
        {{ScaleBy(300)}},
        {{Crop(0, 0, 0.5, 1), ScaleBy(250), Crop(0.1, 0.2, 0.3, 0.4)}},
        {{rotate, longest, ScaleBy(150)}},
    };
    ImgProcessor processor;
    for (const cv::Size size : {cv::Size(64, 48), cv::Size(7, 31), cv::Size(1, 1)})
        for (const Recipe& recipe : recipes) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                         std::to_string(recipe.steps.size()) + " steps");
            // Starts at the picture's own count, which is the answer when each step makes it
            // smaller.
            std::uint64_t largest = std::uint64_t(size.area());
            for (std::size_t n = 1; n <= recipe.steps.size(); ++n) {
                // The first n steps, run afresh on the same picture, show the size after step n,
                // which the full run does not reveal.
                const Recipe first{{recipe.steps.begin(), recipe.steps.begin() + long(n)}};
                const cv::Mat made =
                    ApplyRecipe(first, Varied(size.width, size.height), Bgr(), processor).image;
                // total() counts pixels, not channels or bytes, the same unit LargestPixels
                // returns.
                largest = std::max(largest, std::uint64_t(made.total()));
            }
            EXPECT_EQ(LargestPixels(recipe, size), largest);
        }
}

// A step not offered in the picture's mode at that step is refused by name, and so is a size
// past what Tarvio can hold; the mode follows the steps.
TEST(Recipe, StepsFollowTheModeAndTheLimits) {
    ImgProcessor processor;
    const cv::Mat colour = Varied(40, 30);
    const auto step = [](int id) { return RecipeStep{id, {}, Kept::Values, {}, 0}; };
    // Gives the message of the refusal, or an empty string if the recipe went through, in which
    // case the searches for text below fail. Any other kind of exception escapes and fails the
    // test.
    const auto refusal = [&](const Recipe& recipe, const cv::Mat& picture) -> std::string {
        try {
            ApplyRecipe(recipe, picture, Bgr(), processor);
        } catch (const CommandError& e) {
            return e.what();
        }
        return "";
    };
    const std::string equalize = refusal({{step(ID_ADJUST_EQUALIZE)}}, colour);
    EXPECT_NE(equalize.find("Step 1 of the recipe (Equalize)"), std::string::npos) << equalize;
    EXPECT_NE(equalize.find("gray"), std::string::npos) << equalize;

    // The Equalize refused just above is accepted here, because the step before it has made the
    // picture gray: the mode is judged at each step, not once at the start.
    const EditedPicture gray = ApplyRecipe({{step(ID_MODE_GRAYSCALE), step(ID_ADJUST_EQUALIZE)}},
                                           colour, Bgr(), processor);
    EXPECT_TRUE(gray.mode.gray);
    EXPECT_EQ(gray.image.channels(), 1);
    // Two steps are made before the third is refused, so the number in the message has to be that
    // of the failing step, counted from 1.
    const std::string hsv =
        refusal({{step(ID_MODE_GRAYSCALE), step(ID_ADJUST_INVERT), step(ID_MODE_HSV)}}, colour);
    EXPECT_NE(hsv.find("Step 3 of the recipe (HSV Color)"), std::string::npos) << hsv;

    RecipeStep huge = ScaleBy(100);
    huge.kept = Kept::LongestSide;
    // A square picture would get kMaxSide on both sides. The step itself is within what a recipe
    // may hold; only the picture it meets makes it too large, so the refusal comes when it is
    // applied.
    huge.longest_side = int(kMaxSide);
    const std::string large = refusal({{step(ID_ADJUST_INVERT), huge}}, Varied(1000, 1000));
    EXPECT_NE(large.find("Step 2 of the recipe (Scale Image) would make a picture of"),
              std::string::npos)
        << large;
    // A side past what an int holds is refused too, not wrapped round to a small one.
    const std::string larger = refusal({{ScaleBy(100.0 * double(kMaxSide))}}, Varied(3000, 1));
    EXPECT_NE(larger.find("would make a picture of"), std::string::npos) << larger;
    // Varied gives the same pixels again for the same size, so this compares the input with its
    // state before the recipes above ran.
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 0), Varied(40, 30).at<cv::Vec3b>(0, 0)) << "not written";
}

// Every way a recipe is refused, with the line of its step and why.
TEST(Recipe, BadRecipesAreRefusedWithLineAndReason) {
    // Step 2 of the list is on line 6.
    const auto with_step = [](const std::string& step) {
        return "{\n    \"format\": \"Tarvio recipe\",\n    \"version\": 1,\n    \"steps\": [\n"
               "        {\"step\": \"invert\", \"kept as\": \"values\"},\n        " +
               step + "\n    ]\n}\n";
    };
    struct Case {
        const char* name;
        // A std::string with its own length, since one text contains zero bytes that would end a C
        // string early.
        std::string text;
        // Counted from 1; 0 means the text is refused as a whole, as when it is too large to be
        // parsed.
        int line;
        // Only a part of the reason, so the rest of the wording may change freely.
        const char* reason;
    };
    // Near the largest file, the line of its last step.
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "{\"step\": \"invert\", \"kept as\": \"values\"},\n";
    // A complete and valid channel, so that a levels case fails only for the channel it leaves out
    // or spoils.
    const std::string levels_channel = R"({"black": 0, "gamma": 1, "white": 255, )"
                                       R"("output black": 0, "output white": 255})";
    // Where a text has two faults, the case also fixes which is reported: an unknown member or a
    // second list comes before the list being empty, and an unknown step name before its missing
    // "kept as".
    const Case cases[] = {
        {"not JSON", "{\n  \"format\": \"Tarvio recipe\",\n  \"version\": 1,,\n}", 3, "not JSON"},
        {"not text at all", std::string("\x89PNG\r\n\x1a\n\0\0", 10), 1, "not JSON"},
        {"a list, not an object", "[1, 2]", 1, "not a Tarvio recipe"},
        {"another format", R"({"format": "other", "version": 1, "steps": []})", 1,
         "not a Tarvio recipe"},
        {"no format", R"({"version": 1, "steps": []})", 1, "not a Tarvio recipe"},
        {"a later version", R"({"format": "Tarvio recipe", "version": 2, "steps": []})", 1,
         "version 2, made by a later Tarvio"},
        {"a version in words", R"({"format": "Tarvio recipe", "version": "1", "steps": []})", 1,
         "\"version\" must be a whole number"},
        {"a version 0.5", R"({"format": "Tarvio recipe", "version": 0.5, "steps": []})", 1,
         "\"version\" must be a whole number"},
        {"no steps", R"({"format": "Tarvio recipe", "version": 1})", 1, "no list of \"steps\""},
        {"an empty list", R"({"format": "Tarvio recipe", "version": 1, "steps": []})", 1,
         "no steps"},
        {"an unknown member", R"({"format": "Tarvio recipe", "version": 1, "steps": [], "x": 1})",
         1, "has no \"x\""},
        {"two lists", R"({"format": "Tarvio recipe", "version": 1, "steps": [], "steps": []})", 1,
         "more than one list"},
        {"too large", std::string(kMaxRecipeBytes + 1, ' '), 0, "larger than a recipe"},
        {"a step that is no object", with_step("42"), 6, "step 2 must be an object"},
        {"an unknown step", with_step(R"({"step": "sharpen more", "kept as": "values"})"), 6,
         "unknown step \"sharpen more\""},
        {"a step without its name", with_step(R"({"kept as": "values"})"), 6,
         "step 2 has no \"step\""},
        {"a name that is no text", with_step(R"({"step": 7, "kept as": "values"})"), 6,
         "must be text"},
        {"no kept as", with_step(R"({"step": "invert"})"), 6, "has no \"kept as\""},
        {"an unknown kept as", with_step(R"({"step": "invert", "kept as": "inches"})"), 6,
         "unknown \"kept as\" \"inches\""},
        {"kept as another form",
         with_step(R"({"step": "brightness", "kept as": "percent", "amount": 5})"), 6,
         "\"brightness\" is kept as \"values\", not as \"percent\""},
        {"a missing value", with_step(R"({"step": "brightness", "kept as": "values"})"), 6,
         "\"brightness\" has no \"amount\""},
        {"a value in words",
         with_step(R"({"step": "brightness", "kept as": "values", "amount": "20"})"), 6,
         "must be a number"},
        {"a value out of range",
         with_step(R"({"step": "brightness", "kept as": "values", "amount": 300})"), 6,
         "outside -225 to 225"},
        {"a fraction of a whole number",
         with_step(R"({"step": "threshold", "kept as": "values", "level": 12.5})"), 6,
         "must be a whole number"},
        {"an unknown setting",
         with_step(R"({"step": "brightness", "kept as": "values", "amount": 5, "colour": 1})"), 6,
         "no setting \"colour\""},
        {"a crop past the edge",
         with_step(R"({"step": "crop", "kept as": "fractions", "left": 0.5, "top": 0, )"
                   R"("width": 0.6, "height": 1})"),
         6, "reaches past the picture"},
        {"an empty crop",
         with_step(R"({"step": "crop", "kept as": "fractions", "left": 0.5, "top": 0, )"
                   R"("width": 0, "height": 1})"),
         6, "is empty"},
        {"a crop before the picture",
         with_step(R"({"step": "crop", "kept as": "fractions", "left": -0.1, "top": 0, )"
                   R"("width": 0.5, "height": 1})"),
         6, "outside 0 to 1"},
        {"a crop in pixels", with_step(R"({"step": "crop", "kept as": "values"})"), 6,
         "kept as \"fractions\""},
        {"a scale by nothing",
         with_step(R"({"step": "scale", "kept as": "percent", "percent": 0, )"
                   R"("filter": "automatic"})"),
         6, "\"percent\" of \"scale\""},
        {"an unknown filter",
         with_step(R"({"step": "scale", "kept as": "percent", "percent": 50, )"
                   R"("filter": "cubic"})"),
         6, "unknown \"filter\" \"cubic\""},
        {"a longest side of no pixels",
         with_step(R"({"step": "image size", "kept as": "longest side", "longest side": 0})"), 6,
         "outside 1 to"},
        {"an empty size",
         with_step(R"({"step": "image size", "kept as": "fractions", "width": 0.5, )"
                   R"("height": 0})"),
         6, "is empty"},
        {"levels without a channel",
         with_step(R"({"step": "levels", "kept as": "values", "levels": {"all": )" +
                   levels_channel + "}}"),
         6, "need an object for \"blue\""},
        {"levels of a gamma past 10",
         with_step(R"({"step": "levels", "kept as": "values", "levels": {"all": )"
                   R"({"black": 0, "gamma": 11, "white": 255, "output black": 0, )"
                   R"("output white": 255}, "blue": )" +
                   levels_channel + ", \"green\": " + levels_channel +
                   ", \"red\": " + levels_channel + "}}"),
         6, "\"all gamma\""},
        {"a curve going back",
         with_step(R"({"step": "curves", "kept as": "values", "curves": {"all": )"
                   R"([[0, 0], [128, 10], [100, 20], [255, 255]], "blue": [[0, 0], [255, 255]], )"
                   R"("green": [[0, 0], [255, 255]], "red": [[0, 0], [255, 255]]}})"),
         6, "must rise in input"},
        {"a step that cannot be made elsewhere", with_step(R"({"step": "paste"})"), 6,
         "unknown step \"paste\""},
        {"a bad step after a byte order mark",
         "\xEF\xBB\xBF" + with_step(R"({"step": "blur", "kept as": "values"})"), 6,
         "\"blur\" has no \"size\""},
        {"a bad step after many", with_step(many + R"({"step": "blur", "kept as": "values"})"),
         20006, "\"blur\" has no \"size\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadRecipe(c.text);
            // Reached only if nothing was thrown; the loop then goes on, so one run shows each
            // case that fails.
            ADD_FAILURE() << "read";
        } catch (const RecipeError& e) {
            EXPECT_EQ(e.line(), c.line);
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
            // what() puts the line in front of the message when there is one, while reason() is
            // the bare message. The search from position 0 tests that the text starts this way.
            if (c.line > 0) {
                EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ": ", 0),
                          0u)
                    << e.what();
            }
        }
    }
}

// A file that is not there, a folder, and one too large are refused as a whole, at line 0.
TEST(Recipe, FilesThatCannotBeReadAreRefused) {
    QTemporaryDir dir;
    const std::string large = dir.filePath("large.json").toStdString();
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before LoadRecipe opens it.
    std::ofstream(large) << std::string(kMaxRecipeBytes + 10, ' ');
    for (const std::string& path :
         {dir.filePath("none.json").toStdString(), dir.path().toStdString(), large}) {
        SCOPED_TRACE(path);
        try {
            LoadRecipe(path);
            ADD_FAILURE() << "read";
        } catch (const RecipeError& e) {
            // None of the three gets as far as a step, so there is no line to name.
            EXPECT_EQ(e.line(), 0);
        }
    }
    // A folder that is not there cannot take the file; nothing is left behind.
    EXPECT_THROW(SaveRecipe({{Crop(0, 0, 1, 1)}}, dir.filePath("no/such.json").toStdString()),
                 RecipeError);
}
