#include "loader/HeifReader.h"

#include "loader/AvifReader.h"
#include "loader/ColourProfiles.h"
#include "loader/HeifCodedSize.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

namespace {

// Deleters that tie libheif's C objects to std::unique_ptr, so every early return frees what was
// got so far. A unique_ptr does not call its deleter on null.
struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// Turns a libheif error into the text of a load failure. Codes not named here count as damage.
std::string ReasonFor(const heif_error& error) {
    switch (error.code) {
    case heif_error_Memory_allocation_error:
        return kNoMemoryReason;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
        return "it is a HEIF file of a kind that Tarvio cannot read";
    case heif_error_Decoder_plugin_error:
        // A decoder plugin error mostly means a broken stream; only this subcode says that the
        // codec itself is not supported.
        if (error.subcode == heif_suberror_Unsupported_codec)
            return "it is a HEIF file of a kind that Tarvio cannot read";
        return kDamagedReason;
    default:
        return kDamagedReason;
    }
}

// A metadata block's bytes, or nothing when it cannot be had.
std::string Block(const heif_image_handle* handle, heif_item_id id) {
    std::string data(heif_image_handle_get_metadata_size(handle, id), '\0');
    if (data.empty() ||
        heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok)
        return {};
    return data;
}

// The EXIF block begins with the big-endian offset of its TIFF header from the end of those four
// bytes (mostly 0, or 6 past an "Exif\0\0" prefix).
std::string TiffPart(const std::string& block) {
    if (block.size() < 4)
        return {};
    // Each char goes through uint8_t first, since a signed char of 0x80 or above would otherwise
    // spread its sign over the higher bits.
    const std::uint32_t offset =
        std::uint32_t(std::uint8_t(block[0])) << 24 | std::uint32_t(std::uint8_t(block[1])) << 16 |
        std::uint32_t(std::uint8_t(block[2])) << 8 | std::uint8_t(block[3]);
    // The size is at least 4 here, so the subtraction cannot wrap, whereas 4 + offset could in 32
    // bits. In a block of 20 bytes an offset of 6 passes and leaves the 10 bytes from position 10;
    // an offset of 17 is refused, as substr would throw.
    if (offset > block.size() - 4)
        return {};
    return block.substr(4 + offset);
}

// Colour given by code points rather than a profile, as the profile it stands for.
std::string NclxProfile(const heif_image_handle* handle) {
    heif_color_profile_nclx* nclx = nullptr;
    // libheif may hand out a profile beside an error, for a code it does not know.
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) {
        if (nclx)
            heif_nclx_color_profile_free(nclx);
        return {};
    }
    Chromaticities primaries{nclx->color_primary_red_x,   nclx->color_primary_red_y,
                             nclx->color_primary_green_x, nclx->color_primary_green_y,
                             nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                             nclx->color_primary_white_x, nclx->color_primary_white_y};
    // libheif gives no chromaticities for codes it does not know.
    Chromaticities known{};
    if (PrimariesFor(int(nclx->color_primaries), known))
        primaries = known;
    const int transfer = int(nclx->transfer_characteristics);
    heif_nclx_color_profile_free(nclx);
    return ProfileForCicp(primaries, transfer);
}

// With the profile unless the decoder gave one.
ImageMetadata ReadMetadata(const heif_image_handle* handle, bool profile_wanted = true) {
    ImageMetadata metadata;
    const heif_color_profile_type profile = profile_wanted
                                                ? heif_image_handle_get_color_profile_type(handle)
                                                : heif_color_profile_type_not_present;
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        std::string icc(heif_image_handle_get_raw_color_profile_size(handle), '\0');
        if (!icc.empty() &&
            heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            metadata.icc = std::move(icc);
    } else if (profile == heif_color_profile_type_nclx) {
        metadata.icc = NclxProfile(handle);
    }
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    std::vector<heif_item_id> ids(std::size_t(std::max(count, 0)));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (const heif_item_id id : ids) {
        const std::string type = heif_image_handle_get_metadata_type(handle, id);
        const std::string content = heif_image_handle_get_metadata_content_type(handle, id);
        if (type == "Exif" && metadata.exif.empty())
            metadata.exif = TiffPart(Block(handle, id));
        else if (type == "mime" && content == "application/rdf+xml" && metadata.xmp.empty())
            metadata.xmp = Block(handle, id);
    }
    return metadata;
}

} // namespace

bool IsHeif(std::string_view bytes) {
    // Twelve bytes hold the first box's length, its type and the major brand, which is what
    // libheif looks at.
    if (bytes.size() < 12)
        return false;
    const heif_filetype_result type =
        heif_check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.data()), int(12));
    // A brand that libheif knows but cannot decode still counts as HEIF.
    return type == heif_filetype_yes_supported || type == heif_filetype_yes_unsupported;
}

LoadedImage ReadHeif(const std::string& bytes, const ImageLimits& limits) {
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return LoadFailure(kNoMemoryReason);
    heif_context_set_maximum_image_size_limit(context.get(), int(kMaxSide));
    // The tiles of a grid, as phones write them, decode side by side.
    heif_context_set_max_decoding_threads(context.get(),
                                          int(std::max(1u, std::thread::hardware_concurrency())));
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.data(),
                                                                  bytes.size(), nullptr);
    if (error.code != heif_error_Ok)
        return LoadFailure(ReasonFor(error));

    heif_image_handle* raw_handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &raw_handle);
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(raw_handle);
    if (error.code != heif_error_Ok)
        return LoadFailure(ReasonFor(error));

    // The size before any crop, and that of the largest coded stream, which the decoder goes by
    // whatever the image claims. Beside the picture it holds the decoded planes, at two bytes a
    // sample above 8 bits, and the converted and turned copies.
    ImageDimensions size;
    size.width = std::uint32_t(std::max({heif_image_handle_get_ispe_width(handle.get()),
                                         heif_image_handle_get_width(handle.get()), 0}));
    size.height = std::uint32_t(std::max({heif_image_handle_get_ispe_height(handle.get()),
                                          heif_image_handle_get_height(handle.get()), 0}));
    if (size.width == 0 || size.height == 0)
        return LoadFailure("its header gives the image no size");
    const HeifCodedSizes coded = HeifCodedSize(bytes);
    size.width = std::max(size.width, coded.largest.width);
    size.height = std::max(size.height, coded.largest.height);
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    size.decoding_bytes_per_pixel = (bits > 8 ? 2 : 1) * (alpha ? 4 : 3) + 6;
    const std::string refusal = SizeRefusal(size, limits);
    if (!refusal.empty())
        return LoadFailure(refusal);
    // A decoder would size its output by what cannot be seen here.
    if (coded.cut_short)
        return LoadFailure(kDamagedReason);
    if (coded.av1_untold)
        return LoadFailure("its AV1 data tells no size, so Tarvio cannot check it fits");
    if (coded.hevc_untold)
        return LoadFailure("its HEVC data tells no size, so Tarvio cannot check it fits");
    if (coded.grid_untold)
        return LoadFailure("its grid data tells no size, so Tarvio cannot check it fits");
    if (coded.overlay_untold)
        return LoadFailure("its overlay data tells no size, so Tarvio cannot check it fits");

    // AV1 goes to libavif; what it does not take (overlays, damage) to libheif, which says why.
    if (IsAvif(bytes)) {
        AvifPicture picture = DecodeAvif(bytes, limits.max_pixels);
        if (picture.outcome == AvifPicture::kNoMemory)
            return LoadFailure(kNoMemoryReason);
        if (picture.outcome == AvifPicture::kDecoded) {
            LoadedImage loaded;
            loaded.image = std::move(picture.image);
            loaded.metadata = ReadMetadata(handle.get(), false);
            loaded.metadata.icc = std::move(picture.icc);
            // irot and imir are the picture's; an orientation in its EXIF is not.
            loaded.orientation = picture.orientation;
            return loaded;
        }
    }

    const std::unique_ptr<heif_decoding_options, OptionsFree> options(
        heif_decoding_options_alloc());
    if (!options)
        return LoadFailure(kNoMemoryReason);
    options->convert_hdr_to_8bit = 1;
    heif_image* raw_image = nullptr;
    // Interleaved RGB without alpha: alpha is dropped, as for every other format.
    error = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                              heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ImageRelease> image(raw_image);
    if (error.code != heif_error_Ok)
        return LoadFailure(ReasonFor(error));

    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0 ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8)
        return LoadFailure(kDamagedReason);

    LoadedImage loaded;
    const cv::Mat rgb(height, width, CV_8UC3, const_cast<std::uint8_t*>(plane),
                      std::size_t(stride));
    cv::cvtColor(rgb, loaded.image, cv::COLOR_RGB2BGR);
    loaded.metadata = ReadMetadata(handle.get());
    // libheif has cropped (clap), turned (irot) and mirrored (imir) it as the file says; an
    // orientation in its EXIF is not the picture's.
    loaded.orientation = 1;
    return loaded;
}
