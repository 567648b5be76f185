#include "dialogs/EditCommands.h"

#include "dialogs/CommandError.h"
#include "dialogs/ImgPreview.h"
#include "dialogs/ScaleDialog.h"
#include "dialogs/ToneDialogs.h"
#include "dialogs/WhiteBalanceDlg.h"
#include "res/resource.h"

#include <opencv2/imgproc.hpp>
#include <string>

namespace {

using P = const PreviewParams&;
using M = ImgProcessor&;
using S = const cv::Mat&;
using D = cv::Mat&;

// How a slider position becomes its value.
constexpr int Position(int pos, int) {
    return pos;
}
constexpr int Centred(int pos, int max) {
    return pos - max / 2;
}
constexpr double Tenths(int pos, int) {
    return pos / 10.0;
}
constexpr double CentredDegrees(int pos, int max) {
    return (pos - max / 2) / 1.0;
}
constexpr double CentredTenths(int pos, int max) {
    return (pos - max / 2) / 10.0;
}

constexpr IntValue kInt1Position{&PreviewParams::int1, Position};
constexpr IntValue kInt2Position{&PreviewParams::int2, Position};

// Threshold and Edge Detection leave one channel whatever the mode says; the colour conversions
// need three, and say so in words.
void NeedColour(const cv::Mat& image, const char* command) {
    if (image.channels() != 3)
        throw CommandError(std::string(command) + " needs a colour picture; this one is gray.");
}

// HSV Color and YCrCb Color: a conversion from blue-green-red, into the mode `Flag` sets.
template <int Code> void ToColourSpace(M ip, S src, D dst, const char* command) {
    NeedColour(src, command);
    ip.ConvertColor(src, dst, Code);
}
template <bool ImageMode::*Flag> ImageMode InColourSpace(ImageMode mode) {
    mode.hsv = mode.ycrcb = mode.bgr = false;
    mode.*Flag = true;
    return mode;
}
template <bool ImageMode::*Flag> ImageMode Only(ImageMode) {
    ImageMode mode;
    mode.*Flag = true;
    return mode;
}

// An image already in blue-green-red is neither converted nor shown again.
void ToRgb(M ip, S src, D dst, P p) {
    dst = src;
    if (p.mode.ycrcb || p.mode.hsv)
        NeedColour(src, "RGB Color");
    if (p.mode.ycrcb) {
        dst = cv::Mat();
        ip.ConvertColor(src, dst, cv::COLOR_YCrCb2BGR);
    }
    if (p.mode.hsv) {
        const cv::Mat source = dst;
        dst = cv::Mat();
        ip.ConvertColor(source, dst, cv::COLOR_HSV2BGR);
    }
}

const EditCommand kCommands[] = {
    // Image > Mode
    {.id = ID_MODE_GRAYSCALE,
     .name = "Grayscale",
     .history_text = "Graysacle Image",
     .mode = kDirect,
     .run =
         [](M ip, S src, D dst, P) {
             // A gray image is left as it is; a colour one gets a buffer of its own.
             dst = src;
             ip.ConvertToGray(src, dst);
         },
     .follow_ups = kShow | kMenu | kHistogram,
     .offered = Offered::Grayscale,
     .mode_after = Only<&ImageMode::gray>},
    {.id = ID_MODE_HSV,
     .name = "HSV Color",
     .history_text = "HSV Image",
     .mode = kDirect,
     .run = [](M ip, S src, D dst,
               P) { ToColourSpace<cv::COLOR_BGR2HSV>(ip, src, dst, "HSV Color"); },
     .follow_ups = kShow | kMenu | kHistogram,
     .offered = Offered::ColourSpace,
     .mode_after = InColourSpace<&ImageMode::hsv>},
    {.id = ID_MODE_YCRCB,
     .name = "YCrCb Color",
     .history_text = "YCrCb Image",
     .mode = kDirect,
     .run = [](M ip, S src, D dst,
               P) { ToColourSpace<cv::COLOR_BGR2YCrCb>(ip, src, dst, "YCrCb Color"); },
     .follow_ups = kShow | kMenu | kHistogram,
     .offered = Offered::ColourSpace,
     .mode_after = InColourSpace<&ImageMode::ycrcb>},
    {.id = ID_MODE_RGB,
     .name = "RGB Color",
     .history_text = "RGB Image",
     .mode = kDirect,
     .run = ToRgb,
     .follow_ups = kShowIfConverted | kMenu | kHistogram,
     .offered = Offered::Rgb,
     .mode_after = Only<&ImageMode::bgr>},
    // Image > Adjustments
    {.id = ID_ADJUST_BRIGHTNESS,
     .name = "Brightness",
     .history_text = "Adjust Image Brightness",
     .mode = ImgPreview::MODE_BRIGHTNESS,
     .sliders = {{{"Brightness", 0, 450, 225, IntValue{&PreviewParams::int1, Centred}}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.AdjustBrightness(src, dst, p.int1); },
     .follow_ups = kShow | kHistogram,
     .per_sample = true},
    {.id = ID_ADJUST_CONTRAST,
     .name = "Contrast",
     .history_text = "Adjust Image Contrast",
     .mode = ImgPreview::MODE_CONTRAST,
     .sliders = {{{"Contrast", 0, 100, 10, RealValue{&PreviewParams::real1, Tenths}}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.AdjustContrast(src, dst, p.real1); },
     .follow_ups = kShow | kHistogram,
     .per_sample = true},
    {.id = ID_ADJUST_INVERT,
     .name = "Invert",
     .history_text = "Invert Image",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.InvertImage(src, dst); },
     .follow_ups = kShow | kHistogram,
     .per_sample = true,
     .inverse = ID_ADJUST_INVERT},
    {.id = ID_ADJUST_THRESHOLD,
     .name = "Threshold",
     .history_text = "Image Threshold",
     .mode = ImgPreview::MODE_THRESHOLD,
     .sliders = {{{"Threshold", 0, 255, 128, kInt1Position}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.ThresholdImage(src, dst, p.int1); },
     .follow_ups = kShow | kHistogram,
     .per_sample = true},
    {.id = ID_ADJUST_EQUALIZE,
     .name = "Equalize",
     .history_text = "Histogram Equalization",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.EqualizeImage(src, dst); },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Equalize},
    // The tone maps take a picture's samples as red, green and blue, or gray: not in HSV or
    // YCrCb, where they would stretch hue and chroma; and not on the blank picture of New.
    {.id = ID_ADJUST_AUTO_LEVELS,
     .name = "Auto Levels",
     .history_text = "Auto Levels",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.AutoLevels(src, dst); },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Tone,
     .per_sample = true,
     .from_image = [](const cv::Mat& image) -> ChosenEdit {
         return [map = AutoLevelsMap(image)](M ip, S src, D dst) { ip.MapSamples(src, dst, map); };
     }},
    {.id = ID_ADJUST_LEVELS,
     .name = "Levels",
     .history_text = "Adjust Image Levels",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.AdjustLevels(src, dst, LevelsSettings{}); },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Tone,
     .per_sample = true,
     .dialog = RunLevelsDialog},
    {.id = ID_ADJUST_CURVES,
     .name = "Curves",
     .history_text = "Adjust Image Curves",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.AdjustCurves(src, dst, CurvesSettings{}); },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Tone,
     .per_sample = true,
     .dialog = RunCurvesDialog},
    {.id = ID_ADJUST_HUE_SATURATION,
     .name = "Hue / Saturation",
     .history_text = "Adjust Hue and Saturation",
     .mode = ImgPreview::MODE_HUE_SATURATION,
     .sliders = {{{"Hue", 0, 360, 180, RealValue{&PreviewParams::real1, CentredDegrees}},
                  {"Saturation", 0, 200, 100, IntValue{&PreviewParams::int1, Centred}},
                  {"Lightness", 0, 200, 100, IntValue{&PreviewParams::int2, Centred}}}},
     .slider_count = 3,
     .run = [](M ip, S src, D dst,
               P p) { ip.AdjustHueSaturation(src, dst, p.real1, p.int1, p.int2); },
     .follow_ups = kShow | kHistogram,
     // On a gray picture hue and saturation change nothing and lightness applies.
     .offered = Offered::Tone},
    {.id = ID_ADJUST_WHITE_BALANCE,
     .name = "White Balance",
     .history_text = "White Balance",
     .mode = kDirect,
     .run =
         [](M ip, S src, D dst, P p) {
             NeedColour(src, "White Balance");
             ip.BalanceWhite(src, dst, {p.real1, p.real2});
         },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Colour,
     .dialog = RunWhiteBalance},
    {.id = ID_ADJUST_AUTO_WHITE_BALANCE,
     .name = "Auto White Balance",
     .history_text = "Auto White Balance",
     .mode = kDirect,
     .run =
         [](M ip, S src, D dst, P) {
             NeedColour(src, "Auto White Balance");
             ip.AutoWhiteBalance(src, dst);
         },
     .follow_ups = kShow | kHistogram,
     .offered = Offered::Colour},
    // Image > Image Rotation
    {.id = ID_ROTATE_180,
     .name = "Rotate 180",
     .history_text = "Rotate Image 180",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.RotateImage(src, dst, 180.0); },
     .follow_ups = kShow},
    {.id = ID_ROTATE_90CW,
     .name = "Rotate 90 CW",
     .history_text = "Rotate Image 90CW",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.TurnImage(src, dst, true); },
     .follow_ups = kShow,
     .inverse = ID_ROTATE_90CCW},
    {.id = ID_ROTATE_90CCW,
     .name = "Rotate 90 CCW",
     .history_text = "Rotate Image 90 CCW",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.TurnImage(src, dst, false); },
     .follow_ups = kShow,
     .inverse = ID_ROTATE_90CW},
    {.id = ID_IMAGE_FLIP_HORIZONTAL,
     .name = "Flip Horizontal",
     .history_text = "Flip Image Horizontal",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.FlipImage(src, dst, true); },
     .follow_ups = kShow,
     .inverse = ID_IMAGE_FLIP_HORIZONTAL},
    {.id = ID_IMAGE_FLIP_VERTICAL,
     .name = "Flip Vertical",
     .history_text = "Flip Image Vertical",
     .mode = kDirect,
     .run = [](M ip, S src, D dst, P) { ip.FlipImage(src, dst, false); },
     .follow_ups = kShow,
     .inverse = ID_IMAGE_FLIP_VERTICAL},
    {.id = ID_ROTATE_ARBITRARY,
     .name = "Arbitrary rotation",
     .history_text = "Image Rotation",
     .mode = ImgPreview::MODE_ROTATE,
     .sliders = {{{"Angle", 0, 720, 360, RealValue{&PreviewParams::real1, CentredDegrees}}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.RotateImage(src, dst, p.real1); },
     .follow_ups = kShow,
     .preview_name = "Rotation"},
    // Image
    {.id = ID_IMAGE_SIZE,
     .name = "Image Size",
     .history_text = "Resize Image",
     .mode = ImgPreview::MODE_RESIZE,
     .sliders = {{{"Width (Pixel)", 10, 2000, 10, kInt1Position},
                  {"Height (Pixel)", 10, 2000, 10, kInt2Position}}},
     .slider_count = 2,
     .run = [](M ip, S src, D dst, P p) { ip.ResizeImage(src, dst, cv::Size(p.int1, p.int2)); },
     .follow_ups = kShow | kRepaint,
     .live = false},
    // The size as a percentage or in pixels, with its filter: int1 x int2, real1 the filter.
    {.id = ID_IMAGE_SCALE,
     .name = "Scale Image",
     .history_text = "Scale Image",
     .mode = kDirect,
     .run = [](M ip, S src, D dst,
               P p) { ip.ScaleImage(src, dst, cv::Size(p.int1, p.int2), ScaleFilter(p.real1)); },
     .follow_ups = kShow | kHistogram | kRepaint,
     .dialog = RunScaleDialog},
    {.id = ID_IMAGE_STRAIGHTEN,
     .name = "Straighten",
     .history_text = "Straighten Image",
     .mode = ImgPreview::MODE_STRAIGHTEN,
     .sliders = {{{"Angle", 0, 900, 450, RealValue{&PreviewParams::real1, CentredTenths}}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.StraightenImage(src, dst, p.real1); },
     .follow_ups = kShow | kHistogram | kRepaint,
     .guides = true},
    // Filter
    {.id = ID_FILTER_BLUR,
     .name = "Blur",
     .history_text = "Blur Image",
     .mode = ImgPreview::MODE_BLUR,
     .sliders = {{{"Blur", 1, 100, 1, kInt1Position}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.BlurImage(src, dst, p.int1); },
     .follow_ups = kShow},
    {.id = ID_FILTER_SHARPEN,
     .name = "Sharpen",
     .history_text = "Sharpen Image",
     .mode = ImgPreview::MODE_SHARPEN,
     .sliders = {{{"Amount (%)", 0, 500, 100, kInt1Position},
                  {"Radius (px)", 1, 1000, 10, RealValue{&PreviewParams::real1, Tenths}},
                  {"Threshold", 0, 255, 0, kInt2Position}}},
     .slider_count = 3,
     .run = [](M ip, S src, D dst, P p) { ip.SharpenImage(src, dst, p.int1, p.real1, p.int2); },
     .follow_ups = kShow | kHistogram,
     .to_reduced = [](PreviewParams& p, double scale) { p.real1 *= scale; }},
    {.id = ID_FILTER_NOISE,
     .name = "Noise",
     .history_text = "Noise Image",
     .mode = ImgPreview::MODE_NOISE,
     .sliders = {{{"Noise", 0, 5000, 0, kInt1Position}}},
     .slider_count = 1,
     .run = [](M ip, S src, D dst, P p) { ip.AddNoise(src, dst, p.int1); },
     .follow_ups = kShow},
    {.id = ID_FILTER_DISTORT,
     .name = "Distort",
     .history_text = "Distort Image",
     .mode = ImgPreview::MODE_DISTORT,
     .sliders = {{{"Coef1", 0, 100, 0, RealValue{&PreviewParams::real1, Tenths}},
                  {"Coef2", 0, 100, 0, RealValue{&PreviewParams::real2, Tenths}},
                  {"Coef3", 0, 100, 0, RealValue{&PreviewParams::real3, Tenths}}}},
     .slider_count = 3,
     .run = [](M ip, S src, D dst, P p) { ip.DistortImage(src, dst, p.real1, p.real2, p.real3); },
     .follow_ups = kShow,
     .own_destination = true},
    {.id = ID_FILTER_EDGE,
     .name = "Edge Detection",
     .history_text = "Image Edge Detection",
     .mode = ImgPreview::MODE_EDGE,
     .sliders = {{{"Threshold1", 0, 2000, 0, RealValue{&PreviewParams::real1, Tenths}},
                  {"Threshold2", 0, 2000, 0, RealValue{&PreviewParams::real2, Tenths}}}},
     .slider_count = 2,
     .run = [](M ip, S src, D dst, P p) { ip.DetectEdges(src, dst, p.real1, p.real2); },
     .follow_ups = kShow},
};

} // namespace

ChosenEdit EditCommand::With(const PreviewParams& params) const {
    return [run = run, params](ImgProcessor& processor, const cv::Mat& src, cv::Mat& dst) {
        run(processor, src, dst, params);
    };
}

std::span<const EditCommand> EditCommands() {
    return kCommands;
}

const EditCommand* FindEditCommand(int id) {
    for (const EditCommand& command : kCommands)
        if (command.id == id)
            return &command;
    return nullptr;
}

const EditCommand* FindPreviewMode(int mode) {
    if (mode == kDirect)
        return nullptr;
    for (const EditCommand& command : kCommands)
        if (command.mode == mode)
            return &command;
    return nullptr;
}
