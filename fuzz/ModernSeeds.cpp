/*
 * Encodes small synthetic pictures, then passes the results to the caller's writer under
 * descriptive names, both intact and damaged. ModernFormatFiles drives it all: per codec it
 * encodes each shape, rewrites size fields or the brand in finished files, and wraps one encoded
 * tile in several grid descriptions. JPEG XL files come from the encoder, except for bare headers
 * packed bit by bit. WithCuts adds truncated copies where a whole file is worth shortening.
 * Nothing is kept between calls except the state of OpenCV's random generator, which the pictures
 * draw on.
 */
#include "fuzz/ModernSeeds.h"

#include "imaging/HeifEncoder.h"
#include "imaging/JxlEncoder.h"
#include "tests/support/HandMadeFormats.h"

#include <algorithm>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <opencv2/core.hpp>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The top half is flat gray and the rest noise, so an encoder meets both easy and hard blocks.
// With one row, rows / 2 is 0 and the picture is all noise. cv::randu draws from the thread's
// shared generator, so adding or moving a call changes the noise of later pictures.
cv::Mat Picture(int rows, int cols, int channels) {
    cv::Mat m(rows, cols, CV_MAKETYPE(CV_8U, channels));
    cv::randu(m, 0, 256);
    m.rowRange(0, rows / 2).setTo(cv::Scalar::all(128));
    return m;
}

ImageMetadata Tagged() {
    ImageMetadata metadata;
    // The length is given because the data holds zero bytes, at which a plain C string would end.
    // The literal is split before "abc" because a hex escape takes every hex digit after it, and
    // those letters are hex digits.
    metadata.exif = std::string("MM\0*\0\0\0\x08\0\x01\x01\x31\0\x02\0\0\0\x04"
                                "abc\0\0\0\0\0",
                                26);
    metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    return metadata;
}

// Every size the image properties claim set to `side` by `side`.
Bytes WithSide(Bytes bytes, std::uint32_t side) {
    // A plain byte search, so every "ispe" is patched, whatever surrounds it. The two sizes start
    // 8 and 12 bytes past the tag, high byte first: 4096 becomes 00 00 10 00. The loop bound keeps
    // the last write, at + 15, inside the data.
    for (std::size_t at = 0; at + 16 <= bytes.size(); ++at)
        if (std::equal(bytes.begin() + at, bytes.begin() + at + 4, "ispe"))
            for (int i = 0; i < 4; ++i)
                bytes[at + 8 + i] = bytes[at + 12 + i] = std::uint8_t(side >> (24 - 8 * i));
    return bytes;
}

// The start of a JPEG XL code stream claiming `side` by `side` pixels with default metadata.
Bytes JxlHeader(std::uint32_t side) {
    std::vector<bool> bits;
    // Appends the low `count` bits of value, lowest first, the order in which JPEG XL reads them.
    auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bits.push_back((value >> i) & 1);
    };
    put(0, 1);
    put(3, 2);
    // The size is stored less one in 30 bits, so side must be from 1 to 2^30. The ratio written
    // next makes the width equal to the height, which is why only one side is stored.
    put(side - 1, 30);
    put(1, 3);
    put(1, 1);
    Bytes bytes = {0xFF, 0x0A};
    // The 37 bits above fill five bytes, the last one padded with zeros; with the signature and
    // the 16 zero bytes appended below, the result is 23 bytes.
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t j = 0; j < 8 && i + j < bits.size(); ++j)
            byte |= std::uint8_t(bits[i + j] << j);
        bytes.push_back(byte);
    }
    bytes.resize(bytes.size() + 16);
    return bytes;
}

// A JPEG XL animation of two frames, of which the reader shows the first.
Bytes JxlAnimation() {
    const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = 16;
    info.ysize = 12;
    info.bits_per_sample = 8;
    info.uses_original_profile = JXL_TRUE;
    info.have_animation = JXL_TRUE;
    // Ten ticks a second, so a frame duration of 1 lasts a tenth of a second.
    info.animation.tps_numerator = 10;
    info.animation.tps_denominator = 1;
    JxlColorEncoding srgb{};
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS ||
        JxlEncoderSetColorEncoding(encoder.get(), &srgb) != JXL_ENC_SUCCESS)
        return {};
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.duration = 1;
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (int frame = 0; frame < 2; ++frame) {
        const cv::Mat m = Picture(12, 16, 3);
        if (JxlEncoderSetFrameHeader(settings, &header) != JXL_ENC_SUCCESS ||
            JxlEncoderAddImageFrame(settings, &format, m.data, m.total() * 3) != JXL_ENC_SUCCESS)
            return {};
    }
    // The encoder must know that no frame follows before it can finish the stream.
    JxlEncoderCloseInput(encoder.get());
    // One call has to drain the encoder: output beyond 64 KiB would return another status and give
    // an empty result, which WithCuts writes as a single empty file.
    Bytes bytes(1 << 16);
    std::uint8_t* next = bytes.data();
    std::size_t avail = bytes.size();
    if (JxlEncoderProcessOutput(encoder.get(), &next, &avail) != JXL_ENC_SUCCESS)
        return {};
    bytes.resize(bytes.size() - avail);
    return bytes;
}

// A file of 1000 bytes gives cuts of 500, 900 and 40 bytes; one of 40 bytes or fewer gets no
// 40-byte cut. The length kept goes after the extension, as in "jxl-tiny.jxl-cut40".
void WithCuts(const SeedWriter& write, const std::string& name, const Bytes& bytes) {
    write(name, bytes);
    for (const std::size_t keep : {bytes.size() / 2, bytes.size() * 9 / 10, std::size_t(40)})
        if (keep < bytes.size())
            write(name + "-cut" + std::to_string(keep), Bytes(bytes.begin(), bytes.begin() + keep));
}

} // namespace

void ModernFormatFiles(const SeedWriter& write) {
    struct Shape {
        const char* name;
        cv::Mat image;
        int quality;
    };
    const Shape shapes[] = {{"colour", Picture(24, 33, 3), 50},
                            {"gray", Picture(17, 9, 1), 50},
                            {"lossless", Picture(16, 16, 3), 100},
                            {"tiny", Picture(1, 1, 3), 10}};
    // Only the first element names std::pair; the type of the list is deduced from it.
    for (const auto& [codec, ext] :
         {std::pair{HeifCodec::Hevc, ".heic"}, {HeifCodec::Av1, ".avif"}}) {
        for (const Shape& s : shapes) {
            const Bytes bytes = EncodeHeif(s.image, codec, s.quality);
            WithCuts(write, std::string("heif-") + s.name + ext, bytes);
            // Only "colour" passes both tests, so these variants are written once per codec. Its
            // true size is 33 by 24, which the claimed sizes overstate, understate or reduce to
            // nothing.
            if (s.quality == 50 && s.image.channels() == 3) {
                write(std::string("heif-huge") + ext, WithSide(bytes, 1 << 20));
                write(std::string("heif-nosize") + ext, WithSide(bytes, 0));
                write(std::string("heif-claims-more") + ext, WithSide(bytes, 4096));
                write(std::string("heif-claims-less") + ext, WithSide(bytes, 2));
                // A still picture under the brand of a sequence, which libavif reads another way.
                if (codec == HeifCodec::Av1 && bytes.size() > 12) {
                    // The major brand occupies bytes 8 to 11, hence the size check. The change is
                    // made on a copy.
                    Bytes sequence = bytes;
                    std::copy_n("avis", 4, sequence.begin() + 8);
                    write("heif-sequence-brand.avif", sequence);
                }
            }
        }
        write(std::string("heif-tagged") + ext, EncodeHeif(Picture(8, 8, 3), codec, 50, Tagged()));
        // Grids of 2 by 3 tiles of 16 by 16: whole, in 32 bits, on canvases far larger than
        // the tiles, of more tiles than they hold, and with data too short for 32 bits.
        const Bytes tile = EncodeHeif(Picture(16, 16, 3), codec, 50);
        // Each grid string gives its length explicitly, since zero bytes would otherwise end it
        // early.
        for (const auto& [name, grid] : {
                 std::pair{"", std::string("\0\0\x01\x02\0\x30\0\x20", 8)},
                 {"-32bit", std::string("\0\x01\x01\x02\0\0\0\x30\0\0\0\x20", 12)},
                 {"-huge", std::string("\0\0\x01\x02\xFF\xFF\xFF\xFF", 8)},
                 {"-32bit-huge", std::string("\0\x01\x01\x02\0\x10\0\0\0\x10\0\0", 12)},
                 {"-many-tiles", std::string("\0\0\xFF\xFF\0\x30\0\x20", 8)},
                 {"-short", std::string("\0\x01\x01\x02\0\x30\0\x20", 8)},
             }) {
            const std::string file = hand_made::HeifGrid({tile.begin(), tile.end()}, grid);
            write(std::string("heif-grid") + name + ext, {file.begin(), file.end()});
        }
    }
    for (const Shape& s : shapes)
        WithCuts(write, std::string("jxl-") + s.name + ".jxl", EncodeJxl(s.image, s.quality));
    WithCuts(write, "jxl-tagged.jxl", EncodeJxl(Picture(8, 8, 3), 90, Tagged()));
    WithCuts(write, "jxl-animation.jxl", JxlAnimation());
    // These headers have no picture data behind them, so the claimed size is all a reader has to
    // go on.
    write("jxl-huge.jxl", JxlHeader(1 << 20));
    write("jxl-claims-more.jxl", JxlHeader(4096));
    write("jxl-signature.jxl", {0xFF, 0x0A});
}
