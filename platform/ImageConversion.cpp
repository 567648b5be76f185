#include "platform/ImageConversion.h"

#include <opencv2/imgproc.hpp>
#include <utility>

namespace platform {

namespace {

// The pixel types a picture may have, and how each is read: QImage's format for a copy, and
// the colour conversion to RGB32 (blue, green, red, 255 in memory on little-endian machines).
struct PictureType {
    int type;
    QImage::Format format;
    int to_screen; // a cv::COLOR_ code, or -1 for four channels, whose alpha the screen drops
};

constexpr PictureType kTypes[] = {
    {CV_8UC1, QImage::Format_Grayscale8, cv::COLOR_GRAY2BGRA},
    {CV_8UC3, QImage::Format_BGR888, cv::COLOR_BGR2BGRA},
    // B, G, R, A in memory on little-endian machines
    {CV_8UC4, QImage::Format_ARGB32, -1},
};

const PictureType* TypeOf(const cv::Mat& picture) {
    if (picture.empty() || picture.dims != 2)
        return nullptr;
    for (const PictureType& t : kTypes)
        if (t.type == picture.type())
            return &t;
    return nullptr;
}

} // namespace

QImage ToQImage(const cv::Mat& picture) {
    const PictureType* type = TypeOf(picture);
    if (!type)
        return {};
    const QImage view(picture.data, picture.cols, picture.rows,
                      static_cast<qsizetype>(picture.step[0]), type->format);
    return view.copy();
}

QImage SharedQImage(cv::Mat picture) {
    const PictureType* type = TypeOf(picture);
    if (!type)
        return {};
    auto* kept = new cv::Mat(std::move(picture));
    QImage image(
        static_cast<const uchar*>(kept->data), kept->cols, kept->rows,
        static_cast<qsizetype>(kept->step[0]), type->format,
        [](void* mat) { delete static_cast<cv::Mat*>(mat); }, kept);
    if (image.isNull())
        delete kept; // the image took nothing
    return image;
}

bool ToScreenPixels(const cv::Mat& picture, cv::Mat& target) {
    const PictureType* type = TypeOf(picture);
    if (!type || target.type() != CV_8UC4 || target.size() != picture.size())
        return false;
    if (type->to_screen < 0) {
        cv::Mat bgr;
        cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
        cv::cvtColor(bgr, target, cv::COLOR_BGR2BGRA);
    } else {
        cv::cvtColor(picture, target, type->to_screen);
    }
    return true;
}

cv::Mat PixelsOf(QImage& image) {
    image.detach(); // the view writes into its own pixels
    return PixelsOf(std::as_const(image));
}

cv::Mat PixelsOf(const QImage& image) {
    if (image.isNull())
        return {};
    int type = image.format() == QImage::Format_RGB32 ? CV_8UC4 : -1;
    for (const PictureType& t : kTypes)
        if (t.format == image.format())
            type = t.type;
    if (type < 0)
        return {};
    return cv::Mat(image.height(), image.width(), type, const_cast<uchar*>(image.constBits()),
                   static_cast<size_t>(image.bytesPerLine()));
}

} // namespace platform
