#include "imaging/ImgProcessor.h"
#include "imaging/MetadataWriter.h"
#include "imaging/PngEncoder.h"

#include <algorithm>
#include <cctype>

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <opencv2/imgcodecs.hpp>

namespace {

// The encoder is chosen by the file name's extension: the text from its last dot on, or
// nothing when the name has no dot (a dot in a folder name does not count).
std::string Extension(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot);
}

// imencode picks its encoder by the extension in any case; so does the PNG branch.
bool IsPng(const std::string& extension) {
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower == ".png";
}

// Writes beside the target and renames over it only once every byte is on disk, so a failure
// leaves the previous file untouched and no partial or temporary file behind.
bool WriteWhole(const std::string& path, const std::vector<uchar>& bytes) {
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    // A full disk can show up as a short count rather than an error.
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        file.cancelWriting();
        return false; // the destructor discards the temporary file
    }
    return file.commit();
}

} // namespace

bool ImgProcessor::SaveImage(cv::Mat src, std::string path, int quality) {
    SaveExtras none;
    return SaveImage(std::move(src), std::move(path), quality, none);
}

std::vector<uchar> ImgProcessor::EncodeImage(const cv::Mat& src, const std::string& path,
                                             int quality, SaveExtras& extras) {
    if (path.size() < 4)
        return {};
    const std::string file_type = path.substr(path.size() - 4);
    std::vector<int> p(2, 0);
    if (file_type == ".jpg" || file_type == ".JPG")
        p[0] = cv::IMWRITE_JPEG_QUALITY;
    if (file_type == ".png" || file_type == ".PNG")
        p[0] = cv::IMWRITE_PNG_COMPRESSION; // the PNG encoder clamps the level itself
    p[1] = quality;

    const std::string extension = Extension(path);
    if (extension.empty())
        return {};
    const auto go_on = [&extras](double done) { return !extras.progress || extras.progress(done); };
    std::vector<uchar> bytes;
    // Our own encoder for what it takes, with the settings imencode would have used.
    if (IsPng(extension) && CanEncodePng(src)) {
        bytes = EncodePng(src, PngOptionsFor(p[0], p[1]), 0, extras.progress);
    } else {
        if (!go_on(0))
            throw EncodeStopped();
        if (!cv::imencode(extension, src, bytes, p))
            return {};
    }
    if (!go_on(1))
        throw EncodeStopped();
    if (extras.metadata)
        extras.left_out =
            EmbedMetadata(bytes, extension, *extras.metadata, src.size(), src.channels() == 1);
    return bytes;
}

bool ImgProcessor::SaveImage(cv::Mat src, std::string path, int quality, SaveExtras& extras) {
    try {
        const std::vector<uchar> bytes = EncodeImage(src, path, quality, extras);
        if (bytes.empty() || (extras.progress && !extras.progress(1)))
            return false;
        return WriteWhole(path, bytes);
    } catch (const std::exception&) {
        // No encoder for the extension, an image it cannot take, no memory, or stopped:
        // nothing written.
        return false;
    }
}
