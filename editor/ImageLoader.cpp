#include "editor/ImageLoader.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

LoadedImage Failed(std::string reason) {
    return {cv::Mat(), std::move(reason)};
}

// OpenCV hands a file marked as DICOM to GDCM, which aborts the whole process on a damaged one.
bool IsDicom(const std::string& path) {
    char head[132] = {};
    std::ifstream file(path, std::ios::binary);
    file.read(head, sizeof head);
    return file.gcount() == sizeof head && std::memcmp(head + 128, "DICM", 4) == 0;
}

} // namespace

LoadedImage LoadImageFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // The file may have gone between choosing it and reading it.
    if (path.empty() || !std::filesystem::exists(status))
        return Failed("the file does not exist");
    if (std::filesystem::is_directory(status))
        return Failed("it is a folder, not a file");
    // Reading a pipe or a device could wait forever, or never end.
    if (!std::filesystem::is_regular_file(status))
        return Failed("it is not a regular file");
    if (!std::ifstream(path, std::ios::binary).is_open())
        return Failed("the file cannot be read");
    if (IsDicom(path))
        return Failed("it is a DICOM file, which Tarvio does not read");

    try {
        cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
        if (image.empty())
            return Failed("its contents are not an image that Tarvio can read");
        // The PFM reader leaves a one-channel file gray, whatever it is asked for.
        if (image.channels() == 1)
            cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
        return {std::move(image), {}};
    } catch (const std::bad_alloc&) {
        return Failed("there is not enough memory to open an image of this size");
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsNoMem)
            return Failed("there is not enough memory to open an image of this size");
        // The header's size check is where the library refuses a size outright.
        if (e.func.find("validateInputImageSize") != std::string::npos)
            return Failed("the image is too large to open");
        return Failed("the image library could not decode it");
    } catch (const std::exception&) {
        return Failed("the image library could not decode it");
    }
}
