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

unsigned Le16(std::string_view b, std::size_t at) {
    return unsigned(std::uint8_t(b[at])) | unsigned(std::uint8_t(b[at + 1])) << 8;
}

// The pixels of a colour-mapped TGA, in stored order, that name an entry past the end of its map,
// walked as the reader walks them (a byte past the end of the file reads as 0); empty when none
// do. The reader would give them the map's first colour.
cv::Mat PastTheMap(std::string_view b, int width, int height) {
    if (b.size() < 18 || b[1] == 0)
        return {};
    const bool run_length = std::uint8_t(b[2]) >= 8;
    const unsigned map_length = Le16(b, 5);
    const unsigned entry_bits = std::uint8_t(b[7]);
    const unsigned index_bytes = std::uint8_t(b[16]) == 8 ? 1 : 2;
    const std::size_t entry_bytes = entry_bits == 15 || entry_bits == 16 ? 2 : entry_bits / 8;
    std::size_t at = 18 + std::size_t(std::uint8_t(b[0])) + Le16(b, 3) + map_length * entry_bytes;
    auto next = [&] { return at < b.size() ? unsigned(std::uint8_t(b[at++])) : 0u; };
    cv::Mat past;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    unsigned count = 0, index = 0;
    bool repeating = false;
    for (std::size_t i = 0; i < pixels; ++i) {
        bool read = true;
        if (run_length) {
            if (count == 0) {
                const unsigned command = next();
                count = 1 + (command & 127);
                repeating = command >> 7;
            } else if (repeating) {
                read = false;
            }
            --count;
        }
        if (read) {
            index = next();
            if (index_bytes == 2)
                index |= next() << 8;
        }
        if (index >= map_length) {
            if (past.empty())
                past = cv::Mat::zeros(height, width, CV_8U);
            past.data[i] = 255;
        }
    }
    return past;
}

} // namespace

std::optional<LoadedImage> ReadTga(std::string_view bytes, const std::string& path,
                                   const ImageLimits& limits) {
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
    cv::cvtColor(cv::Mat(height, width, CV_8UC3, pixels.get()), image, cv::COLOR_RGB2BGR);
    std::string warning;
    if (cv::Mat past = PastTheMap(bytes, width, height); !past.empty()) {
        if (!(static_cast<unsigned char>(bytes[17]) & 0x20))
            cv::flip(past, past, 0);
        image.setTo(cv::Scalar::all(0), past);
        warning = kPastTheMapWarning;
    }
    // The reader turns a picture stored bottom-up, but not one stored right to left.
    if (static_cast<unsigned char>(bytes[17]) & 0x10)
        cv::flip(image, image, 1);
    return LoadedImage{std::move(image), {}, std::move(warning)};
}
