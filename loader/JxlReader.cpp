#include "loader/JxlReader.h"

#include "loader/ColourProfiles.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <cstring>
#include <opencv2/imgproc.hpp>

namespace {

// No metadata box beyond this is kept: EXIF and XMP are far smaller, and a compressed box could
// otherwise unpack into any amount of memory.
constexpr std::size_t kMaxBoxBytes = std::size_t(16) << 20;

// Collects the box libjxl is reading out, in chunks, while it is one worth keeping.
class BoxReader {
public:
    explicit BoxReader(JxlDecoder* decoder) : m_decoder(decoder) {}

    void Start(std::string* target) {
        m_target = target;
        m_data.assign(1 << 12, '\0');
        m_used = 0;
        JxlDecoderSetBoxBuffer(m_decoder, Next(), m_data.size());
    }
    // More room for the box, or false when it is beyond what is kept.
    bool Grow() {
        m_used = m_data.size() - JxlDecoderReleaseBoxBuffer(m_decoder);
        if (m_data.size() >= kMaxBoxBytes) {
            m_target = nullptr;
            std::string().swap(m_data);
            return false;
        }
        m_data.resize(m_data.size() * 2);
        JxlDecoderSetBoxBuffer(m_decoder, Next(), m_data.size() - m_used);
        return true;
    }
    // Ends the box being read, if any, keeping it where it was meant to go.
    void Finish() {
        if (!m_target)
            return;
        m_used = m_data.size() - JxlDecoderReleaseBoxBuffer(m_decoder);
        m_data.resize(m_used);
        *m_target = std::move(m_data);
        m_target = nullptr;
    }
    bool Reading() const { return m_target != nullptr; }

private:
    std::uint8_t* Next() { return reinterpret_cast<std::uint8_t*>(m_data.data()) + m_used; }

    JxlDecoder* m_decoder;
    std::string* m_target = nullptr;
    std::string m_data;
    std::size_t m_used = 0;
};

// The EXIF box begins with the big-endian offset of its TIFF header past those four bytes.
std::string TiffPart(const std::string& box) {
    if (box.size() < 4)
        return {};
    const std::uint32_t offset = std::uint32_t(std::uint8_t(box[0])) << 24 |
                                 std::uint32_t(std::uint8_t(box[1])) << 16 |
                                 std::uint32_t(std::uint8_t(box[2])) << 8 | std::uint8_t(box[3]);
    if (offset > box.size() - 4)
        return {};
    return box.substr(4 + offset);
}

// The profile of PQ or HLG samples, tone-mapped as for HEIF's code points; "" for others.
std::string HdrProfile(const JxlColorEncoding& encoding) {
    if (encoding.color_space != JXL_COLOR_SPACE_RGB ||
        (encoding.transfer_function != JXL_TRANSFER_FUNCTION_PQ &&
         encoding.transfer_function != JXL_TRANSFER_FUNCTION_HLG))
        return {};
    Chromaticities c{};
    const int code = encoding.primaries == JXL_PRIMARIES_SRGB   ? 1
                     : encoding.primaries == JXL_PRIMARIES_2100 ? 9
                     : encoding.primaries == JXL_PRIMARIES_P3   ? 12
                                                                : 0;
    if (!PrimariesFor(code, c))
        c = {encoding.primaries_red_xy[0],
             encoding.primaries_red_xy[1],
             encoding.primaries_green_xy[0],
             encoding.primaries_green_xy[1],
             encoding.primaries_blue_xy[0],
             encoding.primaries_blue_xy[1],
             0,
             0};
    if (encoding.white_point == JXL_WHITE_POINT_D65) {
        c.white_x = 0.3127, c.white_y = 0.3290;
    } else if (encoding.white_point == JXL_WHITE_POINT_DCI) {
        c.white_x = 0.314, c.white_y = 0.351;
    } else if (encoding.white_point == JXL_WHITE_POINT_E) {
        c.white_x = c.white_y = 1.0 / 3;
    } else {
        c.white_x = encoding.white_point_xy[0], c.white_y = encoding.white_point_xy[1];
    }
    return ProfileForCicp(c, int(encoding.transfer_function));
}

// The profile of the pixels as they come out, unless that is plain sRGB (or gray on its curve),
// which an untagged picture means anyway.
std::string ColourProfile(const JxlDecoder* decoder) {
    JxlColorEncoding encoding{};
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                           &encoding) == JXL_DEC_SUCCESS &&
        (encoding.color_space == JXL_COLOR_SPACE_GRAY ||
         (encoding.color_space == JXL_COLOR_SPACE_RGB &&
          encoding.primaries == JXL_PRIMARIES_SRGB)) &&
        encoding.white_point == JXL_WHITE_POINT_D65 &&
        encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
        return {};
    // libjxl's own profile for these would leave highlights to clip.
    if (std::string hdr = HdrProfile(encoding); !hdr.empty())
        return hdr;
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0)
        return {};
    std::string icc(size, '\0');
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       reinterpret_cast<std::uint8_t*>(icc.data()),
                                       size) != JXL_DEC_SUCCESS)
        return {};
    return icc;
}

} // namespace

bool IsJxl(std::string_view bytes) {
    const JxlSignature signature =
        JxlSignatureCheck(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

LoadedImage ReadJxl(const std::string& bytes, const ImageLimits& limits) {
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    const JxlThreadParallelRunnerPtr runner =
        JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    if (!decoder || !runner)
        return LoadFailure(kNoMemoryReason);
    JxlDecoder* dec = decoder.get();
    if (JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner.get()) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                           JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        // Stored as it is; the loader turns it, as it turns every picture.
        JxlDecoderSetKeepOrientation(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           bytes.size()) != JXL_DEC_SUCCESS)
        return LoadFailure(kDamagedReason);
    JxlDecoderCloseInput(dec);

    // Three 8-bit samples a pixel: libjxl reduces deeper samples itself and leaves alpha out.
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    LoadedImage loaded;
    cv::Mat rgb;
    bool have_frame = false;
    BoxReader box(dec);
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        if (status == JXL_DEC_BOX || status == JXL_DEC_SUCCESS)
            box.Finish();
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info{};
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS)
                return LoadFailure(kDamagedReason);
            // Beside the picture libjxl holds its own planes of 32-bit floats, one a channel.
            ImageDimensions size{info.xsize, info.ysize,
                                 4 * (info.num_color_channels + info.num_extra_channels) + 3};
            const std::string refusal = SizeRefusal(size, limits);
            if (!refusal.empty())
                return LoadFailure(refusal);
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            loaded.metadata.icc = ColourProfile(dec);
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            if (have_frame) {
                // Only the first frame of an animation is shown.
                if (JxlDecoderSkipCurrentFrame(dec) != JXL_DEC_SUCCESS)
                    return LoadFailure(kDamagedReason);
                break;
            }
            JxlBasicInfo info{};
            std::size_t buffer_size = 0;
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS ||
                JxlDecoderImageOutBufferSize(dec, &format, &buffer_size) != JXL_DEC_SUCCESS)
                return LoadFailure(kDamagedReason);
            // The codestream's orientation is the picture's; any in its EXIF is not.
            loaded.orientation = info.orientation >= JXL_ORIENT_IDENTITY &&
                                         info.orientation <= JXL_ORIENT_ROTATE_90_CCW
                                     ? int(info.orientation)
                                     : 1;
            rgb.create(int(info.ysize), int(info.xsize), CV_8UC3);
            if (buffer_size != rgb.total() * rgb.elemSize() ||
                JxlDecoderSetImageOutBuffer(dec, &format, rgb.data, buffer_size) != JXL_DEC_SUCCESS)
                return LoadFailure(kDamagedReason);
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            have_frame = true;
            break;
        case JXL_DEC_BOX: {
            JxlBoxType type{};
            if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS)
                break;
            if (std::memcmp(type, "Exif", 4) == 0 && loaded.metadata.exif.empty())
                box.Start(&loaded.metadata.exif);
            else if (std::memcmp(type, "xml ", 4) == 0 && loaded.metadata.xmp.empty())
                box.Start(&loaded.metadata.xmp);
            break;
        }
        case JXL_DEC_BOX_NEED_MORE_OUTPUT:
            box.Grow(); // a box beyond the limit is passed over
            break;
        case JXL_DEC_SUCCESS:
            if (!have_frame)
                return LoadFailure(kDamagedReason);
            loaded.metadata.exif = TiffPart(loaded.metadata.exif);
            cv::cvtColor(rgb, loaded.image, cv::COLOR_RGB2BGR);
            return loaded;
        case JXL_DEC_NEED_MORE_INPUT:
            // Everything was given: the file ends too soon. A whole first frame still opens.
            if (have_frame) {
                loaded.metadata.exif = TiffPart(loaded.metadata.exif);
                cv::cvtColor(rgb, loaded.image, cv::COLOR_RGB2BGR);
                return loaded;
            }
            return LoadFailure(kDamagedReason);
        default:
            return LoadFailure(kDamagedReason);
        }
    }
}
