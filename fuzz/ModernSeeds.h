#pragma once

// Seeds for the HEIF (HEIC, AVIF) and JPEG XL readers, made with libheif and libjxl themselves:
// valid files in a few shapes, with and without metadata, then cut short and hostile ones.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using SeedWriter = std::function<void(const std::string& name, const std::vector<std::uint8_t>&)>;

void ModernFormatFiles(const SeedWriter& write);
