#pragma once

// Every edit command of the Image and Filter menus, one row each: its name and history text,
// how it gets its settings, what it runs, what follows it, when it is offered and how it is
// undone. The preview dialog lays out its sliders from the row, the editor runs the row, and
// RefreshMenu offers it by its row; the preview and the editor run the same operation, so a
// preview and its result cannot differ.

#include "dialogs/ImageMode.h"
#include "imaging/ImgProcessor.h"
#include "imaging/ToneMaps.h"
#include "platform/DisplayColours.h"

#include <array>
#include <functional>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

// How a size among the settings was chosen, so that a recipe can make it again on a picture of
// another size: in pixels, each side on its own; as a percentage of the picture; or in pixels
// with the picture's proportions kept.
enum class SizeChosen { Pixels, Percent, Proportions };

// The settings a command's operation reads: the values of its dialog's sliders or its own
// dialog's, and the mode of the image it runs on.
struct PreviewParams {
    int int1 = 0;
    int int2 = 0;
    double real1 = 0;
    double real2 = 0;
    double real3 = 0;
    ImageMode mode;
    LevelsSettings levels = {}; // Levels
    CurvesSettings curves = {}; // Curves
    // A size in int1 x int2 (Scale Image, Image Size): how it was chosen, and the percentage
    // when it was chosen by one.
    SizeChosen size_chosen = SizeChosen::Pixels;
    double percent = 100;

    bool operator==(const PreviewParams&) const = default;
};

// What a slider position gives: an int or a double, from the position and the slider's maximum,
// kept in one field of the settings of that type.
struct IntValue {
    int PreviewParams::*field;
    int (*of)(int pos, int max);
};
struct RealValue {
    double PreviewParams::*field;
    double (*of)(int pos, int max);
};

struct SliderRow {
    const char* label = nullptr; // null keeps the template's text
    int min = 0, max = 0, start = 0;
    std::variant<IntValue, RealValue> value = IntValue{};
    const char* key = nullptr; // the value's name in a recipe
};

// What follows a command's operation, in this order: show the result, refresh the menu (Undo
// and Redo alone without it), the histogram (while its view is on), repaint the window.
enum FollowUp : unsigned {
    kShow = 1,
    kMenu = 2,
    kHistogram = 4,
    kRepaint = 8,
    kShowIfConverted = 16, // show, unless the result is the very image it started from
};

// When RefreshMenu offers a command, beside a loaded image: its class of colour-mode rules.
enum class Offered {
    WithImage,   // in every mode
    Grayscale,   // not in HSV or YCrCb
    ColourSpace, // HSV Color, YCrCb Color: in blue-green-red only
    Rgb,         // not in gray
    Equalize,    // in gray only
    Colour,      // with an image, in blue-green-red only (White Balance)
    Tone,        // with an image, in blue-green-red or gray: not in HSV or YCrCb
};

// Whether a command of class `offered` is available for a picture in `mode`, loaded or not.
// The mode rules run whatever `loaded` is, in order, each overriding what came before.
bool IsOffered(Offered offered, bool loaded, const ImageMode& mode);
// Why a command of class `offered` is not available for a loaded picture: "it needs a gray
// picture".
const char* NotOfferedReason(Offered offered);

// How a row's step is kept in a recipe (batch/Recipe.h).
enum class RecipeForm {
    Values,     // its settings as chosen: each used slider's value under the slider's key
    PerPicture, // worked out again from each picture (Auto Levels): no settings
    Levels,     // `levels`
    Curves,     // `curves`
    Balance,    // temperature in real1, tint in real2
    Size,       // int1 x int2, relative to the picture as `size_chosen` says
    Scale,      // the same, with the filter in real1
    LeftOut,    // cannot be made again on another picture
};

struct EditCommand;

// An operation with its settings chosen: what the editor applies to the whole image.
using ChosenEdit = std::function<void(ImgProcessor& processor, const cv::Mat& src, cv::Mat& dst)>;

// A dialog of a command's own, in place of the sliders of the preview dialog. It gives the
// chosen settings, or nothing when the user cancels; the row's operation with them bound
// (EditCommand::With) is the edit. It keeps the preview rules: it previews the row's operation
// live on a reduced copy of `image` with the settings it shows.
using SettingsDialog = std::optional<PreviewParams> (*)(const EditCommand& command,
                                                        const cv::Mat& image,
                                                        const platform::DisplayColours& colours);

using EditOperation = void (*)(ImgProcessor& processor, const cv::Mat& src, cv::Mat& dst,
                               const PreviewParams& params);

inline constexpr int kDirect = -1; // the preview mode of a command without settings

struct EditCommand {
    int id;                   // the menu command
    const char* key;          // its step's name in a recipe: "brightness"
    const char* name;         // in an error box and in the Edit menu: "Undo Brightness"
    const char* history_text; // the line of the history list
    // The preview dialog's mode (ImgPreview::MODE_*), or kDirect: run at once, unless it has a
    // dialog of its own.
    int mode = kDirect;
    std::array<SliderRow, 3> sliders = {}; // the first `slider_count` are used, the others disabled
    int slider_count = 0;
    EditOperation run = nullptr;
    unsigned follow_ups = 0;
    Offered offered = Offered::WithImage;
    // The mode the result is in, from the mode before; null keeps it.
    ImageMode (*mode_after)(ImageMode before) = nullptr;
    // The operation fills a copy of the image in place, instead of an empty destination.
    bool own_destination = false;
    // It changes each sample by its value alone (on images of some types at least), so the
    // histogram of its result can come from the source's counts.
    bool per_sample = false;
    // False: the preview dialog only shows the values, not the result (Image Size).
    bool live = true;
    // The command whose operation undoes this one exactly, so its history entry keeps no
    // pixels; 0 for none. An operation that is its own inverse names itself.
    int inverse = 0;
    SettingsDialog dialog = nullptr;
    // A direct command whose settings come from the picture itself (Auto Levels): they are
    // taken from the whole image once and bound, so the result and its histogram's map agree.
    ChosenEdit (*from_image)(const cv::Mat& image) = nullptr;
    // Names its preview in an error box, where that differs from `name`.
    const char* preview_name = nullptr;
    // The preview lies under a grid, and a line drawn along what should be level sets the
    // first slider (an angle in degrees) to the turn that levels it.
    bool guides = false;
    // Scales settings that are lengths in picture pixels (a blur radius) by `scale`, the
    // reduced copy's size over the image's, so the preview looks as the result will; null:
    // the preview takes the settings as they are.
    void (*to_reduced)(PreviewParams& params, double scale) = nullptr;
    // How a recipe keeps its step.
    RecipeForm recipe = RecipeForm::Values;

    bool Previewed() const { return mode != kDirect || dialog; }
    // The row's operation with `params` bound.
    ChosenEdit With(const PreviewParams& params) const;
};

// Every row, in menu order.
std::span<const EditCommand> EditCommands();
// The row of a menu command, or of a preview mode, or of a recipe's step name; nullptr if there
// is none.
const EditCommand* FindEditCommand(int id);
const EditCommand* FindRecipeStep(std::string_view key);
const EditCommand* FindPreviewMode(int mode);
