#include "fuzz/ModernSeeds.h"

#include "imaging/HeifEncoder.h"
#include "imaging/JxlEncoder.h"

#include <algorithm>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <opencv2/core.hpp>

namespace {

using Bytes = std::vector<std::uint8_t>;

cv::Mat Picture(int rows, int cols, int channels) {
    cv::Mat m(rows, cols, CV_MAKETYPE(CV_8U, channels));
    cv::randu(m, 0, 256);
    m.rowRange(0, rows / 2).setTo(cv::Scalar::all(128));
    return m;
}

ImageMetadata Tagged() {
    ImageMetadata metadata;
    metadata.exif = std::string("MM\0*\0\0\0\x08\0\x01\x01\x31\0\x02\0\0\0\x04"
                                "abc\0\0\0\0\0",
                                26);
    metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    return metadata;
}

// Every size the image properties claim set to `side` by `side`.
Bytes WithSide(Bytes bytes, std::uint32_t side) {
    for (std::size_t at = 0; at + 16 <= bytes.size(); ++at)
        if (std::equal(bytes.begin() + at, bytes.begin() + at + 4, "ispe"))
            for (int i = 0; i < 4; ++i)
                bytes[at + 8 + i] = bytes[at + 12 + i] = std::uint8_t(side >> (24 - 8 * i));
    return bytes;
}

// The start of a JPEG XL code stream claiming `side` by `side` pixels with default metadata.
Bytes JxlHeader(std::uint32_t side) {
    std::vector<bool> bits;
    auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bits.push_back((value >> i) & 1);
    };
    put(0, 1);
    put(3, 2);
    put(side - 1, 30);
    put(1, 3);
    put(1, 1);
    Bytes bytes = {0xFF, 0x0A};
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
    JxlEncoderCloseInput(encoder.get());
    Bytes bytes(1 << 16);
    std::uint8_t* next = bytes.data();
    std::size_t avail = bytes.size();
    if (JxlEncoderProcessOutput(encoder.get(), &next, &avail) != JXL_ENC_SUCCESS)
        return {};
    bytes.resize(bytes.size() - avail);
    return bytes;
}

// A box of `type` around `content`; a full box when `full` is given, its version and flags.
Bytes Box(const char* type, const Bytes& content, int full = -1) {
    Bytes box = {0, 0, 0, 0};
    box.insert(box.end(), type, type + 4);
    if (full >= 0)
        box.insert(box.end(), {std::uint8_t(full >> 24), std::uint8_t(full >> 16),
                               std::uint8_t(full >> 8), std::uint8_t(full)});
    box.insert(box.end(), content.begin(), content.end());
    for (int i = 0; i < 4; ++i)
        box[std::size_t(i)] = std::uint8_t(box.size() >> (24 - 8 * i));
    return box;
}

void Be(Bytes& out, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// The whole box of `type` first found in `file`, or nothing.
Bytes Find(const Bytes& file, const char* type) {
    const auto at = std::search(file.begin(), file.end(), type, type + 4);
    if (at - file.begin() < 4 || at == file.end())
        return {};
    const std::size_t start = std::size_t(at - file.begin()) - 4;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length = length << 8 | file[start + std::size_t(i)];
    if (length < 8 || length > file.size() - start)
        return {};
    return Bytes(file.begin() + std::ptrdiff_t(start),
                 file.begin() + std::ptrdiff_t(start + length));
}

// A grid image of 2 by 3 tiles, each of them the one picture of `single` (a file
// of one coded image, as EncodeHeif writes it), on the canvas `grid` describes: version, flags,
// rows - 1, columns - 1, width and height.
Bytes Grid(const Bytes& single, HeifCodec codec, const Bytes& grid) {
    const bool hevc = codec == HeifCodec::Hevc;
    const Bytes config = Find(single, hevc ? "hvcC" : "av1C");
    const Bytes ispe = Find(single, "ispe");
    Bytes mdat = Find(single, "mdat");
    if (config.empty() || ispe.empty() || mdat.size() < 8)
        return {};
    const Bytes data(mdat.begin() + 8, mdat.end());
    const int tiles = 6;
    Bytes pitm, iinf, dimg, ipma, iloc;
    Be(pitm, 1, 2);
    Be(iinf, std::uint32_t(tiles + 1), 2);
    Be(dimg, 1, 2);
    Be(dimg, std::uint32_t(tiles), 2);
    Be(ipma, std::uint32_t(tiles + 1), 4);
    Be(ipma, 1, 2);
    ipma.insert(ipma.end(), {1, 0x81}); // the canvas's ispe
    iloc.insert(iloc.end(), {0x44, 0x00});
    Be(iloc, std::uint32_t(tiles + 1), 2);
    Be(iloc, 1, 2);
    Be(iloc, 1, 2); // in the item data box
    Be(iloc, 0, 2);
    Be(iloc, 1, 2);
    Be(iloc, 0, 4);
    Be(iloc, std::uint32_t(grid.size()), 4);
    for (int id = 1; id <= tiles + 1; ++id) {
        Bytes infe;
        Be(infe, std::uint32_t(id), 2);
        Be(infe, 0, 2);
        const char* type = id == 1 ? "grid" : hevc ? "hvc1" : "av01";
        infe.insert(infe.end(), type, type + 4);
        infe.push_back(0);
        const Bytes box = Box("infe", infe, 2 << 24 | (id == 1 ? 0 : 1)); // tiles are hidden
        iinf.insert(iinf.end(), box.begin(), box.end());
        if (id == 1)
            continue;
        Be(dimg, std::uint32_t(id), 2);
        Be(ipma, std::uint32_t(id), 2);
        ipma.insert(ipma.end(), {2, 0x82, 0x83}); // the tile's configuration and ispe
    }
    Bytes canvas_ispe;
    Be(canvas_ispe, std::uint32_t(grid.size() >= 8 ? (grid[4] << 8 | grid[5]) : 0), 4);
    Be(canvas_ispe, std::uint32_t(grid.size() >= 8 ? (grid[6] << 8 | grid[7]) : 0), 4);
    Bytes ipco = Box("ispe", canvas_ispe, 0);
    ipco.insert(ipco.end(), config.begin(), config.end());
    ipco.insert(ipco.end(), ispe.begin(), ispe.end());
    Bytes iprp = Box("ipco", ipco);
    const Bytes ipma_box = Box("ipma", ipma, 0);
    iprp.insert(iprp.end(), ipma_box.begin(), ipma_box.end());
    const char* brand = hevc ? "heic" : "avif";
    Bytes ftyp(brand, brand + 4);
    ftyp.insert(ftyp.end(), {0, 0, 0, 0, 'm', 'i', 'f', '1'});
    ftyp.insert(ftyp.end(), brand, brand + 4);
    // The tiles all point at the one picture in the media data box, wherever that falls.
    auto file = [&](std::uint32_t media) {
        Bytes tiles_iloc = iloc;
        for (int id = 2; id <= tiles + 1; ++id) {
            Be(tiles_iloc, std::uint32_t(id), 2);
            Be(tiles_iloc, 0, 2);
            Be(tiles_iloc, 0, 2);
            Be(tiles_iloc, 1, 2);
            Be(tiles_iloc, media, 4);
            Be(tiles_iloc, std::uint32_t(data.size()), 4);
        }
        Bytes meta =
            Box("hdlr", {0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
        for (const Bytes& box :
             {Box("pitm", pitm, 0), Box("iinf", iinf, 0), Box("iref", Box("dimg", dimg), 0),
              Box("iprp", iprp), Box("idat", grid), Box("iloc", tiles_iloc, 1 << 24)})
            meta.insert(meta.end(), box.begin(), box.end());
        Bytes out = Box("ftyp", ftyp);
        const Bytes meta_box = Box("meta", meta, 0);
        out.insert(out.end(), meta_box.begin(), meta_box.end());
        out.insert(out.end(), mdat.begin(), mdat.end());
        return out;
    };
    return file(std::uint32_t(file(0).size() - data.size()));
}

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
    for (const auto& [codec, ext] :
         {std::pair{HeifCodec::Hevc, ".heic"}, {HeifCodec::Av1, ".avif"}}) {
        for (const Shape& s : shapes) {
            const Bytes bytes = EncodeHeif(s.image, codec, s.quality);
            WithCuts(write, std::string("heif-") + s.name + ext, bytes);
            if (s.quality == 50 && s.image.channels() == 3) {
                write(std::string("heif-huge") + ext, WithSide(bytes, 1 << 20));
                write(std::string("heif-nosize") + ext, WithSide(bytes, 0));
                write(std::string("heif-claims-more") + ext, WithSide(bytes, 4096));
                write(std::string("heif-claims-less") + ext, WithSide(bytes, 2));
            }
        }
        write(std::string("heif-tagged") + ext, EncodeHeif(Picture(8, 8, 3), codec, 50, Tagged()));
        // Grids of 2 by 3 tiles of 16 by 16: whole, on a canvas far larger than its tiles, in 32
        // bits, of more tiles than it holds, and with its data cut short.
        const Bytes tile = EncodeHeif(Picture(16, 16, 3), codec, 50);
        for (const auto& [name, grid] : {
                 std::pair{"", Bytes{0, 0, 1, 2, 0, 48, 0, 32}},
                 {"-huge", Bytes{0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF}},
                 {"-32bit", Bytes{0, 1, 1, 2, 0, 0, 0, 48, 0, 0, 0, 32}},
                 {"-32bit-huge", Bytes{0, 1, 1, 2, 0, 0x10, 0, 0, 0, 0x10, 0, 0}},
                 {"-many-tiles", Bytes{0, 0, 0xFF, 0xFF, 0, 48, 0, 32}},
                 {"-cut", Bytes{0, 0, 1, 2, 0, 48}},
             })
            write(std::string("heif-grid") + name + ext, Grid(tile, codec, grid));
    }
    for (const Shape& s : shapes)
        WithCuts(write, std::string("jxl-") + s.name + ".jxl", EncodeJxl(s.image, s.quality));
    WithCuts(write, "jxl-tagged.jxl", EncodeJxl(Picture(8, 8, 3), 90, Tagged()));
    WithCuts(write, "jxl-animation.jxl", JxlAnimation());
    write("jxl-huge.jxl", JxlHeader(1 << 20));
    write("jxl-claims-more.jxl", JxlHeader(4096));
    write("jxl-signature.jxl", {0xFF, 0x0A});
}
