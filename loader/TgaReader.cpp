/*
 * Decodes TGA bytes in memory with stb_image and turns the result into a blue-green-red picture.
 * ReadTga checks name and length, has stb_image read the header alone so that SizeRefusal can act
 * before any pixels are decoded, and only then decodes. The bytes are consulted once more at the
 * end for a right-to-left flag.
 */
#include "loader/TgaReader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

bool TgaName(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".tga" || extension == ".icb" || extension == ".vda" || extension == ".vst";
}

struct Freer {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

} // namespace

std::optional<LoadedImage> ReadTga(std::string_view bytes, const std::string& path,
                                   const ImageLimits& limits) {
    // 18 bytes is the fixed TGA header, which also makes the later look at byte 17 valid.
    // stb_image takes the length as an int, hence the upper bound.
    if (!TgaName(path) || bytes.size() < 18 || bytes.size() > std::size_t(INT_MAX))
        return std::nullopt;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = int(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels))
        return std::nullopt;
    // The reader decodes into up to four samples a pixel, then keeps three.
    std::string refusal = SizeRefusal({std::uint32_t(width), std::uint32_t(height), 7}, limits);
    if (!refusal.empty())
        return LoadFailure(std::move(refusal));
    const std::unique_ptr<stbi_uc, Freer> pixels(
        stbi_load_from_memory(data, length, &width, &height, &channels, 3));
    if (!pixels)
        return LoadFailure(kDamagedReason);
    cv::Mat image;
    // The conversion writes into memory of its own, so the picture outlives `pixels`, which is
    // freed on return.
    cv::cvtColor(cv::Mat(height, width, CV_8UC3, pixels.get()), image, cv::COLOR_RGB2BGR);
    // The reader turns a picture stored bottom-up, but not one stored right to left.
    if (static_cast<unsigned char>(bytes[17]) & 0x10)
        cv::flip(image, image, 1);
    return LoadedImage{std::move(image), {}, {}};
}
