/*
 * Keeps the edit commands as rows of one static table, with the functions that find a row, decide
 * whether it applies and bind its settings. A row ties a menu id to its sliders or its own dialog,
 * to the operation it runs and to what follows; the small converters at the top turn slider
 * positions into setting values. Lookups by id, recipe key or preview mode hand out pointers into
 * the table. With then joins a row's operation to chosen settings, which gives an edit that needs
 * only a processor, a source and a destination. IsOffered sees only mode flags, so the colour
 * operations check the picture's channels themselves.
 */
#include "dialogs/EditCommands.h"

#include "dialogs/CommandError.h"
#include "dialogs/ImgPreview.h"
#include "dialogs/ScaleDialog.h"
#include "dialogs/ToneDialogs.h"
#include "dialogs/WhiteBalanceDlg.h"
#include "res/resource.h"

#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>

namespace {

using P = const PreviewParams&;
using M = ImgProcessor&;
using S = const cv::Mat&;
using D = cv::Mat&;

// How a slider position becomes its value.
constexpr int Position(int pos, int) {
    // The maximum goes unused here, but it has to stay in the signature: IntValue::of passes it to
    // whichever converter a row names.
    return pos;
}
// Sliders count up from 0, so a signed value is measured from the middle of the range. With a
// maximum of 450, position 225 gives 0, position 0 gives -225 and position 450 gives 225. An odd
// maximum would round its half down.
constexpr int Centred(int pos, int max) {
    return pos - max / 2;
}
// Gives an integer slider steps of 0.1. Contrast starts at position 10, which is a factor of 1.0,
// and ends at 100, which is 10.0.
constexpr double Tenths(int pos, int) {
    return pos / 10.0;
}
// Whole degrees either side of the middle, as a double because the angle and the hue live in
// real1. With a maximum of 720, position 450 gives 90.0 and position 0 gives -360.0.
constexpr double CentredDegrees(int pos, int max) {
    return (pos - max / 2) / 1.0;
}
// The middle is subtracted before the division, so the steps stay 0.1 on both sides of 0.
// Straighten has a maximum of 900: position 455 gives 0.5, and the ends give -45.0 and 45.0.
constexpr double CentredTenths(int pos, int max) {
    return (pos - max / 2) / 10.0;
}

// Each of these two names the field it fills, so two sliders of one row must not share one: the
// slider drawn last would overwrite the other's value.
constexpr IntValue kInt1Position{&PreviewParams::int1, Position};
constexpr IntValue kInt2Position{&PreviewParams::int2, Position};

// Threshold and Edge Detection leave one channel whatever the mode says; the colour conversions
// need three, and say so in words.
void NeedColour(const cv::Mat& image, const char* command) {
    // The channels of the picture decide, not a mode flag. An empty cv::Mat counts as one channel,
    // so it is refused here too. The text is a whole sentence because CommandError is shown as it
    // stands.
    if (image.channels() != 3)
        throw CommandError(std::string(command) + " needs a colour picture; this one is gray.");
}

// HSV Color and YCrCb Color: a conversion from blue-green-red, into the mode `Flag` sets.
template <int Code> void ToColourSpace(M ip, S src, D dst, const char* command) {
    // Checked before the conversion, so a gray picture gives this sentence and dst stays as it
    // was, where OpenCV would raise its own error about the channel count.
    NeedColour(src, command);
    ip.ConvertColor(src, dst, Code);
}
// Clears the three colour flags before it sets one, so that two colour spaces are never claimed at
// once. The gray flag passes through as it came. From bgr, InColourSpace<&ImageMode::hsv> gives
// hsv alone.
template <bool ImageMode::*Flag> ImageMode InColourSpace(ImageMode mode) {
    mode.hsv = mode.ycrcb = mode.bgr = false;
    mode.*Flag = true;
    return mode;
}
// Ignores the mode before and starts from one with every flag false, so exactly one flag is set in
// the result. Grayscale and RGB Color need this, since they may follow any of the other modes.
template <bool ImageMode::*Flag> ImageMode Only(ImageMode) {
    ImageMode mode;
    mode.*Flag = true;
    return mode;
}

// An image already in blue-green-red is neither converted nor shown again.
void ToRgb(M ip, S src, D dst, P p) {
    // This copies the header and shares the pixels. When neither flag below is set, dst therefore
    // still is the source image, which is the case kShowIfConverted recognises and does not show
    // again.
    dst = src;
    // Only a picture that is about to be converted has to have three channels; in the other modes
    // it passes through untouched.
    if (p.mode.ycrcb || p.mode.hsv)
        NeedColour(src, "RGB Color");
    if (p.mode.ycrcb) {
        // Lets go of the buffer shared with src. OpenCV reuses a destination that already has the
        // right size and type, so without this the conversion could write over the source's
        // pixels.
        dst = cv::Mat();
        ip.ConvertColor(src, dst, cv::COLOR_YCrCb2BGR);
    }
    if (p.mode.hsv) {
        // A second header keeps the input alive while dst is emptied for the output. With hsv
        // alone set it refers to src; dst could not serve as both input and fresh output.
        const cv::Mat source = dst;
        dst = cv::Mat();
        ip.ConvertColor(source, dst, cv::COLOR_HSV2BGR);
    }
}

// Lookups return the first match, so an id, a key or a preview mode other than kDirect should
// stand in one row only. Designated initialisers must follow the field order of EditCommand, and a
// field left out takes its default there: without mode_after the mode is kept, without offered any
// loaded picture will do. A slider reads label, minimum, maximum, start, value and recipe key.
// Sliders with a centred converter start at half their maximum, so the dialog opens on 0: 180 of
// 360 for hue, 100 of 200 for saturation.
const EditCommand kCommands[] = {
    // Image > Mode
    {.id = ID_MODE_GRAYSCALE,
     .key = "grayscale",
     .name = "Grayscale",
     .history_text = "Graysacle Image",
     .mode = kDirect,
     .run =
         [](M ip, S src, D dst, P) {
             // A gray image is left as it is; a colour one gets a buffer of its own.
             dst = src;
             // Because dst starts as a second header on src, a picture that needs no conversion is
             // still a valid result and not an empty one.
             ip.ConvertToGray(src, dst);
         },
     .follow_ups = kShow | kMenu | kHistogram,
     .offered = Offered::Grayscale,
     .mode_after = Only<&ImageMode::gray>},
    {.id = ID_MODE_HSV,
     .key = "hsv color",
     .name = "HSV Color",
     .history_text = "HSV Image",
     .mode = kDirect,
     .run = [](M ip, S src, D dst,
               P) { ToColourSpace<cv::COLOR_BGR2HSV>(ip, src, dst, "HSV Color"); },
     .follow_ups = kShow | kMenu | kHistogram,
     .offered = Offered::ColourSpace,
     .mode_after = InColourSpace<&ImageMode::hsv>},
    {.id = ID_MODE_YCRCB,
     .key = "ycrcb color",
     .name = "YCrCb Color",
     .history_text = "YCrCb Image",
     .mode = kDirect,
     .run = [](M ip, S src, D dst,
               P) { ToColourSpace<cv::COLOR_BGR2YCrCb>(ip, src, dst, "YCrCb Color"); },
     .follow_ups = kShow | kMenu | kHistogram,
     .offered = Offered::ColourSpace,
     .mode_after = InColourSpace<&ImageMode::ycrcb>},
    {.id = ID_MODE_RGB,
     .key = "rgb color",
     .name = "RGB Color",
     .history_text = "RGB Image",
     .mode = kDirect,
     .run = ToRgb,
     .follow_ups = kShowIfConverted | kMenu | kHistogram,
     .offered = Offered::Rgb,
     .mode_after = Only<&ImageMode::bgr>},
    // Image > Adjustments
    {.id = ID_ADJUST_BRIGHTNESS,
     .key = "brightness",
     .name = "Brightness",
     .history_text = "Adjust Image Brightness",
     .mode = ImgPreview::MODE_BRIGHTNESS,
     .sliders = {{{"Brightness", 0, 450, 225, IntValue{&PreviewParams::int1, Centred}, "amount"}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.AdjustBrightness(src, dst, p.int1); },
     .follow_ups = kShow | kHistogram,
     .per_sample = true},
    {.id = ID_ADJUST_CONTRAST,
     .key = "contrast",
     .name = "Contrast",
     .history_text = "Adjust Image Contrast",
     .mode = ImgPreview::MODE_CONTRAST,
     .sliders = {{{"Contrast", 0, 100, 10, RealValue{&PreviewParams::real1, Tenths}, "factor"}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.AdjustContrast(src, dst, p.real1); },
     .follow_ups = kShow | kHistogram,
     .per_sample = true},
    {.id = ID_ADJUST_INVERT,
     .key = "invert",
     .name = "Invert",
     .history_text = "Invert Image",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.InvertImage(src, dst); },
     .follow_ups = kShow | kHistogram,
     .per_sample = true,
     .inverse = ID_ADJUST_INVERT},
    {.id = ID_ADJUST_THRESHOLD,
     .key = "threshold",
     .name = "Threshold",
     .history_text = "Image Threshold",
     .mode = ImgPreview::MODE_THRESHOLD,
     .sliders = {{{"Threshold", 0, 255, 128, kInt1Position, "level"}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.ThresholdImage(src, dst, p.int1); },
     .follow_ups = kShow | kHistogram,
     .per_sample = true},
    {.id = ID_ADJUST_EQUALIZE,
     .key = "equalize",
     .name = "Equalize",
     .history_text = "Histogram Equalization",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.EqualizeImage(src, dst); },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Equalize},
    // The tone maps take a picture's samples as red, green and blue, or gray: not in HSV or
    // YCrCb, where they would stretch hue and chroma; and not on the blank picture of New.
    {.id = ID_ADJUST_AUTO_LEVELS,
     .key = "auto levels",
     .name = "Auto Levels",
     .history_text = "Auto Levels",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.AutoLevels(src, dst); },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Tone,
     .per_sample = true,
     .from_image = [](const cv::Mat& image) -> ChosenEdit {
         // The map is worked out when from_image is called and is stored by value in the returned
         // edit. Whatever source the edit is later given, it applies this same map; it does not
         // measure that source again.
         return [map = AutoLevelsMap(image)](M ip, S src, D dst) { ip.MapSamples(src, dst, map); };
     },
     .recipe = RecipeForm::PerPicture},
    {.id = ID_ADJUST_LEVELS,
     .key = "levels",
     .name = "Levels",
     .history_text = "Adjust Image Levels",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P p) { ip.AdjustLevels(src, dst, p.levels); },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Tone,
     .per_sample = true,
     .dialog = RunLevelsDialog,
     .recipe = RecipeForm::Levels},
    {.id = ID_ADJUST_CURVES,
     .key = "curves",
     .name = "Curves",
     .history_text = "Adjust Image Curves",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P p) { ip.AdjustCurves(src, dst, p.curves); },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Tone,
     .per_sample = true,
     .dialog = RunCurvesDialog,
     .recipe = RecipeForm::Curves},
    {.id = ID_ADJUST_HUE_SATURATION,
     .key = "hue saturation",
     .name = "Hue / Saturation",
     .history_text = "Adjust Hue and Saturation",
     .mode = ImgPreview::MODE_HUE_SATURATION,
     .sliders =
         {{{"Hue", 0, 360, 180, RealValue{&PreviewParams::real1, CentredDegrees}, "hue"},
           {"Saturation", 0, 200, 100, IntValue{&PreviewParams::int1, Centred}, "saturation"},
           {"Lightness", 0, 200, 100, IntValue{&PreviewParams::int2, Centred}, "lightness"}}},
     .slider_count = 3,
     .run = [](M ip, S src, D dst,
               P p) { ip.AdjustHueSaturation(src, dst, p.real1, p.int1, p.int2); },
     .follow_ups = kShow | kHistogram,
     // On a gray picture hue and saturation change nothing and lightness applies.
     .offered = Offered::Tone},
    {.id = ID_ADJUST_WHITE_BALANCE,
     .key = "white balance",
     .name = "White Balance",
     .history_text = "White Balance",
     .mode = kDirect,
     .run =
         [](M ip, S src, D dst, P p) {
             // The menu rule reads the mode flags, and Threshold leaves one channel without
             // changing them, so a picture flagged bgr can still arrive here in gray.
             NeedColour(src, "White Balance");
             // The order is temperature, then tint. RecipeForm::Balance keeps the same two fields
             // in the same roles, so a change here has to be made there as well.
             ip.BalanceWhite(src, dst, {p.real1, p.real2});
         },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Colour,
     .dialog = RunWhiteBalance,
     .recipe = RecipeForm::Balance},
    {.id = ID_ADJUST_AUTO_WHITE_BALANCE,
     .key = "auto white balance",
     .name = "Auto White Balance",
     .history_text = "Auto White Balance",
     .mode = kDirect,
     .run =
         [](M ip, S src, D dst, P) {
             NeedColour(src, "Auto White Balance");
             // No settings are passed: the correction comes from src on each run. That is why the
             // recipe form is PerPicture, with nothing to store.
             ip.AutoWhiteBalance(src, dst);
         },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Colour,
     .recipe = RecipeForm::PerPicture},
    // Image > Image Rotation
    {.id = ID_ROTATE_180,
     .key = "rotate 180",
     .name = "Rotate 180",
     .history_text = "Rotate Image 180",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.RotateImage(src, dst, 180.0); },
     .follow_ups = kShow},
    {.id = ID_ROTATE_90CW,
     .key = "rotate 90 cw",
     .name = "Rotate 90 CW",
     .history_text = "Rotate Image 90CW",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.TurnImage(src, dst, true); },
     .follow_ups = kShow,
     .inverse = ID_ROTATE_90CCW},
    {.id = ID_ROTATE_90CCW,
     .key = "rotate 90 ccw",
     .name = "Rotate 90 CCW",
     .history_text = "Rotate Image 90 CCW",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.TurnImage(src, dst, false); },
     .follow_ups = kShow,
     .inverse = ID_ROTATE_90CW},
    {.id = ID_IMAGE_FLIP_HORIZONTAL,
     .key = "flip horizontal",
     .name = "Flip Horizontal",
     .history_text = "Flip Image Horizontal",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.FlipImage(src, dst, true); },
     .follow_ups = kShow,
     .inverse = ID_IMAGE_FLIP_HORIZONTAL},
    {.id = ID_IMAGE_FLIP_VERTICAL,
     .key = "flip vertical",
     .name = "Flip Vertical",
     .history_text = "Flip Image Vertical",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.FlipImage(src, dst, false); },
     .follow_ups = kShow,
     .inverse = ID_IMAGE_FLIP_VERTICAL},
    {.id = ID_ROTATE_ARBITRARY,
     .key = "rotate",
     .name = "Arbitrary rotation",
     .history_text = "Image Rotation",
     .mode = ImgPreview::MODE_ROTATE,
     .sliders = {{{"Angle", 0, 720, 360, RealValue{&PreviewParams::real1, CentredDegrees},
                   "angle"}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.RotateImage(src, dst, p.real1); },
     .follow_ups = kShow,
     .preview_name = "Rotation"},
    // Image
    {.id = ID_IMAGE_SIZE,
     .key = "image size",
     .name = "Image Size",
     .history_text = "Resize Image",
     .mode = ImgPreview::MODE_RESIZE,
     .sliders = {{{"Width (Pixel)", 10, 2000, 10, kInt1Position, "width"},
                  {"Height (Pixel)", 10, 2000, 10, kInt2Position, "height"}}},
     .slider_count = 2,
     .run = [](M ip, S src, D dst, P p) { ip.ResizeImage(src, dst, cv::Size(p.int1, p.int2)); },
     .follow_ups = kShow | kRepaint,
     .live = false,
     .recipe = RecipeForm::Size},
    // The size as a percentage or in pixels, with its filter: int1 x int2, real1 the filter.
    {.id = ID_IMAGE_SCALE,
     .key = "scale",
     .name = "Scale Image",
     .history_text = "Scale Image",
     .mode = kDirect,
     .run = [](M ip, S src, D dst,
               P p) { ip.ScaleImage(src, dst, cv::Size(p.int1, p.int2), ScaleFilter(p.real1)); },
     .follow_ups = kShow | kHistogram | kRepaint,
     .dialog = RunScaleDialog,
     .recipe = RecipeForm::Scale},
    {.id = ID_IMAGE_STRAIGHTEN,
     .key = "straighten",
     .name = "Straighten",
     .history_text = "Straighten Image",
     .mode = ImgPreview::MODE_STRAIGHTEN,
     .sliders = {{{"Angle", 0, 900, 450, RealValue{&PreviewParams::real1, CentredTenths},
                   "angle"}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.StraightenImage(src, dst, p.real1); },
     .follow_ups = kShow | kHistogram | kRepaint,
     .guides = true},
    // Filter
    {.id = ID_FILTER_BLUR,
     .key = "blur",
     .name = "Blur",
     .history_text = "Blur Image",
     .mode = ImgPreview::MODE_BLUR,
     .sliders = {{{"Blur", 1, 100, 1, kInt1Position, "size"}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.BlurImage(src, dst, p.int1); },
     .follow_ups = kShow},
    {.id = ID_FILTER_SHARPEN,
     .key = "sharpen",
     .name = "Sharpen",
     .history_text = "Sharpen Image",
     .mode = ImgPreview::MODE_SHARPEN,
     .sliders = {{{"Amount (%)", 0, 500, 100, kInt1Position, "amount"},
                  {"Radius (px)", 1, 1000, 10, RealValue{&PreviewParams::real1, Tenths}, "radius"},
                  {"Threshold", 0, 255, 0, kInt2Position, "threshold"}}},
     .slider_count = 3,
     .run = [](M ip, S src, D dst, P p) { ip.SharpenImage(src, dst, p.int1, p.real1, p.int2); },
     .follow_ups = kShow | kHistogram,
     .to_reduced = [](PreviewParams& p, double scale) { p.real1 *= scale; }},
    {.id = ID_FILTER_NOISE,
     .key = "noise",
     .name = "Noise",
     .history_text = "Noise Image",
     .mode = ImgPreview::MODE_NOISE,
     .sliders = {{{"Noise", 0, 5000, 0, kInt1Position, "amount"}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.AddNoise(src, dst, p.int1); },
     .follow_ups = kShow},
    {.id = ID_FILTER_DISTORT,
     .key = "distort",
     .name = "Distort",
     .history_text = "Distort Image",
     .mode = ImgPreview::MODE_DISTORT,
     .sliders = {{{"Coef1", 0, 100, 0, RealValue{&PreviewParams::real1, Tenths}, "coef1"},
                  {"Coef2", 0, 100, 0, RealValue{&PreviewParams::real2, Tenths}, "coef2"},
                  {"Coef3", 0, 100, 0, RealValue{&PreviewParams::real3, Tenths}, "coef3"}}},
     .slider_count = 3,
     .run = [](M ip, S src, D dst, P p) { ip.DistortImage(src, dst, p.real1, p.real2, p.real3); },
     .follow_ups = kShow,
     .own_destination = true},
    {.id = ID_FILTER_EDGE,
     .key = "edge detection",
     .name = "Edge Detection",
     .history_text = "Image Edge Detection",
     .mode = ImgPreview::MODE_EDGE,
     .sliders =
         {{{"Threshold1", 0, 2000, 0, RealValue{&PreviewParams::real1, Tenths}, "threshold1"},
           {"Threshold2", 0, 2000, 0, RealValue{&PreviewParams::real2, Tenths}, "threshold2"}}},
     .slider_count = 2,
     .run = [](M ip, S src, D dst, P p) { ip.DetectEdges(src, dst, p.real1, p.real2); },
     .follow_ups = kShow},
};

} // namespace

// Starts from whether a picture is loaded and lets the rules of the command's class override that
// in turn, so the last rule that applies decides. Where none applies, the answer is simply
// `loaded`. A rule that gives true does so without a picture as well: ColourSpace with bgr set is
// offered even when `loaded` is false.
bool IsOffered(Offered offered, bool loaded, const ImageMode& mode) {
    bool state = loaded;
    // Changes the state only when the condition holds and there is a value to give; an empty
    // optional leaves the state as the earlier rules made it.
    const auto rule = [&](bool applies, std::optional<bool> gives) {
        if (applies && gives)
            state = *gives;
    };
    // E enables and G grays out, while keep is the empty optional that makes a rule change
    // nothing.
    constexpr std::optional<bool> E = true, G = false, keep = std::nullopt;
    switch (offered) {
    case Offered::WithImage:
        break;
    case Offered::Grayscale:
        // There is no rule for gray, so a loaded gray picture is still offered Grayscale; running
        // it leaves such a picture as it is.
        rule(mode.hsv || mode.ycrcb, G);
        rule(mode.bgr, E);
        break;
    case Offered::ColourSpace:
        rule(mode.gray, G);
        // Both converted spaces are refused because the conversions start from blue-green-red.
        // From HSV the way to YCrCb leads through RGB Color first.
        rule(mode.hsv || mode.ycrcb, G);
        rule(mode.bgr, E);
        break;
    case Offered::Rgb:
        rule(mode.gray, G);
        // Has no effect on the state, but spells the case out: in HSV or YCrCb the command follows
        // `loaded`, so it is offered for a loaded picture.
        rule(mode.hsv || mode.ycrcb, keep);
        rule(mode.bgr, E);
        break;
    case Offered::Colour:
        // No rule enables here, unlike ColourSpace. With bgr set the answer stays `loaded`, so
        // White Balance is not offered before a picture is there.
        rule(mode.gray, G);
        rule(mode.hsv || mode.ycrcb, G);
        break;
    case Offered::Tone:
        // Gray and blue-green-red both fall through to `loaded`; only the two converted spaces are
        // turned away.
        rule(mode.hsv || mode.ycrcb, G);
        break;
    case Offered::Equalize:
        // Gray enables whatever `loaded` says. A mode with no flag set matches none of the three
        // rules and gives `loaded`.
        rule(mode.gray, E);
        rule(mode.hsv || mode.ycrcb, G);
        rule(mode.bgr, G);
        break;
    }
    return state;
}

// The wording completes a sentence about the command, so each text starts in lower case and has no
// full stop. Classes share a text where the same modes rule them out; a new class needs its case
// here as well as in IsOffered.
const char* NotOfferedReason(Offered offered) {
    switch (offered) {
    case Offered::Grayscale:
    case Offered::Tone:
        return "it cannot be made on a picture in HSV or YCrCb";
    case Offered::ColourSpace:
    case Offered::Colour:
        return "it needs a picture in RGB colour";
    case Offered::Rgb:
        return "it cannot be made on a gray picture";
    case Offered::Equalize:
        return "it needs a gray picture";
    case Offered::WithImage:
        break;
    }
    // Reached by WithImage, which no mode rules out, so a missing picture is the one reason left.
    return "it needs a picture";
}

// Copies the operation's pointer and the settings into the closure, so the edit depends neither on
// this row nor on the caller's params. The mode is bound along with the rest: RGB Color picks its
// conversion from params.mode, so that must be set before this call.
ChosenEdit EditCommand::With(const PreviewParams& params) const {
    return [run = run, params](ImgProcessor& processor, const cv::Mat& src, cv::Mat& dst) {
        run(processor, src, dst, params);
    };
}

// The span and the pointers from the lookups below refer to a static array, so they stay valid
// while the program runs and the caller never frees them.
std::span<const EditCommand> EditCommands() {
    return kCommands;
}

// A linear search, short enough for a menu-sized table. Callers must expect nullptr, since an id
// may belong to a command that is no edit.
const EditCommand* FindEditCommand(int id) {
    for (const EditCommand& command : kCommands)
        if (command.id == id)
            return &command;
    return nullptr;
}

// The match is exact, case included: "auto levels" finds its row and "Auto Levels" does not. A row
// without a key is passed over first, because comparing a null pointer as text is undefined.
// Recipes refer to steps by these keys, so renaming one stops existing recipes from finding it.
const EditCommand* FindRecipeStep(std::string_view key) {
    for (const EditCommand& command : kCommands)
        if (command.key && command.key == key)
            return &command;
    return nullptr;
}

// Direct commands all share kDirect, so the search would return the first of them, Grayscale, for
// any. Hence that value is answered with nullptr before the loop.
const EditCommand* FindPreviewMode(int mode) {
    if (mode == kDirect)
        return nullptr;
    for (const EditCommand& command : kCommands)
        if (command.mode == mode)
            return &command;
    return nullptr;
}
