#include "platform/ImageConversion.h"

namespace platform {

QImage ToQImage(const cv::Mat& picture) {
    if (picture.empty() || picture.dims != 2)
        return {};
    QImage::Format format = QImage::Format_Invalid;
    switch (picture.type()) {
    case CV_8UC1:
        format = QImage::Format_Grayscale8;
        break;
    case CV_8UC3:
        format = QImage::Format_BGR888;
        break;
    case CV_8UC4:
        format = QImage::Format_ARGB32; // B, G, R, A in memory on little-endian machines
        break;
    default:
        return {};
    }
    const QImage view(picture.data, picture.cols, picture.rows,
                      static_cast<qsizetype>(picture.step[0]), format);
    return view.copy();
}

} // namespace platform
