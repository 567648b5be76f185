/*
 * Pulls the EXIF, XMP, IPTC and ICC blocks out of a picture's bytes through Exiv2 and returns each
 * as a plain byte string, empty when there is none. ReadImageMetadata opens the bytes and parses
 * them once, and the small readers then work on that one parsed image. Failures are caught at two
 * levels: an exception while opening or parsing drops everything, while one thrown inside Guarded
 * costs only the kind being read.
 */
#include "loader/MetadataReader.h"

#include "metadata/Exiv2Setup.h"

#include <algorithm>
#include <climits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace {

std::string ReadExif(Exiv2::Image& image) {
    const Exiv2::ExifData& exif = image.exifData();
    if (exif.empty())
        return {};
    Exiv2::Blob blob;
    // The encoder needs a definite byte order, so an image that reports none gets little-endian.
    const Exiv2::ByteOrder order =
        image.byteOrder() == Exiv2::invalidByteOrder ? Exiv2::littleEndian : image.byteOrder();
    Exiv2::ExifParser::encode(blob, order, exif);
    return {blob.begin(), blob.end()};
}

std::string ReadIptc(Exiv2::Image& image) {
    // The envelope record and the application record's version say nothing of the picture: IPTC
    // with nothing beyond them is no IPTC.
    const Exiv2::IptcData& iptc = image.iptcData();
    // This also holds for an empty set, so a picture without IPTC returns here too.
    if (std::none_of(iptc.begin(), iptc.end(), [](const Exiv2::Iptcdatum& datum) {
            return datum.record() != Exiv2::IptcDataSets::envelope &&
                   !(datum.record() == Exiv2::IptcDataSets::application2 &&
                     datum.tag() == Exiv2::IptcDataSets::RecordVersion);
        }))
        return {};
    const Exiv2::DataBuf buffer = Exiv2::IptcParser::encode(image.iptcData());
    return {reinterpret_cast<const char*>(buffer.pData_), std::size_t(buffer.size_)};
}

std::string ReadIcc(Exiv2::Image& image) {
    if (!image.iccProfileDefined())
        return {};
    const Exiv2::DataBuf* buffer = image.iccProfile();
    return {reinterpret_cast<const char*>(buffer->pData_), std::size_t(buffer->size_)};
}

// One kind of metadata, or nothing if it cannot be had.
template <class F> std::string Guarded(F&& read) {
    try {
        return read();
    } catch (...) {
        return {};
    }
}

} // namespace

ImageMetadata ReadImageMetadata(const std::string& bytes) {
    ImageMetadata metadata;
    // The size is handed to Exiv2 as a long, so a larger one would not survive the cast.
    if (bytes.empty() || bytes.size() > std::size_t(LONG_MAX))
        return metadata;
    try {
        SetUpExiv2();
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
        if (!image.get())
            return metadata;
        // Must come before the readers below, which see only what this call has parsed.
        image->readMetadata();
        metadata.exif = Guarded([&] { return ReadExif(*image); });
        metadata.xmp = Guarded([&] { return image->xmpPacket(); });
        metadata.iptc = Guarded([&] { return ReadIptc(*image); });
        metadata.icc = Guarded([&] { return ReadIcc(*image); });
    } catch (...) {
        // Damaged or hostile metadata never keeps the picture from opening.
        return {};
    }
    return metadata;
}

#pragma GCC diagnostic pop
