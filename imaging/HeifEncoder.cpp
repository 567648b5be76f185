/*
 * Turns an 8-bit gray or colour picture and its metadata into the bytes of a complete HEIC or AVIF
 * file, held in memory. EncodeHeif sets up a libheif context, encoder and options, has ToHeifImage
 * copy the pixels into a libheif image, encodes that, attaches EXIF and XMP to the resulting
 * handle, and collects the output through WriteBytes. Lossless changes the encoder settings, the
 * plane layout and the colour profile together, and these three must agree. Errors from libheif
 * become exceptions in Check, while owning pointers free the C objects on the way out.
 */
#include "imaging/HeifEncoder.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include <opencv2/imgproc.hpp>

namespace {

// These deleters let std::unique_ptr own libheif's C objects, each of which has its own free
// function. unique_ptr skips the deleter for a null pointer, so a failed allocation can be held
// and tested first.
struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct EncoderRelease {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};
struct OptionsFree {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

const char* Name(HeifCodec codec) {
    return codec == HeifCodec::Hevc ? "HEIC" : "AVIF";
}

// Running out of memory keeps its own exception type, so a caller can tell it from a failed
// encode. The message pointer may be null, and adding that to a std::string would be undefined,
// hence the fallback text.
void Check(const heif_error& error, HeifCodec codec) {
    if (error.code == heif_error_Ok)
        return;
    if (error.code == heif_error_Memory_allocation_error)
        throw std::bad_alloc();
    throw std::runtime_error(std::string("the ") + Name(codec) +
                             " encoder failed: " + (error.message ? error.message : "no reason"));
}

std::unique_ptr<heif_image, ImageRelease> NewImage(const cv::Mat& image, heif_colorspace space,
                                                   heif_chroma chroma, HeifCodec codec) {
    heif_image* raw = nullptr;
    Check(heif_image_create(image.cols, image.rows, space, chroma, &raw), codec);
    // Ownership starts only here, after Check has passed.
    return std::unique_ptr<heif_image, ImageRelease>(raw);
}

// `plane` of the image, added as 8 bits a sample, to be filled as a picture of `type`.
cv::Mat AddPlane(heif_image* heif, heif_channel channel, const cv::Mat& image, int type,
                 HeifCodec codec) {
    Check(heif_image_add_plane(heif, channel, image.cols, image.rows, 8), codec);
    // libheif may pad its rows, so the stride it reports, not the image's width, gives the
    // distance between them.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(heif, channel, &stride);
    if (!plane)
        throw std::bad_alloc();
    // This header neither copies nor owns the plane: the heif_image must outlive it. OpenCV writes
    // into it in place only while the output's size and type match; otherwise it would allocate a
    // new buffer and the plane would stay unfilled.
    return cv::Mat(image.rows, image.cols, type, plane, std::size_t(stride));
}

// The picture as libheif takes it: gray as one plane; colour as interleaved red-green-blue for
// libheif to turn into luma and chroma, or, for `exact` samples, as the green, blue and red
// planes the identity matrix stands for, so that nothing is converted at all.
std::unique_ptr<heif_image, ImageRelease> ToHeifImage(const cv::Mat& image, bool exact,
                                                      HeifCodec codec) {
    if (image.channels() == 1) {
        auto heif = NewImage(image, heif_colorspace_monochrome, heif_chroma_monochrome, codec);
        image.copyTo(AddPlane(heif.get(), heif_channel_Y, image, CV_8UC1, codec));
        return heif;
    }
    if (exact) {
        auto heif = NewImage(image, heif_colorspace_YCbCr, heif_chroma_444, codec);
        // The order follows OpenCV's blue, green, red channels: split sends blue to Cb, green to Y
        // and red to Cr. A pixel (10, 20, 30) is stored as Cb 10, Y 20, Cr 30, which is how the
        // identity matrix lays them out.
        cv::Mat planes[] = {AddPlane(heif.get(), heif_channel_Cb, image, CV_8UC1, codec),
                            AddPlane(heif.get(), heif_channel_Y, image, CV_8UC1, codec),
                            AddPlane(heif.get(), heif_channel_Cr, image, CV_8UC1, codec)};
        cv::split(image, planes);
        return heif;
    }
    auto heif = NewImage(image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, codec);
    cv::cvtColor(image, AddPlane(heif.get(), heif_channel_interleaved, image, CV_8UC3, codec),
                 cv::COLOR_BGR2RGB);
    return heif;
}

// Appends rather than assigns, so the file comes out whole even if libheif hands it over in
// several pieces. `userdata` is the vector EncodeHeif passes to heif_context_write.
heif_error WriteBytes(heif_context*, const void* data, std::size_t size, void* userdata) {
    auto* bytes = static_cast<std::vector<uchar>*>(userdata);
    const auto* begin = static_cast<const uchar*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

// The dot is part of the match: ".HEIC" gives Hevc, but "heic" gives nothing. The lambda takes an
// unsigned char because std::tolower is undefined for negative values, which a plain char can hold
// for non-ASCII bytes.
std::optional<HeifCodec> HeifCodecFor(const std::string& extension) {
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == ".heic" || lower == ".heif")
        return HeifCodec::Hevc;
    if (lower == ".avif")
        return HeifCodec::Av1;
    return std::nullopt;
}

std::vector<uchar> EncodeHeif(const cv::Mat& image, HeifCodec codec, int quality,
                              const ImageMetadata& metadata) {
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3))
        throw std::runtime_error(std::string(Name(codec)) +
                                 " files are written from 8-bit gray or colour images only");
    const heif_compression_format format =
        codec == HeifCodec::Hevc ? heif_compression_HEVC : heif_compression_AV1;
    // Debian's libheif may be built without an encoder for a codec it still decodes.
    if (!heif_have_encoder_for_format(format))
        throw std::runtime_error(std::string("this system's libheif has no ") +
                                 (codec == HeifCodec::Hevc ? "HEVC" : "AV1") +
                                 " encoder, so Tarvio cannot save " + Name(codec) + " files here");

    // Locals are destroyed in reverse order, so the context, declared before the encoder, image
    // and handle, is freed after them.
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        throw std::bad_alloc();
    heif_encoder* raw_encoder = nullptr;
    Check(heif_context_get_encoder_for_format(context.get(), format, &raw_encoder), codec);
    const std::unique_ptr<heif_encoder, EncoderRelease> encoder(raw_encoder);

    const std::unique_ptr<heif_encoding_options, OptionsFree> options(
        heif_encoding_options_alloc());
    if (!options)
        throw std::bad_alloc();
    const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(heif_nclx_color_profile_alloc());
    if (!nclx)
        throw std::bad_alloc();

    // Values above 100 count as lossless too.
    const bool lossless = quality >= 100;
    if (lossless) {
        // Exact samples: no chroma subsampling, and the colour planes kept as green, blue and
        // red instead of turned into luma and chroma.
        Check(heif_encoder_set_lossless(encoder.get(), 1), codec);
        // With 4:2:0 subsampling, each 2 x 2 block would share one Cb and one Cr sample, which
        // here are the blue and red values themselves.
        Check(heif_encoder_set_parameter_string(encoder.get(), "chroma", "444"), codec);
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        // Full range means 0 to 255 is black to white; read as limited range, the samples would be
        // stretched from 16 to 235 on decoding.
        nclx->full_range_flag = 1;
        // The options hold a plain pointer, so `nclx` must stay alive until the encode call has
        // returned.
        options->output_nclx_profile = nclx.get();
        // A profile must not hide that the planes are not luma and chroma.
        options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    } else {
        // 100 and above never get here; 0 and negative values are raised to 1.
        Check(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 1, 99)), codec);
    }
    // hardware_concurrency may return 0 when the count is unknown, which the lower bound turns
    // into one thread. HEVC keeps its encoder's own threading.
    if (codec == HeifCodec::Av1) {
        // libaom works with four threads unless told otherwise.
        const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
        Check(heif_encoder_set_parameter_integer(encoder.get(), "threads", threads), codec);
    }

    const auto heif = ToHeifImage(image, lossless, codec);
    // Tells the encoder that the colour planes already are green, blue and red. A gray image has
    // just a Y plane, so there is no such layout to declare.
    if (lossless && image.channels() == 3)
        Check(heif_image_set_nclx_color_profile(heif.get(), nclx.get()), codec);
    // The profile belongs to the image and so must be set before encoding, unlike EXIF and XMP,
    // which need the handle that encoding returns. "prof" is the box type for an unrestricted ICC
    // profile.
    if (!metadata.icc.empty())
        Check(heif_image_set_raw_color_profile(heif.get(), "prof", metadata.icc.data(),
                                               metadata.icc.size()),
              codec);
    heif_image_handle* raw_handle = nullptr;
    Check(heif_context_encode_image(context.get(), heif.get(), encoder.get(), options.get(),
                                    &raw_handle),
          codec);
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(raw_handle);
    if (!metadata.exif.empty())
        Check(heif_context_add_exif_metadata(context.get(), handle.get(), metadata.exif.data(),
                                             int(metadata.exif.size())),
              codec);
    if (!metadata.xmp.empty())
        Check(heif_context_add_XMP_metadata(context.get(), handle.get(), metadata.xmp.data(),
                                            int(metadata.xmp.size())),
              codec);

    std::vector<uchar> bytes;
    // The braces zero the fields not set below. The context is written last, once the image and
    // its metadata are in it.
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = WriteBytes;
    Check(heif_context_write(context.get(), &writer, &bytes), codec);
    return bytes;
}
