#include "loader/CmykJpeg.h"

#include "loader/ColourProfiles.h"
#include "loader/CutShort.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace {

// The components of the first frame header, found by walking the segments before it; 0 when
// the file is not a JPEG or has none.
int Components(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return 0;
    std::size_t at = 2;
    while (at + 4 <= n) {
        if (p[at] != 0xFF)
            return 0;
        const unsigned char marker = p[at + 1];
        if (marker == 0xFF) { // fill bytes
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = std::size_t(p[at + 2]) << 8 | p[at + 3];
        if (length < 2)
            return 0;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return at + 9 < n && length >= 8 ? p[at + 9] : 0;
        if (marker == 0xDA || marker == 0xD9)
            return 0;
        at += 2 + length;
    }
    return 0;
}

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void Fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr, int) {}

struct Decoded {
    unsigned width = 0, height = 0;
    bool inverted = false;
    unsigned char* icc = nullptr; // malloc'd by libjpeg
    unsigned icc_size = 0;
};

// Reads the header, then, once `allocate` has given a buffer of width × 4 bytes a row, every
// row. No C++ object lives across the jumps out of libjpeg. False when the data is damaged.
bool DecodeCmyk(std::string_view bytes, Decoded& out,
                unsigned char* (*allocate)(void* context, unsigned width, unsigned height,
                                           std::size_t& stride),
                void* context) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = Fail;
    errors.base.emit_message = Quiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    if (info.num_components != 4) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    out.width = info.image_width;
    out.height = info.image_height;
    // Adobe's files, the most of them, store the inks inverted: 255 for none.
    out.inverted = info.saw_Adobe_marker;
    if (!jpeg_read_icc_profile(&info, &out.icc, &out.icc_size)) {
        out.icc = nullptr;
        out.icc_size = 0;
    }
    info.out_color_space = JCS_CMYK; // libjpeg takes YCCK to CMYK itself
    std::size_t stride = 0;
    unsigned char* rows = allocate(context, out.width, out.height, stride);
    if (!rows) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rows + std::size_t(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

struct Target {
    const ImageLimits* limits;
    cv::Mat cmyk;
    std::string refusal;
};

unsigned char* Allocate(void* context, unsigned width, unsigned height, std::size_t& stride) {
    auto* target = static_cast<Target*>(context);
    // Beside the picture: its ink samples, four bytes a pixel.
    target->refusal = SizeRefusal({width, height, 4}, *target->limits);
    if (!target->refusal.empty())
        return nullptr;
    try {
        target->cmyk.create(int(height), int(width), CV_8UC4);
    } catch (...) {
        target->refusal = kNoMemoryReason;
        return nullptr;
    }
    stride = target->cmyk.step;
    return target->cmyk.data;
}

} // namespace

std::optional<LoadedImage> ReadCmykJpeg(std::string_view bytes, const ImageLimits& limits) {
    if (Components(bytes) != 4)
        return std::nullopt;
    Decoded decoded;
    Target target{&limits, {}, {}};
    const bool ok = DecodeCmyk(bytes, decoded, Allocate, &target);
    std::string icc;
    if (decoded.icc) {
        icc.assign(reinterpret_cast<const char*>(decoded.icc), decoded.icc_size);
        std::free(decoded.icc);
    }
    if (!target.refusal.empty())
        return LoadFailure(target.refusal);
    if (!ok || target.cmyk.empty())
        return LoadFailure(kDamagedReason);
    LoadedImage loaded;
    loaded.image = CmykToBgr(target.cmyk, icc, decoded.inverted);
    loaded.profile_applied = true;
    if (CutShort(bytes))
        loaded.warning = kEndsEarlyWarning;
    return loaded;
}
