/*
 * Decodes the first page of a TIFF held in memory into 8-bit blue-green-red. ReadTiff checks the
 * header, opens the bytes in libtiff through the Stream callbacks, and refuses an image by its
 * size before memory for pixels is taken. It then picks one of three paths: ReadCmyk for integer
 * ink samples, ReadSamples for floats and for 16-bit ink that ReadCmyk declines, ReadRgba for the
 * rest. All three share the one TIFF handle, whose orientation tag must already be reset when they
 * run. The stored orientation is handed back with the picture, not applied here.
 */
#include "loader/TiffReader.h"

#include "loader/ColourProfiles.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <tiffio.h>
#include <vector>

namespace {

// The file's bytes as libtiff's stream: read-only, mapped as they are.
struct Stream {
    std::string_view bytes;
    // Never beyond bytes.size(): Seek and Read both keep to that, and Read's subtraction relies on
    // it.
    std::uint64_t at = 0;
};

tsize_t Read(thandle_t handle, tdata_t data, tsize_t size) {
    auto* s = static_cast<Stream*>(handle);
    // A request that runs past the end gets what is left, and the short count tells libtiff so:
    // with 100 bytes and the position at 90, asking for 20 copies 10.
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(size), s->bytes.size() - s->at);
    std::memcpy(data, s->bytes.data() + s->at, n);
    s->at += n;
    return tsize_t(n);
}

tsize_t Write(thandle_t, tdata_t, tsize_t) {
    return 0;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<Stream*>(handle);
    std::uint64_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->bytes.size() : 0;
    // The offset is unsigned, so the sum could wrap round to a small, valid-looking position; such
    // a seek fails instead.
    if (offset > UINT64_MAX - base)
        return toff_t(-1);
    // A target past the end stops at the end: in a file of 100 bytes, seeking to 250 leaves the
    // position at 100, and the next read gives 0 bytes.
    s->at = std::min<std::uint64_t>(base + offset, s->bytes.size());
    return s->at;
}

int Close(thandle_t) {
    return 0;
}

toff_t Size(thandle_t handle) {
    return static_cast<Stream*>(handle)->bytes.size();
}

// Returning 1 tells libtiff that the whole file is in memory, so it can take data straight from
// the caller's bytes. The const_cast only suits the signature; the file is opened for reading.
int Map(thandle_t handle, tdata_t* base, toff_t* size) {
    auto* s = static_cast<Stream*>(handle);
    *base = const_cast<char*>(s->bytes.data());
    *size = s->bytes.size();
    return 1;
}

// The bytes belong to ReadTiff's caller, so there is nothing to release.
void Unmap(thandle_t, tdata_t, toff_t) {}

// Nothing is printed: a failure comes back as a failed call.
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
    // A nonzero result also keeps libtiff from passing the message on to its global handler.
    return 1;
}

struct Closer {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// libtiff's own conversion, which yields red, green, blue and alpha in each 32-bit word.
LoadedImage ReadRgba(TIFF* tif, int width, int height) {
    std::uint16_t extra = 0;
    std::uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds) && extra > 0 &&
        kinds[0] == EXTRASAMPLE_UNASSALPHA) {
        // Taken as associated, the colours pass through as stored rather than premultiplied;
        // the alpha is dropped anyway.
        std::vector<std::uint16_t> associated(kinds, kinds + extra);
        // Changed in a copy, since `kinds` points into libtiff's own storage for the tag.
        associated[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, extra, associated.data());
    }
    char message[1024] = {};
    // Asked before the raster is allocated, and it sets a kind that libtiff cannot convert apart
    // from a damaged file. libtiff requires the message buffer to hold 1024 characters.
    if (!TIFFRGBAImageOK(tif, message))
        return LoadFailure("it is a kind of TIFF file that Tarvio does not read");
    std::vector<std::uint32_t> raster(std::size_t(width) * std::size_t(height));
    // Top-left puts the top row first in the raster; libtiff's plain call would start at the
    // bottom. The final 1 makes it stop at the first error, so a damaged file fails rather than
    // opening with part of its pixels missing.
    if (!TIFFReadRGBAImageOriented(tif, std::uint32_t(width), std::uint32_t(height), raster.data(),
                                   ORIENTATION_TOPLEFT, 1))
        return LoadFailure(kDamagedReason);
    cv::Mat image(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* in = raster.data() + std::size_t(y) * std::size_t(width);
        auto* out = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            out[x] = cv::Vec3b(std::uint8_t(TIFFGetB(in[x])), std::uint8_t(TIFFGetG(in[x])),
                               std::uint8_t(TIFFGetR(in[x])));
    }
    return {std::move(image), {}, {}};
}

// One sample as 0..1: floats as they are (clamped later), unsigned integers over their range.
double Sample(const std::uint8_t* row, std::size_t index, int bits, bool floats) {
    // `index` counts samples, not bytes. The values are copied out with memcpy because the row is
    // a plain byte buffer. Any float width other than 16 or 32 is taken as 64, so the caller must
    // have checked `bits`.
    if (floats) {
        if (bits == 16) {
            std::uint16_t half;
            std::memcpy(&half, row + 2 * index, 2);
            return double(float(cv::float16_t::fromBits(half)));
        }
        if (bits == 32) {
            float value;
            std::memcpy(&value, row + 4 * index, 4);
            return value;
        }
        double value;
        std::memcpy(&value, row + 8 * index, 8);
        return value;
    }
    std::uint16_t value;
    std::memcpy(&value, row + 2 * index, 2);
    return value / 65535.0;
}

// Floating-point samples (gray, RGB or CMYK), and 16-bit CMYK, row by row: what libtiff's own
// conversion refuses. Floats are shown over 0..1, as other programs show them.
LoadedImage ReadSamples(TIFF* tif, int width, int height, std::uint16_t photometric,
                        std::uint16_t samples, std::uint16_t bits, bool floats) {
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // The samples of a pixel that carry colour; further ones, such as alpha, are stepped over by
    // `samples` and never read.
    const std::uint16_t colours = photometric == PHOTOMETRIC_RGB         ? 3
                                  : photometric == PHOTOMETRIC_SEPARATED ? 4
                                                                         : 1;
    const bool known = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_SEPARATED ||
                       photometric == PHOTOMETRIC_MINISBLACK ||
                       photometric == PHOTOMETRIC_MINISWHITE;
    if (!known || samples < colours || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tif) ||
        (floats ? bits != 16 && bits != 32 && bits != 64 : bits != 16))
        return LoadFailure("it is a kind of TIFF file that Tarvio does not read");
    const tmsize_t line = TIFFScanlineSize(tif);
    // Sample does no bounds check, so a line must hold every sample it will be asked for: 100
    // pixels of four 16-bit samples need 800 bytes.
    if (line < tmsize_t(std::size_t(width) * samples * (bits / 8)))
        return LoadFailure(kDamagedReason);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(line));
    cv::Mat image(height, width, CV_8UC3);
    // Rounds and clamps in one step, so floats outside 0..1 do not wrap: 0.5 gives 128, 1.5 gives
    // 255 and -0.2 gives 0.
    auto eight = [](double v) { return cv::saturate_cast<std::uint8_t>(v * 255); };
    for (int y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, row.data(), std::uint32_t(y), 0) < 0)
            return LoadFailure(kDamagedReason);
        auto* out = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            const std::size_t first = std::size_t(x) * samples;
            double v[4] = {};
            for (int c = 0; c < colours; ++c)
                v[c] = Sample(row.data(), first + std::size_t(c), bits, floats);
            if (photometric == PHOTOMETRIC_SEPARATED) {
                // Ink is the reverse of light, and black dims all three colours. Cyan 0.25 with
                // black 0.5 gives red 0.75 * 0.5 = 0.375, stored as 96. Clamping comes first, as
                // two factors below zero would multiply to a positive value.
                const double white = 1 - std::clamp(v[3], 0.0, 1.0);
                for (int c = 0; c < 3; ++c)
                    v[c] = (1 - std::clamp(v[c], 0.0, 1.0)) * white;
            } else if (colours == 1) {
                // Where 0 means white the value is turned over: 0.2 becomes 0.8, stored as 204.
                v[0] = v[1] = v[2] = photometric == PHOTOMETRIC_MINISWHITE ? 1 - v[0] : v[0];
            }
            out[x] = cv::Vec3b(eight(v[2]), eight(v[1]), eight(v[0]));
        }
    }
    return {std::move(image), {}, {}};
}

// Contiguous 8- or 16-bit ink samples, through the file's profile (or the standard one) to sRGB.
// Nothing when the file is not of that kind.
std::optional<LoadedImage> ReadCmyk(TIFF* tif, int width, int height, std::uint16_t samples,
                                    std::uint16_t bits) {
    std::uint16_t planar = PLANARCONFIG_CONTIG, inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    // Returning nothing lets ReadTiff try another path, while a LoadFailure further down is final.
    if (samples < 4 || (bits != 8 && bits != 16) || planar != PLANARCONFIG_CONTIG ||
        inks != INKSET_CMYK || TIFFIsTiled(tif))
        return std::nullopt;
    const tmsize_t line = TIFFScanlineSize(tif);
    if (line < tmsize_t(std::size_t(width) * samples * (bits / 8)))
        return LoadFailure(kDamagedReason);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(line));
    cv::Mat cmyk(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, row.data(), std::uint32_t(y), 0) < 0)
            return LoadFailure(kDamagedReason);
        std::uint8_t* out = cmyk.ptr(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                // Steps by the file's own sample count, so that samples after the fourth are
                // skipped.
                const std::size_t index = std::size_t(x) * samples + std::size_t(c);
                if (bits == 8) {
                    out[4 * x + c] = row[index];
                } else {
                    std::uint16_t value;
                    std::memcpy(&value, row.data() + 2 * index, 2);
                    // Scales 0..65535 to 0..255, rounding to nearest: 128 gives 0, 129 gives 1 and
                    // 65535 gives 255. The largest sum, 16744192, fits in 32 bits.
                    out[4 * x + c] = std::uint8_t((value * 255u + 32767u) / 65535u);
                }
            }
    }
    std::uint32_t icc_size = 0;
    const void* icc_data = nullptr;
    std::string icc;
    // The profile's memory belongs to libtiff, so it is copied; `icc` stays empty when the file
    // has none.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_size, &icc_data) && icc_data)
        icc.assign(static_cast<const char*>(icc_data), icc_size);
    LoadedImage loaded;
    loaded.image = CmykToBgr(cmyk, icc, false);
    // Tells the caller that the colours have been through a profile already.
    loaded.profile_applied = true;
    return loaded;
}

} // namespace

std::optional<LoadedImage> ReadTiff(std::string_view bytes, const ImageLimits& limits) {
    if (bytes.size() < 8 || (bytes.substr(0, 2) != "II" && bytes.substr(0, 2) != "MM"))
        return std::nullopt;
    // "II" files store the low byte first and "MM" files last, so the version's low byte is at
    // offset 2 or 3: 42 is stored as 42, 0 or as 0, 42.
    const bool little = bytes[0] == 'I';
    const int version =
        little ? static_cast<unsigned char>(bytes[2]) : static_cast<unsigned char>(bytes[3]);
    if (version != 42 && version != 43) // classic and big TIFF
        return std::nullopt;

    // Declared before `tif` so that it is destroyed after it: libtiff keeps this address and
    // passes it to the callbacks, even while closing.
    Stream stream{bytes};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return LoadFailure(kNoMemoryReason);
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    // No one buffer of libtiff's may be larger than a file we would read.
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options, tmsize_t(std::min<std::uint64_t>(limits.max_file_bytes, INT64_MAX)));
    const std::unique_ptr<TIFF, Closer> tif(TIFFClientOpenExt(
        "image", "r", &stream, Read, Write, Seek, Close, Size, Map, Unmap, options));
    // Needed only for the opening, and freed before the check so that a failed open does not leak
    // it.
    TIFFOpenOptionsFree(options);
    if (!tif)
        return LoadFailure(kDamagedReason);

    // A missing tag leaves these values as they are, so a file without a width or height is caught
    // by the zero check below; the defaulted calls fill in the TIFF standard's own value instead.
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = 0, samples = 1, bits = 1, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    if (width == 0 || height == 0)
        return LoadFailure("its header gives the image no size");
    // libtiff's conversion fills a raster of four bytes a pixel beside the picture.
    std::string refusal = SizeRefusal({width, height, 4}, limits);
    if (!refusal.empty())
        return LoadFailure(std::move(refusal));

    // The pixels are read as stored, and the loader turns them: libtiff's own conversion would
    // only flip them, and mirror a picture turned by a quarter.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // Must be read before the next line overwrites it. That changes only the tag in memory, not
    // the file's bytes.
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const bool floats = format == SAMPLEFORMAT_IEEEFP;
    std::optional<LoadedImage> cmyk;
    // ReadCmyk takes samples as integers, so floating-point ink goes to ReadSamples. When it
    // declines, 16-bit ink goes there too, and 8-bit ink to ReadRgba.
    if (!floats && photometric == PHOTOMETRIC_SEPARATED)
        cmyk = ReadCmyk(tif.get(), int(width), int(height), samples, bits);
    LoadedImage loaded =
        cmyk ? std::move(*cmyk)
        : floats || (photometric == PHOTOMETRIC_SEPARATED && bits == 16)
            ? ReadSamples(tif.get(), int(width), int(height), photometric, samples, bits, floats)
            : ReadRgba(tif.get(), int(width), int(height));
    // The tag has eight meanings; any other value, such as 0 or 9, counts as 1, upright.
    loaded.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    return loaded;
}
