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

cv::Mat ToMat(const QImage& image) {
    if (image.isNull())
        return {};
    // Qt's converters restore premultiplied samples and expand colour tables on the way.
    const QImage bgr = image.format() == QImage::Format_BGR888
                           ? image
                           : image.convertToFormat(QImage::Format_BGR888);
    if (bgr.isNull())
        return {};
    const cv::Mat view(bgr.height(), bgr.width(), CV_8UC3, const_cast<uchar*>(bgr.constBits()),
                       static_cast<std::size_t>(bgr.bytesPerLine()));
    return view.clone();
}

} // namespace platform
