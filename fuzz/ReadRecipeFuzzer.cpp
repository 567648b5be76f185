// libFuzzer harness for reading a recipe, the text a batch or the command line is given. A
// RecipeError with a reason is a normal outcome; a crash, a leak, a sanitizer report, another
// exception, or a recipe that does not read back as itself once written is a fault.

#include "batch/Recipe.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "ReadRecipe broke its promise: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Recipe recipe;
    try {
        recipe = ReadRecipe(text);
    } catch (const RecipeError& e) {
        if (e.reason().empty() || e.line() < 0)
            Fail("a refusal without a reason");
        return 0;
    }
    if (recipe.empty())
        Fail("a recipe of no steps was read");
    try {
        if (!(ReadRecipe(WriteRecipe(recipe)) == recipe))
            Fail("what was read does not read back the same once written");
    } catch (const RecipeError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fail("what was read is refused once written");
    }
    return 0;
}
