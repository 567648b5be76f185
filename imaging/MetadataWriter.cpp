#include "imaging/MetadataWriter.h"

#include "imaging/ProfileFit.h"
#include "metadata/Exiv2Setup.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <zlib.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// These values index `kinds`, `refused` and kKindNames, and the initialiser of `kinds` in
// EmbedMetadata lists its conditions in the same order. A new kind goes before kKinds, which is
// the count, and needs an entry in each of those places.
enum Kind { kExif, kXmp, kIptc, kIcc, kKinds };
constexpr const char* kKindNames[kKinds] = {"EXIF", "XMP", "IPTC", "colour profile"};

// A view, not a copy: the pointer is good only while `text` lives unchanged.
const Exiv2::byte* Bytes(const std::string& text) {
    return reinterpret_cast<const Exiv2::byte*>(text.data());
}

// PNG stores chunk lengths and CRCs high byte first: 13 becomes 00 00 00 0D.
void Put32Big(uchar* p, std::uint32_t v) {
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

// RIFF, and so WebP, stores sizes low byte first: 10 becomes 0A 00 00 00.
void Put32Little(uchar* p, std::uint32_t v) {
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
    p[2] = uchar(v >> 16);
    p[3] = uchar(v >> 24);
}

std::uint32_t Get32Little(const uchar* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// exiv2 writes a PNG profile without the name the format requires, and puts a WebP profile in
// a chunk of the wrong type; both are written here instead.

// An iCCP chunk right after IHDR, which every PNG starts with.
void PutPngProfile(std::vector<uchar>& file, const std::string& icc) {
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, CRC 4. The
    // type therefore sits at offset 12, and the new chunk goes in at 33, ahead of the palette and
    // pixel data as PNG requires.
    constexpr std::size_t kAfterHeader = 8 + 25;
    if (file.size() < kAfterHeader || std::memcmp(file.data() + 12, "IHDR", 4) != 0)
        throw std::runtime_error("not a PNG");
    // Holds the worst-case size going into compress2 and the real one coming out, which is why
    // `data` is cut to 13 + packed_size afterwards: 12 bytes of name, 1 for the method, then the
    // stream.
    uLongf packed_size = compressBound(uLong(icc.size()));
    std::vector<uchar> data(12 + 2 + packed_size);
    std::memcpy(data.data(), "ICC profile", 12); // with its terminating zero
    data[12] = 0;                                // deflate
    if (compress2(data.data() + 13, &packed_size, Bytes(icc), uLong(icc.size()), 9) != Z_OK)
        throw std::runtime_error("profile not compressed");
    data.resize(13 + packed_size);
    // The 12 extra bytes are length, type and CRC. The length counts the data alone, while the CRC
    // covers type and data but not the length.
    std::vector<uchar> chunk(12 + data.size());
    Put32Big(chunk.data(), std::uint32_t(data.size()));
    std::memcpy(chunk.data() + 4, "iCCP", 4);
    std::memcpy(chunk.data() + 8, data.data(), data.size());
    Put32Big(chunk.data() + 8 + data.size(),
             std::uint32_t(crc32(0, chunk.data() + 4, uInt(4 + data.size()))));
    file.insert(file.begin() + kAfterHeader, chunk.begin(), chunk.end());
}

// An ICCP chunk right after VP8X, which is made first when the file is a simple one.
void PutWebpProfile(std::vector<uchar>& file, const std::string& icc, cv::Size size) {
    // "RIFF", the file size and "WEBP" take 12 bytes; the 8 more asked for below are the first
    // chunk's type and length.
    constexpr std::size_t kFirstChunk = 12;
    if (file.size() < kFirstChunk + 8 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WEBP", 4) != 0)
        throw std::runtime_error("not a WebP file");
    constexpr uchar kIccFlag = 0x20;
    if (std::memcmp(file.data() + kFirstChunk, "VP8X", 4) != 0) {
        // The header's payload is 10 bytes: a byte of flags, three reserved ones, then width and
        // height in 24 bits, each less one. A width of 1000 is stored as 999, the bytes E7 03 00.
        uchar vp8x[18] = {'V', 'P', '8', 'X', 10, 0, 0, 0, kIccFlag};
        const std::uint32_t w = std::uint32_t(size.width - 1), h = std::uint32_t(size.height - 1);
        const uchar canvas[6] = {uchar(w), uchar(w >> 8), uchar(w >> 16),
                                 uchar(h), uchar(h >> 8), uchar(h >> 16)};
        std::memcpy(vp8x + 12, canvas, 6);
        file.insert(file.begin() + kFirstChunk, std::begin(vp8x), std::end(vp8x));
    }
    // Holds for a header just made; an existing one must have the expected length too, or the
    // offsets used below would point into something else.
    if (file.size() < kFirstChunk + 18 || Get32Little(file.data() + kFirstChunk + 4) != 10)
        throw std::runtime_error("a damaged WebP header");
    // Or-ed in, so that flags an existing header has for EXIF, XMP or alpha stay set.
    file[kFirstChunk + 8] |= kIccFlag;
    // RIFF chunks start at even offsets, so an odd profile gets a zero byte after it that its
    // length leaves out: 3 bytes of profile make a 12-byte chunk whose length field says 3.
    std::vector<uchar> chunk(8 + icc.size() + icc.size() % 2, 0);
    std::memcpy(chunk.data(), "ICCP", 4);
    Put32Little(chunk.data() + 4, std::uint32_t(icc.size()));
    std::memcpy(chunk.data() + 8, icc.data(), icc.size());
    file.insert(file.begin() + kFirstChunk + 18, chunk.begin(), chunk.end());
    // The RIFF size leaves out its own first 8 bytes. It is set last because both insertions above
    // change the file's length.
    Put32Little(file.data() + 4, std::uint32_t(file.size() - 8));
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool StartsWith(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

// A value that is a JPEG or PNG file of its own.
bool IsPictureBytes(const Exiv2::Value& value) {
    static const Exiv2::byte kJpeg[] = {0xFF, 0xD8, 0xFF};
    static const Exiv2::byte kPng[] = {0x89, 'P', 'N', 'G'};
    const Exiv2::TypeId type = value.typeId();
    if (type != Exiv2::undefined && type != Exiv2::unsignedByte && type != Exiv2::signedByte)
        return false;
    const long size = value.size();
    if (size < 4)
        return false;
    std::vector<Exiv2::byte> head(std::size_t(size), 0);
    value.copy(head.data(), Exiv2::invalidByteOrder);
    return std::equal(std::begin(kJpeg), std::end(kJpeg), head.begin()) ||
           std::equal(std::begin(kPng), std::end(kPng), head.begin());
}

// The thumbnail and every preview image show the picture as it was opened, not as it is saved:
// the IFD1 thumbnail, further images and sub-images, the maker notes' previews (as pointers or
// as tags that hold the image), and any tag whose value is a picture file.
void EraseExifPreviews(Exiv2::ExifData& exif) {
    Exiv2::ExifThumb(exif).erase();
    for (auto it = exif.begin(); it != exif.end();) {
        const std::string group = it->groupName(), name = it->tagName();
        const bool preview = group == "Thumbnail" || group == "Image2" || group == "Image3" ||
                             StartsWith(group, "SubImage") || StartsWith(group, "SubThumb") ||
                             Contains(group, "Preview") || Contains(name, "Preview") ||
                             Contains(name, "Thumbnail") || Contains(name, "JPEGInterchange") ||
                             IsPictureBytes(it->value());
        it = preview ? exif.erase(it) : std::next(it);
    }
}

// An XMP property that holds a picture: xmp:Thumbnails and any other xmpGImg image, Google's
// GImage and GDepth images, and any value that is a base64 JPEG or PNG file.
bool IsXmpPreview(const Exiv2::Xmpdatum& datum) {
    const std::string key = datum.key();
    if (StartsWith(key, "Xmp.xmp.Thumbnails") || Contains(key, "xmpGImg:image") ||
        key == "Xmp.GImage.Data" || key == "Xmp.GDepth.Data" || key == "Xmp.GDepth.Confidence")
        return true;
    const std::string value = datum.toString();
    const std::size_t start = value.find_first_not_of(" \t\r\n");
    return start != std::string::npos && value.size() - start > 64 &&
           (value.compare(start, 4, "/9j/") == 0 || value.compare(start, 8, "iVBORw0K") == 0);
}

void EraseXmpPreviews(Exiv2::XmpData& xmp) {
    for (auto it = xmp.begin(); it != xmp.end();)
        it = IsXmpPreview(*it) ? xmp.erase(it) : std::next(it);
}

// IPTC's object preview, with its format and version.
bool IsIptcPreview(const Exiv2::Iptcdatum& datum) {
    using D = Exiv2::IptcDataSets;
    return datum.record() == D::application2 &&
           (datum.tag() == D::PreviewFormat || datum.tag() == D::PreviewVersion ||
            datum.tag() == D::Preview);
}

// The IPTC records of `block` but those `is` picks, encoded again: "" when none are left, or
// when they cannot be read.
template <class Is> std::string IptcWithout(const std::string& block, Is is) {
    if (block.empty() || block.size() > UINT32_MAX)
        return {};
    try {
        Exiv2::IptcData iptc;
        if (Exiv2::IptcParser::decode(iptc, Bytes(block), std::uint32_t(block.size())) != 0)
            return {};
        for (auto it = iptc.begin(); it != iptc.end();)
            it = is(*it) ? iptc.erase(it) : std::next(it);
        const Exiv2::DataBuf buffer = Exiv2::IptcParser::encode(iptc);
        return {reinterpret_cast<const char*>(buffer.pData_), std::size_t(buffer.size_)};
    } catch (...) {
        return {};
    }
}

// A packet exiv2 cannot read goes as it is, unless it may hold a picture.
bool MayHoldPicture(const std::string& packet) {
    for (const char* sign : {"Thumbnails", "xmpGImg", "GImage", "GDepth", "/9j/", "iVBORw0K"})
        if (Contains(packet, sign))
            return true;
    return false;
}

// The kept EXIF, made true of the saved picture.
Exiv2::ExifData SavedExif(const std::string& block, cv::Size size) {
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, Bytes(block), std::uint32_t(block.size()));
    if (exif.empty())
        throw std::runtime_error("no EXIF");
    EraseExifPreviews(exif);
    // A TIFF's EXIF holds the layout of its pixels, which the saved file has of its own, and
    // copies of the profile, the XMP and the IPTC, which are written where the format keeps them.
    static const char* const kNotCarried[] = {"ImageWidth",
                                              "ImageLength",
                                              "BitsPerSample",
                                              "Compression",
                                              "PhotometricInterpretation",
                                              "FillOrder",
                                              "StripOffsets",
                                              "SamplesPerPixel",
                                              "RowsPerStrip",
                                              "StripByteCounts",
                                              "PlanarConfiguration",
                                              "Predictor",
                                              "TileWidth",
                                              "TileLength",
                                              "TileOffsets",
                                              "TileByteCounts",
                                              "SubIFDs",
                                              "ExtraSamples",
                                              "SampleFormat",
                                              "JPEGInterchangeFormat",
                                              "JPEGInterchangeFormatLength",
                                              "YCbCrSubSampling",
                                              "InterColorProfile",
                                              "XMLPacket",
                                              "IPTCNAA",
                                              "ImageResources"};
    for (const char* name : kNotCarried) {
        const auto it = exif.findKey(Exiv2::ExifKey(std::string("Exif.Image.") + name));
        if (it != exif.end())
            exif.erase(it);
    }
    // The pixels are upright already.
    exif["Exif.Image.Orientation"] = std::uint16_t(1);
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(size.width);
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(size.height);
    return exif;
}

// The same corrections in XMP, where a packet repeats them, and its previews left out. False when
// the packet cannot be read: it then goes as it is, or throws when it may hold a picture.
bool SavedXmp(const std::string& packet, cv::Size size, Exiv2::XmpData& xmp) {
    if (Exiv2::XmpParser::decode(xmp, packet) != 0) {
        if (MayHoldPicture(packet))
            throw std::runtime_error("an XMP packet that cannot be read and may hold a picture");
        return false;
    }
    EraseXmpPreviews(xmp);
    const auto set = [&xmp](const char* key, const std::string& value) {
        if (xmp.findKey(Exiv2::XmpKey(key)) != xmp.end())
            xmp[key] = value;
    };
    set("Xmp.tiff.Orientation", "1");
    set("Xmp.tiff.ImageWidth", std::to_string(size.width));
    set("Xmp.tiff.ImageLength", std::to_string(size.height));
    set("Xmp.exif.PixelXDimension", std::to_string(size.width));
    set("Xmp.exif.PixelYDimension", std::to_string(size.height));
    return true;
}

// With `icc` false the profile is left to the caller, even when `kinds` asks for it.
std::vector<uchar> WriteWithExiv2(const std::vector<uchar>& file, const ImageMetadata& metadata,
                                  cv::Size size, const bool (&kinds)[kKinds], bool icc);

// Writes the chosen kinds into a copy of `file`; throws when exiv2 refuses any of them.
std::vector<uchar> Write(const std::vector<uchar>& file, const std::string& extension,
                         const ImageMetadata& metadata, cv::Size size,
                         const bool (&kinds)[kKinds]) {
    const bool png = extension == ".png", webp = extension == ".webp";
    // For these two formats exiv2 runs first, without the profile, and the profile is spliced into
    // its result, so that exiv2 never rewrites a file holding the spliced chunk. A PNG or WebP
    // that gets nothing but a profile skips exiv2 altogether. The extension must be in lower case
    // here.
    const bool own_icc = kinds[kIcc] && (png || webp);
    std::vector<uchar> result;
    if (kinds[kExif] || kinds[kXmp] || kinds[kIptc] || (kinds[kIcc] && !own_icc))
        result = WriteWithExiv2(file, metadata, size, kinds, !own_icc);
    else
        result = file;
    if (own_icc && png)
        PutPngProfile(result, metadata.icc);
    if (own_icc && webp)
        PutWebpProfile(result, metadata.icc, size);
    return result;
}

std::vector<uchar> WriteWithExiv2(const std::vector<uchar>& file, const ImageMetadata& metadata,
                                  cv::Size size, const bool (&kinds)[kKinds], bool icc) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
    if (!image.get())
        throw std::runtime_error("not a file exiv2 knows");
    image->clearMetadata();
    if (kinds[kExif])
        image->setExifData(SavedExif(metadata.exif, size));
    if (kinds[kXmp]) {
        Exiv2::XmpData xmp;
        if (SavedXmp(metadata.xmp, size, xmp)) {
            image->setXmpData(xmp);
            image->writeXmpFromPacket(false);
        } else {
            image->setXmpPacket(metadata.xmp);
            image->writeXmpFromPacket(true);
        }
    }
    if (kinds[kIptc]) {
        Exiv2::IptcData iptc;
        if (Exiv2::IptcParser::decode(iptc, Bytes(metadata.iptc),
                                      std::uint32_t(metadata.iptc.size())) != 0 ||
            iptc.empty())
            throw std::runtime_error("damaged IPTC");
        for (auto it = iptc.begin(); it != iptc.end();)
            it = IsIptcPreview(*it) ? iptc.erase(it) : std::next(it);
        image->setIptcData(iptc);
    }
    if (kinds[kIcc] && icc) {
        Exiv2::DataBuf profile(Bytes(metadata.icc), long(metadata.icc.size()));
        image->setIccProfile(profile, true);
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.open();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf written = io.read(io.size());
    io.close();
    if (written.size_ <= 0)
        throw std::runtime_error("nothing written");
    return std::vector<uchar>(written.pData_, written.pData_ + written.size_);
}

bool Any(const bool (&kinds)[kKinds]) {
    return std::any_of(std::begin(kinds), std::end(kinds), [](bool k) { return k; });
}

} // namespace

// The dot is part of the match: ".JPG" passes, "jpg" does not.
bool CarriesMetadata(const std::string& extension) {
    static const char* const kExtensions[] = {".jpg",  ".jpeg", ".jpe", ".png",
                                              ".webp", ".tif",  ".tiff"};
    const std::string lower = Lower(extension);
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char* e) { return lower == e; });
}

std::string EmbedMetadata(std::vector<uchar>& file, const std::string& extension,
                          const ImageMetadata& metadata, cv::Size size, bool gray) {
    if (!CarriesMetadata(extension))
        return {};
    const std::string lower = Lower(extension);
    ProfileUse profile = UseOfProfile(metadata.icc, gray);
    // WebP stores a gray picture as colour, which a gray profile does not describe.
    if (gray && lower == ".webp" && profile == ProfileUse::Written)
        profile = ProfileUse::Dropped;
    bool kinds[kKinds] = {!metadata.exif.empty(), !metadata.xmp.empty(), !metadata.iptc.empty(),
                          profile == ProfileUse::Written};
    bool refused[kKinds] = {false, false, false, profile == ProfileUse::Dropped};
    // WebP has no place for IPTC records.
    if (kinds[kIptc] && lower == ".webp") {
        kinds[kIptc] = false;
        refused[kIptc] = true;
    }
    if (Any(kinds) && file.size() <= std::size_t(LONG_MAX)) {
        SetUpExiv2();
        std::vector<uchar> written;
        try {
            written = Write(file, lower, metadata, size, kinds);
        } catch (...) {
            // Find what exiv2 refuses, each kind alone, and write the rest.
            for (int k = 0; k < kKinds; ++k) {
                if (!kinds[k])
                    continue;
                bool alone[kKinds] = {};
                alone[k] = true;
                try {
                    Write(file, lower, metadata, size, alone);
                } catch (...) {
                    kinds[k] = false;
                    refused[k] = true;
                }
            }
            try {
                if (Any(kinds))
                    written = Write(file, lower, metadata, size, kinds);
            } catch (...) {
                for (int k = 0; k < kKinds; ++k)
                    refused[k] = refused[k] || kinds[k];
            }
        }
        if (!written.empty())
            file = std::move(written);
    }
    std::string left_out;
    for (int k = 0; k < kKinds; ++k) {
        if (!refused[k])
            continue;
        if (!left_out.empty())
            left_out += ", ";
        left_out += kKindNames[k];
    }
    return left_out;
}

std::vector<int> TiffResolutionOptions(const ImageMetadata& metadata) {
    std::vector<int> options;
    if (metadata.exif.empty() || metadata.exif.size() > UINT32_MAX)
        return options;
    // A TIFF saved alone may be the first to reach exiv2: its messages stay muted.
    SetUpExiv2();
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, Bytes(metadata.exif), std::uint32_t(metadata.exif.size()));
        const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
        const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        const auto whole = [](const Exiv2::Exifdatum& d) {
            const double v = d.count() > 0 ? d.toFloat() : 0;
            return v >= 1 && v <= 1e6 ? int(std::lround(v)) : 0;
        };
        const int dpi_x = x != exif.end() ? whole(*x) : 0;
        const int dpi_y = y != exif.end() ? whole(*y) : 0;
        if (dpi_x > 0 && dpi_y > 0) {
            options = {cv::IMWRITE_TIFF_XDPI, dpi_x, cv::IMWRITE_TIFF_YDPI, dpi_y};
            const long u = unit != exif.end() && unit->count() > 0 ? unit->toLong() : 2;
            if (u >= 1 && u <= 3)
                options.insert(options.end(), {cv::IMWRITE_TIFF_RESUNIT, int(u)});
        }
    } catch (...) {
        options.clear(); // EXIF that cannot be read gives none
    }
    return options;
}

namespace {

// Where the picture was taken, as the maker notes name it.
bool IsMakerNotePlace(const std::string& name) {
    static const char* const kNames[] = {
        "City",     "City2",    "State",        "Country",
        "Location", "Landmark", "LocationName", "LocalLocationName"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* n) { return name == n; });
}

bool IsExifPlace(const Exiv2::Exifdatum& datum) {
    const std::string group = datum.groupName(), name = datum.tagName();
    if (group == "GPSInfo" || StartsWith(Lower(name), "gps")) // with the pointer, GPSTag
        return true;
    // The standard directories name no place beside the GPS one.
    static const char* const kStandard[] = {"Image",     "Photo",  "Iop",
                                            "Thumbnail", "Image2", "Image3"};
    const bool standard = std::any_of(std::begin(kStandard), std::end(kStandard),
                                      [&](const char* g) { return group == g; }) ||
                          StartsWith(group, "SubImage") || StartsWith(group, "SubThumb");
    return !standard && IsMakerNotePlace(name);
}

bool IsXmpPlace(const Exiv2::Xmpdatum& datum) {
    const std::string prefix = datum.groupName();
    const std::string path = datum.tagName();
    // The property at the top of the path, without index or field.
    const std::string top = path.substr(0, path.find_first_of("[/"));
    if (StartsWith(Lower(top), "gps"))
        return true; // exif:GPS*, and the drones' and others' own
    if (prefix == "photoshop")
        return top == "City" || top == "State" || top == "Country";
    if (prefix == "iptc") // Iptc4xmpCore
        return top == "Location" || top == "CountryCode";
    if (prefix == "iptcExt") // Iptc4xmpExt
        return top == "LocationCreated" || top == "LocationShown";
    if (prefix == "xmpDM")
        return top == "shotLocation";
    return false;
}

bool IsIptcPlace(const Exiv2::Iptcdatum& datum) {
    if (datum.record() != Exiv2::IptcDataSets::application2)
        return false;
    using D = Exiv2::IptcDataSets;
    static const std::uint16_t kPlaces[] = {D::City,        D::SubLocation, D::ProvinceState,
                                            D::CountryCode, D::CountryName, D::LocationCode,
                                            D::LocationName};
    return std::find(std::begin(kPlaces), std::end(kPlaces), datum.tag()) != std::end(kPlaces);
}

template <class Data, class Is> void EraseIf(Data& data, Is is) {
    for (auto it = data.begin(); it != data.end();)
        it = is(*it) ? data.erase(it) : std::next(it);
}

} // namespace

ImageMetadata WithoutLocation(const ImageMetadata& metadata) {
    ImageMetadata kept;
    kept.icc = metadata.icc;
    SetUpExiv2();
    // Whatever cannot be read, and so cannot be shown to hold no place, is left out.
    if (!metadata.exif.empty() && metadata.exif.size() <= UINT32_MAX) {
        try {
            Exiv2::ExifData exif;
            const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(
                exif, Bytes(metadata.exif), std::uint32_t(metadata.exif.size()));
            EraseIf(exif, IsExifPlace);
            if (!exif.empty()) {
                Exiv2::Blob blob;
                Exiv2::ExifParser::encode(
                    blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, exif);
                kept.exif.assign(blob.begin(), blob.end());
            }
        } catch (...) {
            kept.exif.clear();
        }
    }
    if (!metadata.xmp.empty()) {
        try {
            Exiv2::XmpData xmp;
            if (Exiv2::XmpParser::decode(xmp, metadata.xmp) == 0) {
                EraseIf(xmp, IsXmpPlace);
                std::string packet;
                if (!xmp.empty() && Exiv2::XmpParser::encode(packet, xmp) == 0)
                    kept.xmp = packet;
            }
        } catch (...) {
            kept.xmp.clear();
        }
    }
    kept.iptc = IptcWithout(metadata.iptc, IsIptcPlace);
    return kept;
}

#pragma GCC diagnostic pop

ImageMetadata SavedMetadata(const ImageMetadata& metadata, cv::Size size, bool gray) {
    ImageMetadata saved;
    SetUpExiv2();
    if (!metadata.exif.empty()) {
        try {
            const Exiv2::ExifData exif = SavedExif(metadata.exif, size);
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
            saved.exif.assign(blob.begin(), blob.end());
        } catch (...) {
            // EXIF that cannot be made true of the saved picture is not written at all.
        }
    }
    if (!metadata.xmp.empty()) {
        try {
            Exiv2::XmpData xmp;
            if (SavedXmp(metadata.xmp, size, xmp)) {
                std::string packet;
                if (Exiv2::XmpParser::encode(packet, xmp) == 0)
                    saved.xmp = packet;
            } else {
                saved.xmp = metadata.xmp;
            }
        } catch (...) {
            if (!MayHoldPicture(metadata.xmp))
                saved.xmp = metadata.xmp;
        }
    }
    // IPTC that cannot be read is not written at all.
    saved.iptc = IptcWithout(metadata.iptc, IsIptcPreview);
    if (UseOfProfile(metadata.icc, gray) == ProfileUse::Written)
        saved.icc = metadata.icc;
    return saved;
}
