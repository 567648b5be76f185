// The desktop entry offers Tarvio for every MimeType it lists; each must be a format that this
// machine really decodes, read as the editor opens files: OpenCV's, libheif's and libjxl's, then
// Qt's readers.
#include "imaging/HeifEncoder.h"
#include "imaging/JxlEncoder.h"
#include "loader/ImageLoader.h"
#include "tests/support/QtOnlyFormats.h"

#include <QTemporaryDir>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A type that OpenCV both writes and reads, so its sample is made and decoded in memory, without a
// file.
struct Format {
    const char* mime;
    const char* ext; // what imencode writes a sample as
    // The matrix type handed to the encoder; the decoded picture is expected as CV_8UC3 whatever
    // this is.
    int type;
};

// Found by GoogleTest through the argument's namespace, so a failure names the MIME type instead
// of dumping bytes.
void PrintTo(const Format& f, std::ostream* os) {
    *os << f.mime;
}

// One sample per type; float formats get float pixels, bilevel and gray formats one channel.
const Format kFormats[] = {
    {"image/bmp", ".bmp", CV_8UC3},
    {"image/jpeg", ".jpg", CV_8UC3},
    {"image/jp2", ".jp2", CV_8UC3},
    {"image/png", ".png", CV_8UC3},
    {"image/webp", ".webp", CV_8UC3},
    {"image/tiff", ".tif", CV_8UC3},
    {"image/x-portable-bitmap", ".pbm", CV_8UC1},
    {"image/x-portable-graymap", ".pgm", CV_8UC1},
    {"image/x-portable-pixmap", ".ppm", CV_8UC3},
    {"image/x-portable-anymap", ".pnm", CV_8UC3},
    {"image/x-sun-raster", ".ras", CV_8UC3},
    {"image/x-exr", ".exr", CV_32FC3},
    {"image/vnd.radiance", ".hdr", CV_32FC3},
};

// The formats only Qt's readers decode, each with a sample made here and its size.
struct QtFormat {
    const char* mime;
    // The sample is written to disk under this name, so the loader meets the extension that goes
    // with the type.
    const char* file;
    // A function rather than ready bytes, so the encoders run inside the test and not while the
    // table is initialised before main.
    std::function<std::string()> sample;
    // The size the loader must report, width first.
    int cols, rows;
};

// Width and height differ, so a reader that swapped them would fail the size check.
QImage Sample() {
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(qRgb(20, 140, 230));
    return image;
}

const QtFormat kQtFormats[] = {
    {"image/gif", "sample.gif",
     [] {
         return qt_formats::Gif(2, 2, {{1, 2, 3}}, {{2, 2, {0, 0, 0, 0}, -1}});
     },
     2, 2},
    {"image/vnd.microsoft.icon", "sample.ico", [] { return qt_formats::Ico({Sample()}); }, 24, 16},
    {"image/x-tga", "sample.tga",
     [] { return qt_formats::Tga(cv::Mat(16, 24, CV_8UC3, cv::Scalar(1, 2, 3))); }, 24, 16},
    {"image/vnd.wap.wbmp", "sample.wbmp", [] { return qt_formats::Written("wbmp", Sample()); }, 24,
     16},
    {"image/x-icns", "sample.icns",
     [] { return qt_formats::Written("icns", Sample().scaled(32, 32)); }, 32, 32},
    {"image/x-xbitmap", "sample.xbm", [] { return qt_formats::Written("xbm", Sample()); }, 24, 16},
    {"image/x-xpixmap", "sample.xpm", [] { return qt_formats::Written("xpm", Sample()); }, 24, 16},
    {"image/svg+xml", "sample.svg",
     [] {
         return std::string("<svg xmlns='http://www.w3.org/2000/svg' width='24' height='16'>"
                            "<rect width='24' height='16' fill='#147'/></svg>");
     },
     24, 16},
};

// The formats their own libraries read (libheif, libjxl), with samples from their encoders, in
// the same shape.
std::string Bytes(const std::vector<uchar>& bytes) {
    // Encoded pictures can contain zero bytes; copying by iterators keeps them, where a C string
    // would end at the first.
    return {bytes.begin(), bytes.end()};
}
// Rows come first here, so this is the 24 by 16 of the table, and the channels are blue, green,
// red: the same colour as qRgb(20, 140, 230) in Sample().
const cv::Mat kSample(16, 24, CV_8UC3, cv::Scalar(230, 140, 20));
const QtFormat kLibraryFormats[] = {
    {"image/heic", "sample.heic", [] { return Bytes(EncodeHeif(kSample, HeifCodec::Hevc, 50)); },
     24, 16},
    {"image/heif", "sample.heif", [] { return Bytes(EncodeHeif(kSample, HeifCodec::Hevc, 100)); },
     24, 16},
    {"image/avif", "sample.avif", [] { return Bytes(EncodeHeif(kSample, HeifCodec::Av1, 50)); }, 24,
     16},
    {"image/jxl", "sample.jxl", [] { return Bytes(EncodeJxl(kSample, 50)); }, 24, 16},
};

void PrintTo(const QtFormat& f, std::ostream* os) {
    *os << f.mime;
}

// If the desktop entry cannot be opened the set stays empty, and the comparison with the samples
// fails.
std::set<std::string> ListedMimeTypes() {
    std::ifstream in(TARVIO_DESKTOP_ENTRY);
    std::set<std::string> types;
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        if (line.rfind("MimeType=", 0) != 0)
            continue;
        // 9 is the length of "MimeType=". A closing semicolon adds no empty type:
        // "image/bmp;image/png;" gives exactly two.
        std::istringstream list(line.substr(9));
        for (std::string type; std::getline(list, type, ';');)
            types.insert(type);
    }
    return types;
}

// The comparison works both ways: a listed type without a sample fails, and so does a sample whose
// type is not listed. A new MimeType therefore needs a row in one of the three tables.
TEST(DesktopMimeTypes, ListedTypesAreExactlyTheSampledOnes) {
    std::set<std::string> sampled;
    for (const Format& f : kFormats)
        sampled.insert(f.mime);
    for (const QtFormat& f : kQtFormats)
        sampled.insert(f.mime);
    for (const QtFormat& f : kLibraryFormats)
        sampled.insert(f.mime);
    EXPECT_EQ(ListedMimeTypes(), sampled);
}

class DesktopMimeTypeDecodes : public testing::TestWithParam<Format> {};

TEST_P(DesktopMimeTypeDecodes, ReadsBackASampleInColour) {
    const Format& f = GetParam();
    // At least 32 pixels a side: OpenJPEG's default six resolution levels need it.
    cv::Mat sample(64, 48, f.type);
    // The upper bound is exclusive: float samples lie from 0 up to 1, byte samples from 0 to 254.
    cv::randu(sample, 0, f.type == CV_32FC3 ? 1 : 255);
    std::vector<uchar> bytes;
    ASSERT_TRUE(cv::imencode(f.ext, sample, bytes));
    // IMREAD_COLOR turns gray and float pictures into three 8-bit channels as well. Only size and
    // type are compared afterwards, because lossy formats such as JPEG do not return the same
    // pixels.
    const cv::Mat read = cv::imdecode(bytes, cv::IMREAD_COLOR);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.size(), sample.size());
    EXPECT_EQ(read.type(), CV_8UC3);
}

class DesktopQtMimeTypeOpens : public testing::TestWithParam<QtFormat> {};

TEST_P(DesktopQtMimeTypeOpens, OpensASampleInColour) {
    const QtFormat& f = GetParam();
    QTemporaryDir dir;
    const std::string path = dir.filePath(f.file).toStdString();
    const std::string bytes = f.sample();
    // Stops here when no sample could be made, so that a failed encoder is not mistaken for a
    // failed reader.
    ASSERT_FALSE(bytes.empty());
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the loader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    const LoadedImage loaded = LoadImageFile(path);
    ASSERT_TRUE(loaded.ok()) << loaded.reason;
    EXPECT_EQ(loaded.image.size(), cv::Size(f.cols, f.rows));
    EXPECT_EQ(loaded.image.type(), CV_8UC3);
}

// Test names may not contain slashes, plus signs or dots, so image/svg+xml becomes image_svg_xml.
// It is a template because the two tables have different row types.
template <class T> std::string CaseName(const testing::TestParamInfo<T>& info) {
    std::string name = info.param.mime;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Formats, DesktopMimeTypeDecodes, testing::ValuesIn(kFormats),
                         CaseName<Format>);
INSTANTIATE_TEST_SUITE_P(Formats, DesktopQtMimeTypeOpens, testing::ValuesIn(kQtFormats),
                         CaseName<QtFormat>);
// Runs the same test body as the Qt table; the prefix has to differ because one suite cannot be
// instantiated twice under the same name.
INSTANTIATE_TEST_SUITE_P(Libraries, DesktopQtMimeTypeOpens, testing::ValuesIn(kLibraryFormats),
                         CaseName<QtFormat>);

} // namespace
