#include "loader/LoadedImage.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The program's size now, from the kernel: all of its address space, and the part of it that
// counts against the data-size limit (data and stack).
struct Usage {
    std::uint64_t address_space = 0;
    std::uint64_t data = 0;
};

Usage CurrentUsage() {
    Usage usage;
    const long page = sysconf(_SC_PAGESIZE);
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
        if (std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text,
                        &lib, &data) == 6 &&
            page > 0) {
            usage.address_space = size * std::uint64_t(page);
            usage.data = data * std::uint64_t(page);
        }
        std::fclose(statm);
    }
    return usage;
}

// What a limit leaves beside what is used already; no limit leaves everything.
std::uint64_t Headroom(int resource, std::uint64_t used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

std::uint64_t MemoryThatCanBeHad() {
    std::uint64_t memory = std::numeric_limits<std::uint64_t>::max();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0)
        memory = std::uint64_t(pages) * std::uint64_t(page);
    const Usage usage = CurrentUsage();
    memory = std::min(memory, Headroom(RLIMIT_AS, usage.address_space));
    memory = std::min(memory, Headroom(RLIMIT_DATA, usage.data));
    return memory;
}

std::string Dimensions(const ImageDimensions& size) {
    return std::to_string(size.width) + " by " + std::to_string(size.height) + " pixels";
}

} // namespace

// The image library takes its own ceiling from OPENCV_IO_MAX_IMAGE_PIXELS once, as it is loaded,
// before main() runs, so it cannot be lowered to what the memory allows from there: this check
// does that, before the library takes any memory for the pixels.
std::string SizeRefusal(const ImageDimensions& size, const ImageLimits& limits) {
    const std::uint64_t pixels = std::uint64_t(size.width) * size.height;
    if (size.width > kMaxSide || size.height > kMaxSide)
        return "the image is too large to open: it is " + Dimensions(size) +
               ", and Tarvio opens at most " + std::to_string(kMaxSide) + " pixels a side";
    if (pixels > kMaxPixels)
        return "the image is too large to open: it is " + Dimensions(size) + ", more than the " +
               std::to_string(kMaxPixels) + " pixels Tarvio opens";
    if (size.reader_max_side != 0 &&
        (size.width > size.reader_max_side || size.height > size.reader_max_side))
        return "the image is too large to open: it is " + Dimensions(size) + ", and the " +
               (size.format ? size.format : "image") + " reader opens at most " +
               std::to_string(size.reader_max_side) + " pixels a side";
    // A format decoded into wider samples first needs room for them beside the three copies.
    const std::uint64_t per_pixel = kBytesPerPixel + size.decoding_bytes_per_pixel;
    const std::uint64_t allowed = std::min(limits.max_pixels, limits.memory / per_pixel);
    if (pixels > allowed)
        return "the image is too large to open: at " + Dimensions(size) + " " + kNeedsMoreMemory;
    return {};
}

ImageLimits LimitsFor(std::uint64_t memory) {
    ImageLimits limits;
    limits.memory = memory;
    limits.max_pixels = std::min(memory / kBytesPerPixel, kMaxPixels);
    // No file is read beyond what the largest picture allowed can take: four 32-bit samples a
    // pixel, the widest that a reader here decodes, and room for its metadata.
    constexpr std::uint64_t kWidestPixel = 16, kMetadataRoom = std::uint64_t(64) << 20;
    limits.max_file_bytes = std::min(memory / 3, limits.max_pixels * kWidestPixel + kMetadataRoom);
    return limits;
}

namespace {

std::optional<ImageLimits>& ChosenLimits() {
    static std::optional<ImageLimits> limits;
    return limits;
}

} // namespace

const ImageLimits& GetImageLimits() {
    std::optional<ImageLimits>& limits = ChosenLimits();
    if (!limits)
        limits = LimitsFor(MemoryThatCanBeHad());
    return *limits;
}

void SetImageLimits(const ImageLimits& limits) {
    ChosenLimits() = limits;
}
