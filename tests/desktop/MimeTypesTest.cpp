// The desktop entry offers Tarvio for every MimeType it lists; each must be a format that this
// machine's OpenCV really decodes, read as the editor opens files.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Format {
    const char* mime;
    const char* ext; // what imencode writes a sample as
    int type;
};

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

std::set<std::string> ListedMimeTypes() {
    std::ifstream in(TARVIO_DESKTOP_ENTRY);
    std::set<std::string> types;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MimeType=", 0) != 0)
            continue;
        std::istringstream list(line.substr(9));
        for (std::string type; std::getline(list, type, ';');)
            types.insert(type);
    }
    return types;
}

TEST(DesktopMimeTypes, ListedTypesAreExactlyTheSampledOnes) {
    std::set<std::string> sampled;
    for (const Format& f : kFormats)
        sampled.insert(f.mime);
    EXPECT_EQ(ListedMimeTypes(), sampled);
}

class DesktopMimeTypeDecodes : public testing::TestWithParam<Format> {};

TEST_P(DesktopMimeTypeDecodes, ReadsBackASampleInColour) {
    const Format& f = GetParam();
    // At least 32 pixels a side: OpenJPEG's default six resolution levels need it.
    cv::Mat sample(64, 48, f.type);
    cv::randu(sample, 0, f.type == CV_32FC3 ? 1 : 255);
    std::vector<uchar> bytes;
    ASSERT_TRUE(cv::imencode(f.ext, sample, bytes));
    const cv::Mat read = cv::imdecode(bytes, cv::IMREAD_COLOR);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.size(), sample.size());
    EXPECT_EQ(read.type(), CV_8UC3);
}

std::string CaseName(const testing::TestParamInfo<Format>& info) {
    std::string name = info.param.mime;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Formats, DesktopMimeTypeDecodes, testing::ValuesIn(kFormats), CaseName);

} // namespace
