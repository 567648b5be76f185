/*
 * Encodes an 8-bit gray or colour picture as a JPEG XL file in memory, with its colour profile,
 * EXIF and XMP. EncodeJxl feeds libjxl in the order it expects: basic info, colour space, metadata
 * boxes, frame settings, pixels, then the end of input. Only after that does a loop pull out the
 * compressed bytes, growing the buffer as needed. Quality 100 and above is lossless; lower values
 * go through JxlDistanceFor, since libjxl measures loss as a distance where smaller is better.
 */
#include "imaging/JxlEncoder.h"

#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace {

// The status carries no text, so each caller supplies the phrase that ends the message.
void Check(JxlEncoderStatus status, const char* what) {
    if (status != JXL_ENC_SUCCESS)
        throw std::runtime_error(std::string("the JPEG XL encoder failed: ") + what);
}

// `type` must be exactly four characters, which is why "xml " ends in a space. JXL_FALSE stores
// the contents uncompressed.
void AddBox(JxlEncoder* encoder, const char* type, const std::string& data) {
    Check(JxlEncoderAddBox(encoder, type, reinterpret_cast<const std::uint8_t*>(data.data()),
                           data.size(), JXL_FALSE),
          "it did not take the metadata");
}

} // namespace

bool IsJxlExtension(const std::string& extension) {
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower == ".jxl";
}

// Quality 90 gives 0.1 + 10 * 0.09 = 1.0 and quality 30 gives 6.4. Below 30 the distance climbs
// ever faster: 20 gives 7.4, 10 gives 12.65, and 4 or less reaches the cap of 25. Lossless is not
// handled here: 100 is clamped to 99, or 0.19.
float JxlDistanceFor(int quality) {
    const int q = std::clamp(quality, 1, 99);
    const double distance =
        q >= 30 ? 0.1 + (100 - q) * 0.09 : 6.4 + std::pow(2.5, (30 - q) / 5.0) / 6.25;
    return float(std::min(distance, 25.0)); // the largest distance libjxl takes
}

std::vector<uchar> EncodeJxl(const cv::Mat& image, int quality, const ImageMetadata& metadata) {
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3))
        throw std::runtime_error("JPEG XL files are written from 8-bit gray or colour images only");
    const bool gray = image.channels() == 1;
    const bool lossless = quality >= 100;

    const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    // The encoder gets just a raw pointer to the runner, so the runner has to stay alive for as
    // long as encoding goes on.
    const JxlThreadParallelRunnerPtr runner =
        JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    if (!encoder || !runner)
        throw std::bad_alloc();
    JxlEncoder* enc = encoder.get();
    Check(JxlEncoderSetParallelRunner(enc, JxlThreadParallelRunner, runner.get()),
          "it could not start its threads");

    JxlBasicInfo info;
    // Fills in the defaults, so it must come before the fields set below.
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(image.cols);
    info.ysize = std::uint32_t(image.rows);
    info.bits_per_sample = 8;
    info.num_color_channels = gray ? 1 : 3;
    // Lossless keeps the samples in their own colour space; lossy works in libjxl's own, except
    // for a picture with a profile of its own, whose samples and profile come back as they were
    // (as in every other format) instead of converted to what libjxl decodes into.
    info.uses_original_profile = lossless || !metadata.icc.empty() ? JXL_TRUE : JXL_FALSE;
    Check(JxlEncoderSetBasicInfo(enc, &info), "it did not take the image's size");

    // A profile for colour does not fit a gray picture, nor the other way round: then the
    // picture is plain sRGB, as an untagged one is.
    bool profiled = false;
    // A refused profile is not an error: the result only decides whether sRGB is declared instead.
    if (!metadata.icc.empty())
        profiled =
            JxlEncoderSetICCProfile(enc, reinterpret_cast<const std::uint8_t*>(metadata.icc.data()),
                                    metadata.icc.size()) == JXL_ENC_SUCCESS;
    if (!profiled) {
        JxlColorEncoding srgb{};
        JxlColorEncodingSetToSRGB(&srgb, gray ? JXL_TRUE : JXL_FALSE);
        Check(JxlEncoderSetColorEncoding(enc, &srgb), "it did not take the colour space");
    }

    if (!metadata.exif.empty() || !metadata.xmp.empty()) {
        Check(JxlEncoderUseBoxes(enc), "it did not take the metadata");
        // The EXIF box starts with the offset of the TIFF header past these four bytes.
        if (!metadata.exif.empty())
            AddBox(enc, "Exif", std::string(4, '\0') + metadata.exif);
        if (!metadata.xmp.empty())
            AddBox(enc, "xml ", metadata.xmp);
        JxlEncoderCloseBoxes(enc);
    }

    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    if (!settings)
        throw std::bad_alloc();
    if (lossless)
        Check(JxlEncoderSetFrameLossless(settings, JXL_TRUE), "it did not take lossless");
    else
        Check(JxlEncoderSetFrameDistance(settings, JxlDistanceFor(quality)),
              "it did not take the quality");

    // The pixel format's last field, 0, promises rows without padding, and the size passed is
    // computed on that basis. A gray view into a larger image has gaps between its rows and is
    // cloned to close them; cvtColor allocates a fresh, continuous buffer.
    cv::Mat samples;
    if (gray)
        samples = image.isContinuous() ? image : image.clone();
    else
        cv::cvtColor(image, samples, cv::COLOR_BGR2RGB);
    const JxlPixelFormat format{std::uint32_t(image.channels()), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN,
                                0};
    Check(JxlEncoderAddImageFrame(settings, &format, samples.data,
                                  samples.total() * samples.elemSize()),
          "it did not take the image");
    // Marks the frame as the last one; without it the encoder would keep expecting more and could
    // not finish the file.
    JxlEncoderCloseInput(enc);

    // Starts at a quarter byte per pixel but at least 64 KiB: 4000 x 3000 pixels give 3,000,000
    // bytes.
    std::vector<uchar> bytes(std::max<std::size_t>(samples.total() / 4, 1 << 16));
    std::size_t used = 0;
    for (;;) {
        // Worked out anew each round, because resize may move the buffer. If all 65,536 bytes are
        // used, the buffer doubles to 131,072 and writing resumes at offset 65,536.
        std::uint8_t* next = bytes.data() + used;
        std::size_t avail = bytes.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
        used = bytes.size() - avail;
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
            if (JxlEncoderGetError(enc) == JXL_ENC_ERR_OOM)
                throw std::bad_alloc();
            // The status is neither success nor a request for room here, so this call always
            // throws and the loop cannot go on after an error.
            Check(status, "it could not encode the image");
        }
        bytes.resize(bytes.size() * 2);
    }
    // Cuts off the unused tail, which would otherwise end up in the file.
    bytes.resize(used);
    return bytes;
}
