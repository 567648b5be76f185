#pragma once

// Photos tagged by exiftool, and exiftool reading back what Tarvio wrote: an oracle of its own.

#include "tests/editor/EditorFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace editor_test {

inline constexpr const char* kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
inline constexpr const char* kSwappedRedAndGreen =
    "/usr/share/color/icc/colord/SwappedRedAndGreen.icc";

// Runs exiftool; its standard output, or "" when it failed.
inline QByteArray Exiftool(const QStringList& arguments) {
    QProcess process;
    process.start("exiftool", arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// Every tag of the file, by family-0 group and name ("EXIF:Make"), values as numbers.
inline QJsonObject Tags(const std::string& path) {
    const QByteArray json = Exiftool({"-j", "-n", "-G", "-a", QString::fromStdString(path)});
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    return doc.isArray() && !doc.array().isEmpty() ? doc.array().first().toObject() : QJsonObject();
}

inline QByteArray IccOf(const std::string& path) {
    return Exiftool({"-b", "-ICC_Profile", QString::fromStdString(path)});
}

// The fields a tagged photo carries, and what exiftool reads them as.
struct Field {
    const char* tag;
    const char* value;
};
inline const std::vector<Field>& PhotoFields() {
    static const std::vector<Field> fields{
        {"EXIF:Make", "Tarvio Test Camera"},
        {"EXIF:Model", "TT-1"},
        {"EXIF:DateTimeOriginal", "2024:05:06 07:08:09"},
        {"EXIF:GPSLatitude", "48.5"},
        {"EXIF:GPSLongitude", "11.25"},
        {"XMP:Title", "Harbour at dawn"},
        {"XMP:Creator", "A. Photographer"},
        {"IPTC:Keywords", "boats"},
        {"IPTC:City", "Lindau"},
    };
    return fields;
}

inline std::string Value(const QJsonObject& tags, const char* tag) {
    const QJsonValue v = tags.value(tag);
    if (v.isDouble())
        return QString::number(v.toDouble()).toStdString();
    if (v.isArray())
        return v.toArray().first().toVariant().toString().toStdString();
    return v.toVariant().toString().toStdString();
}

// A photo of `image` as `name`, tagged with the fields above, the orientation, a thumbnail and
// the profile at `icc` (none when null).
inline std::string TaggedPhoto(const Pictures& pictures, const std::string& name,
                               const cv::Mat& image, int orientation = 1,
                               const char* icc = kAdobeRgb) {
    const std::string path = pictures.Write(name, image);
    const std::string thumb = pictures.Write("thumb-for-" + name + ".jpg", image);
    QStringList args{"-q", "-overwrite_original", "-m"};
    for (const Field& f : PhotoFields())
        args << QString("-%1=%2").arg(QString(f.tag).section(':', 1), f.value);
    args << "-GPSLatitudeRef=N"
         << "-GPSLongitudeRef=E" << QString("-Orientation#=%1").arg(orientation);
    if (name.ends_with(".jpg"))
        args << QString::fromStdString("-ThumbnailImage<=" + thumb);
    if (icc)
        args << QString("-ICC_Profile<=%1").arg(icc);
    args << QString::fromStdString(path);
    QProcess process;
    process.start("exiftool", args);
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return path;
}

// Runs exiftool to write `args` into the file at `path`.
inline void WriteTags(const std::string& path, QStringList args) {
    args.prepend("-m");
    args.prepend("-overwrite_original");
    args.prepend("-q");
    args << QString::fromStdString(path);
    QProcess process;
    process.start("exiftool", args);
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// The places a photo names beside those of PhotoFields, by how exiftool writes them.
inline const std::vector<Field>& PlaceFields() {
    static const std::vector<Field> fields{
        {"GPS:GPSAltitude", "410"},
        {"XMP-exif:GPSLatitude", "48.5"},
        {"XMP-exif:GPSLongitude", "11.25"},
        {"XMP-photoshop:City", "Lindau"},
        {"XMP-photoshop:State", "Bavaria"},
        {"XMP-photoshop:Country", "Germany"},
        {"XMP-iptcCore:Location", "Harbour"},
        {"XMP-iptcCore:CountryCode", "DE"},
        {"XMP-iptcExt:LocationShownCity", "Lindau"},
        {"IPTC:Sub-location", "Harbour"},
        {"IPTC:Province-State", "Bavaria"},
        {"IPTC:Country-PrimaryLocationName", "Germany"},
        {"IPTC:Country-PrimaryLocationCode", "DEU"},
    };
    return fields;
}

// Whether exiftool's tag (family-0 group and name) names where the photo was taken.
inline bool NamesAPlace(const QString& tag) {
    const QString name = tag.section(':', 1);
    // By case: "Sub-location" names a place, "ChromaticityChannels" does not.
    for (const char* part : {"GPS", "City", "State", "Country", "Location", "location", "Province"})
        if (name.contains(part))
            return true;
    return false;
}

inline QStringList PlaceTags(const QJsonObject& tags) {
    QStringList places;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (NamesAPlace(it.key()))
            places << it.key();
    return places;
}

// The tags that hold a picture or other binary data, as exiftool shows them; the colour
// profile's curves are left out.
inline QStringList BinaryTags(const QJsonObject& tags) {
    QStringList binary;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (!it.key().startsWith("ICC_Profile:") && it.value().isString() &&
            it.value().toString().startsWith("(Binary data"))
            binary << it.key();
    return binary;
}

// TaggedPhoto, which names its place by GPS and the IPTC city, naming it every other way too.
inline std::string PlacedPhoto(const Pictures& pictures, const std::string& name,
                               const cv::Mat& image) {
    const std::string path = TaggedPhoto(pictures, name, image);
    QStringList args;
    for (const Field& f : PlaceFields())
        args << QString("-%1=%2").arg(f.tag, f.value);
    WriteTags(path, args);
    return path;
}

} // namespace editor_test
