/*
 * Maps each preview mode to the ImgProcessor call that carries it out and hands over the
 * parameters that call needs. FindPreviewOperation searches the table by mode number, and the
 * caller runs the entry it gets with its own processor, source and destination.
 */
#include "dialogs/PreviewOperations.h"

#include "dialogs/ImgPreview.h"

#include <iterator>

namespace {

using P = const PreviewParams&;

// The first flag is own_destination, true for distort alone; the second is per_sample, false where
// it is left out. The lambdas must not capture, since run is a plain function pointer.
constexpr PreviewOperation kOperations[] = {
    {ImgPreview::MODE_BRIGHTNESS,
     [](ImgProcessor& ip, const cv::Mat& src, cv::Mat& dst, P p) {
         ip.AdjustBrightness(src, dst, p.int1);
     },
     false, true},
    {ImgPreview::MODE_CONTRAST,
     [](ImgProcessor& ip, const cv::Mat& src, cv::Mat& dst, P p) {
         ip.AdjustContrast(src, dst, p.real1);
     },
     false, true},
    {ImgPreview::MODE_THRESHOLD,
     [](ImgProcessor& ip, const cv::Mat& src, cv::Mat& dst, P p) {
         ip.ThresholdImage(src, dst, p.int1);
     },
     false, true},
    {ImgPreview::MODE_ROTATE,
     [](ImgProcessor& ip, const cv::Mat& src, cv::Mat& dst, P p) {
         ip.RotateImage(src, dst, p.real1);
     },
     false},
    {ImgPreview::MODE_RESIZE,
     [](ImgProcessor& ip, const cv::Mat& src, cv::Mat& dst, P p) {
         ip.ResizeImage(src, dst, cv::Size(p.int1, p.int2));
     },
     false},
    {ImgPreview::MODE_BLUR,
     [](ImgProcessor& ip, const cv::Mat& src, cv::Mat& dst, P p) {
         ip.BlurImage(src, dst, p.int1);
     },
     false},
    {ImgPreview::MODE_NOISE,
     [](ImgProcessor& ip, const cv::Mat& src, cv::Mat& dst, P p) { ip.AddNoise(src, dst, p.int1); },
     false},
    {ImgPreview::MODE_DISTORT,
     [](ImgProcessor& ip, const cv::Mat& src, cv::Mat& dst, P p) {
         ip.DistortImage(src, dst, p.real1, p.real2, p.real3);
     },
     true},
    {ImgPreview::MODE_EDGE,
     [](ImgProcessor& ip, const cv::Mat& src, cv::Mat& dst, P p) {
         ip.DetectEdges(src, dst, p.real1, p.real2);
     },
     false},
};

} // namespace

// The pointer stays valid as long as the program runs, since the table is static.
const PreviewOperation* FindPreviewOperation(int mode) {
    for (const PreviewOperation& operation : kOperations)
        if (operation.mode == mode)
            return &operation;
    return nullptr;
}
