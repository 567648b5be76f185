/*
 * Builds small picture files and bare colour profiles in memory and hands each one to the writer
 * it is given, under a name that tells the case. ColourFiles drives it: the profiles are read
 * once, embedded by the JPEG and TIFF builders, and some results are then cut in half or have
 * their colour codes rewritten. A profile or temporary file that cannot be opened gives empty
 * bytes instead of an error. Sample values come from local generators with fixed seeds, so they
 * repeat from run to run.
 */
#include "fuzz/ColourSeeds.h"

#include "imaging/HeifEncoder.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <opencv2/core.hpp>
#include <tiffio.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A small profile of each kind that matters, as Debian's Ghostscript ships them; none when absent.
Bytes Profile(const char* name) {
    // A file that does not open leaves the stream without data, so the iterators meet at once and
    // the result is empty.
    std::ifstream file(std::string("/usr/share/color/icc/ghostscript/") + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Four-component JPEG: CMYK or YCCK, with Adobe's marker or without, with a profile or not.
Bytes CmykJpeg(bool ycck, bool adobe, const Bytes& icc) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates one itself and enlarges it as needed, so it is
    // freed here, after the bytes are copied.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 11;
    info.image_height = 7;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, ycck ? JCS_YCCK : JCS_CMYK);
    // Set after jpeg_set_colorspace, which chooses this flag itself and would overwrite an earlier
    // value.
    info.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // The profile goes into marker segments, which must come after the start of compression and
    // before the first row.
    if (!icc.empty())
        jpeg_write_icc_profile(&info, icc.data(), unsigned(icc.size()));
    cv::RNG rng(11);
    std::vector<unsigned char> row(11 * 4);
    while (info.next_scanline < info.image_height) {
        for (auto& v : row)
            v = std::uint8_t(rng.uniform(0, 256));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

Bytes CmykTiff(const Bytes& icc, std::uint16_t bits) {
    char path[] = "/tmp/tarvio-seed-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    // Only the unique name is needed: libtiff opens the path itself.
    close(fd);
    TIFF* tif = TIFFOpen(path, "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 9);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 5);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
    if (!icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(icc.size()), icc.data());
    // Nine pixels of four samples: 36 bytes at 8 bits, 72 at 16.
    std::vector<std::uint8_t> row(9 * 4 * bits / 8);
    cv::RNG rng(5);
    for (std::uint32_t y = 0; y < 5; ++y) {
        for (auto& v : row)
            v = std::uint8_t(rng.uniform(0, 256));
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    // Closing writes the directory, so the file is read back only after this.
    TIFFClose(tif);
    std::ifstream file(path, std::ios::binary);
    Bytes bytes(std::istreambuf_iterator<char>(file), {});
    std::remove(path);
    return bytes;
}

// `heif` with the primaries and transfer of its nclx box changed; empty when it has none.
Bytes WithCodePoints(Bytes heif, std::uint16_t primaries, std::uint16_t transfer) {
    // Finds the first box type by its four letters; the bound keeps the last byte written, i + 7,
    // inside the file. Both codes are big-endian, so 9 becomes 00 09.
    for (std::size_t i = 0; i + 12 <= heif.size(); ++i) {
        if (std::memcmp(heif.data() + i, "nclx", 4) != 0)
            continue;
        heif[i + 4] = std::uint8_t(primaries >> 8), heif[i + 5] = std::uint8_t(primaries);
        heif[i + 6] = std::uint8_t(transfer >> 8), heif[i + 7] = std::uint8_t(transfer);
        return heif;
    }
    return {};
}

} // namespace

void ColourFiles(const SeedWriter& write) {
    const Bytes cmyk = Profile("ps_cmyk.icc"), gray = Profile("ps_gray.icc");
    const Bytes lab = Profile("lab.icc"), rgb = Profile("srgb.icc");
    for (const bool ycck : {false, true})
        for (const bool adobe : {false, true}) {
            const std::string name =
                std::string("jpeg-") + (ycck ? "ycck" : "cmyk") + (adobe ? "-adobe" : "");
            write(name, CmykJpeg(ycck, adobe, {}));
            // Without the CMYK profile on this machine, this equals the untagged file. The cut
            // below halves the whole JPEG, not just its profile.
            const Bytes tagged = CmykJpeg(ycck, adobe, cmyk);
            write(name + "-profile", tagged);
            write(name + "-profile-cut", Bytes(tagged.begin(), tagged.begin() + tagged.size() / 2));
        }
    write("jpeg-cmyk-rgb-profile", CmykJpeg(false, true, rgb));
    write("tiff-cmyk-profile", CmykTiff(cmyk, 8));
    write("tiff-cmyk16-profile", CmykTiff(cmyk, 16));
    write("tiff-cmyk-lab-profile", CmykTiff(lab, 8));
    for (const auto& [name, profile] : {std::pair{"gray", gray}, {"lab", lab}, {"srgb", rgb}}) {
        write(std::string("icc-") + name, profile);
        Bytes damaged = profile;
        damaged.resize(damaged.size() / 2);
        write(std::string("icc-") + name + "-cut", damaged);
    }
    const cv::Mat picture(6, 10, CV_8UC3, cv::Scalar(30, 90, 200));
    for (const auto& [codec, ext] :
         {std::pair{HeifCodec::Hevc, ".heic"}, {HeifCodec::Av1, ".avif"}}) {
        const std::vector<uchar> plain = EncodeHeif(picture, codec, 60);
        const Bytes heif(plain.begin(), plain.end());
        // Eight pairs for each codec. A file without the box comes back empty and writes no seed.
        for (const auto& [primaries, transfer] :
             {std::pair{12, 13}, {9, 16}, {9, 18}, {1, 1}, {11, 17}, {22, 4}, {10, 8}, {99, 99}}) {
            const Bytes coded =
                WithCodePoints(heif, std::uint16_t(primaries), std::uint16_t(transfer));
            if (!coded.empty())
                write("heif-cicp-" + std::to_string(primaries) + "-" + std::to_string(transfer) +
                          ext,
                      coded);
        }
    }
}
