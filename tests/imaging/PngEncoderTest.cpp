// Files from our PNG encoder: read back by OpenCV and by libpng as the very samples saved,
// passed by pngcheck, their rows filtered exactly as libpng filters them, and about as small as
// cv::imencode's.

#include "imaging/PngEncoder.h"
#include "tests/imaging/TestImages.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

std::uint32_t Read32(const uchar* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The IDAT payloads joined: the zlib stream. Empty if the chunk structure does not hold.
std::vector<uchar> ZlibStream(const std::vector<uchar>& file) {
    std::vector<uchar> stream;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t size = Read32(&file[at]);
        if (at + 12 + size > file.size())
            return {};
        if (std::string(reinterpret_cast<const char*>(&file[at + 4]), 4) == "IDAT")
            stream.insert(stream.end(), file.begin() + at + 8, file.begin() + at + 8 + size);
        at += 12 + size;
    }
    return stream;
}

// The filtered rows, each led by its filter's number. zlib checks the Adler-32 on the way.
std::vector<uchar> Inflate(const std::vector<uchar>& stream, std::size_t expected) {
    std::vector<uchar> out(expected + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole)
        ADD_FAILURE() << "the zlib stream does not end where the data does: " << result;
    return out;
}

std::vector<uchar> FilteredRows(const std::vector<uchar>& file, const cv::Mat& image) {
    return Inflate(ZlibStream(file), (std::size_t(image.cols) * image.channels() + 1) * image.rows);
}

// libpng's own reader, asked for the samples in OpenCV's order; empty if it refuses the file.
cv::Mat ReadWithLibpng(const std::vector<uchar>& file) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) {
        ADD_FAILURE() << "libpng: " << png.message;
        return {};
    }
    const bool colour = png.format & PNG_FORMAT_FLAG_COLOR;
    png.format = colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    cv::Mat image(int(png.height), int(png.width), colour ? CV_8UC3 : CV_8UC1);
    if (!png_image_finish_read(&png, nullptr, image.data, png_int_32(image.step), nullptr)) {
        ADD_FAILURE() << "libpng: " << png.message;
        png_image_free(&png);
        return {};
    }
    return image;
}

// Runs pngcheck on the files; its report when it finds a fault, else empty.
std::string PngcheckFaults(const std::vector<fs::path>& files) {
    const std::string program = TARVIO_PNGCHECK;
    if (!fs::exists(program))
        return "pngcheck is not installed (scripts/deps.sh test installs it)";
    std::string command = program + " -q";
    for (const fs::path& file : files)
        command += " '" + file.string() + "'";
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "cannot run " + command;
    std::string report;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        report += buffer;
    const int status = pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    return report.empty() ? "pngcheck failed with status " + std::to_string(status) : report;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tarvio-png-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir() {
        if (!m_path.empty())
            fs::remove_all(m_path);
    }
    fs::path Write(const std::string& name, const std::vector<uchar>& bytes) const {
        const fs::path path = m_path / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

private:
    fs::path m_path;
};

enum class Content { Noise, Flat, Photo };

// Smooth waves and a ramp, hard-edged shapes and a fine grain: what a photograph gives the
// filters and zlib, unlike white noise.
cv::Mat PhotoImage(int rows, int cols, int channels, std::uint64_t seed) {
    cv::Mat image(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const double r = std::hypot(x - 0.4 * cols, y - 0.55 * rows);
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(
                cv::saturate_cast<uchar>(128 + 90 * std::sin(x / 37.0 + std::sin(y / 53.0))),
                cv::saturate_cast<uchar>(150.0 * x / cols + 100.0 * y / rows),
                cv::saturate_cast<uchar>(128 + 100 * std::cos(r / 11.0)));
        }
    cv::RNG rng(seed);
    for (int i = 0; i < 12; ++i) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point corner(rng.uniform(0, cols), rng.uniform(0, rows));
        const int extent = rng.uniform(1, std::max(2, std::min(rows, cols) / 3));
        if (i % 2 == 0)
            cv::circle(image, corner, extent, colour, cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(image, cv::Rect(corner, cv::Size(extent, extent)), colour, cv::FILLED);
    }
    cv::Mat grain(image.size(), CV_16SC3);
    rng.fill(grain, cv::RNG::NORMAL, 0, 3);
    cv::Mat wide;
    image.convertTo(wide, CV_16SC3);
    wide += grain;
    wide.convertTo(image, CV_8UC3);
    if (channels == 1)
        cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
    return image;
}

cv::Mat Picture(Content content, int rows, int cols, int channels) {
    switch (content) {
    case Content::Noise:
        return RandomImage(rows, cols, channels, 61);
    case Content::Flat:
        return cv::Mat(rows, cols, CV_8UC(channels), cv::Scalar(40, 120, 200));
    default:
        return PhotoImage(rows, cols, channels, 62);
    }
}

// Every setting SaveImage can ask for: imencode's defaults, then each level.
struct Setting {
    std::string name;
    PngOptions options;
    std::vector<int> params; // the same for cv::imencode
};

std::vector<Setting> Settings() {
    std::vector<Setting> settings = {{"defaults", PngOptions{}, {}}};
    for (int level = 0; level <= 9; ++level)
        settings.push_back({"level" + std::to_string(level),
                            PngOptionsFor(cv::IMWRITE_PNG_COMPRESSION, level),
                            {cv::IMWRITE_PNG_COMPRESSION, level}});
    return settings;
}

std::vector<uchar> Reference(const cv::Mat& image, const std::vector<int>& params) {
    std::vector<uchar> bytes;
    cv::imencode(".png", image, bytes, params);
    return bytes;
}

// The file holds the image exactly, by every reader, with libpng's choice of filter per row
// unless the filters were tried on each row, where every row names one of the five.
void ExpectFaithful(const std::vector<uchar>& file, const cv::Mat& image,
                    const std::vector<uchar>& reference, const PngOptions& options) {
    EXPECT_TRUE(SameImage(cv::imdecode(file, cv::IMREAD_UNCHANGED), image)) << "OpenCV";
    EXPECT_TRUE(SameImage(ReadWithLibpng(file), image)) << "libpng";
    const std::vector<uchar> rows = FilteredRows(file, image);
    if (!options.trial) {
        EXPECT_TRUE(rows == FilteredRows(reference, image))
            << "rows filtered otherwise than by libpng";
        return;
    }
    const std::size_t line = std::size_t(image.cols) * image.channels() + 1;
    ASSERT_EQ(rows.size(), line * image.rows);
    for (std::size_t at = 0; at < rows.size(); at += line)
        ASSERT_LT(rows[at], 5) << "row " << at / line;
}

struct ShapeCase {
    const char* name;
    int rows;
    int cols;
    int channels;
    Content content;
    bool view; // a window into a larger image, so rows are not contiguous
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class ImgPngShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// Every setting, with the bands chosen by the encoder, a few bands, and more bands asked for
// than there are rows.
TEST_P(ImgPngShapeTest, FaithfulAtEverySetting) {
    const ShapeCase& c = GetParam();
    cv::Mat image = Picture(c.content, c.rows, c.cols, c.channels);
    cv::Mat parent;
    if (c.view) {
        parent = RandomImage(c.rows + 6, c.cols + 9, c.channels, 63);
        image.copyTo(parent(cv::Rect(4, 3, c.cols, c.rows)));
        image = parent(cv::Rect(4, 3, c.cols, c.rows));
        ASSERT_FALSE(image.isContinuous());
    }
    TempDir dir;
    std::vector<fs::path> files;
    for (const Setting& setting : Settings()) {
        const std::vector<uchar> reference = Reference(image, setting.params);
        for (int bands : {0, 3, c.rows + 5}) {
            SCOPED_TRACE(setting.name + ", bands " + std::to_string(bands));
            const std::vector<uchar> file = EncodePng(image, setting.options, bands);
            ExpectFaithful(file, image, reference, setting.options);
            files.push_back(dir.Write(setting.name + "-" + std::to_string(bands) + ".png", file));
        }
    }
    EXPECT_EQ(PngcheckFaults(files), "");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ImgPngShapeTest,
    ::testing::Values(ShapeCase{"OnePixelGray", 1, 1, 1, Content::Noise, false},
                      ShapeCase{"OnePixelColour", 1, 1, 3, Content::Noise, false},
                      ShapeCase{"OneRowGray", 1, 301, 1, Content::Photo, false},
                      ShapeCase{"OneRowColour", 1, 257, 3, Content::Photo, false},
                      ShapeCase{"OneColumnGray", 190, 1, 1, Content::Photo, false},
                      ShapeCase{"OneColumnColour", 211, 1, 3, Content::Photo, false},
                      ShapeCase{"OddWidthGray", 29, 101, 1, Content::Photo, false},
                      ShapeCase{"OddWidthColour", 41, 37, 3, Content::Photo, false},
                      ShapeCase{"NoiseGray", 50, 83, 1, Content::Noise, false},
                      ShapeCase{"NoiseColour", 64, 77, 3, Content::Noise, false},
                      ShapeCase{"FlatGray", 45, 70, 1, Content::Flat, false},
                      ShapeCase{"FlatColour", 50, 61, 3, Content::Flat, false},
                      ShapeCase{"ViewGray", 33, 55, 1, Content::Photo, true},
                      ShapeCase{"ViewColour", 31, 43, 3, Content::Photo, true}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    int rows;
    int cols;
    int channels;
    Content content;
    double ratio;      // at most this many times imencode's file...
    std::size_t slack; // ...and this many bytes
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class ImgPngSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Pictures of several bands, their files of several IDAT chunks: a photo no larger than
// cv::imencode's file at the same setting, a flat one within 1 % of it and the cost of each
// band's own block header and flush (some 20 bytes, 16 bands), which shows most there.
TEST_P(ImgPngSizeTest, AboutAsSmallAsImencode) {
    const SizeCase& c = GetParam();
    const cv::Mat image = Picture(c.content, c.rows, c.cols, c.channels);
    TempDir dir;
    std::vector<fs::path> files;
    for (const Setting& setting : Settings()) {
        SCOPED_TRACE(setting.name);
        const std::vector<uchar> reference = Reference(image, setting.params);
        const std::vector<uchar> file = EncodePng(image, setting.options);
        EXPECT_LE(double(file.size()), c.ratio * double(reference.size()) + double(c.slack))
            << "imencode: " << reference.size();
        ExpectFaithful(file, image, reference, setting.options);
        files.push_back(dir.Write(setting.name + ".png", file));
    }
    EXPECT_EQ(PngcheckFaults(files), "");
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ImgPngSizeTest,
    ::testing::Values(SizeCase{"PhotoColour", 1000, 1500, 3, Content::Photo, 1.0, 0},
                      SizeCase{"FlatColour", 1000, 1500, 3, Content::Flat, 1.01, 16 * 24},
                      SizeCase{"FlatGray", 1500, 3000, 1, Content::Flat, 1.01, 16 * 24}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

cv::Mat AfterJpeg(const cv::Mat& image) {
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
    return cv::imdecode(jpeg, cv::IMREAD_UNCHANGED);
}

// At level 9 each row's filter is tried by its deflated size: the file is clearly smaller than
// with libpng's choice in the same bands on a photo that went through JPEG, as most do, never
// more than a trifle larger elsewhere, and holds the same samples. (The made-up photos differ
// in their last bits between compilers, and so does what the trial gains or loses on them.)
TEST(ImgPngTrial, SmallerThanLibpngsChoiceWithTheSameSamples) {
    for (const auto& [what, image, most] :
         {std::tuple{"photo after JPEG", AfterJpeg(PhotoImage(600, 800, 3, 65)), 0.995},
          {"gray photo after JPEG", AfterJpeg(PhotoImage(500, 1500, 1, 66)), 0.99},
          {"photo with grain", PhotoImage(600, 800, 3, 65), 1.005},
          {"flat", Picture(Content::Flat, 400, 700, 3), 1.01},
          {"noise", Picture(Content::Noise, 300, 500, 3), 1.001}}) {
        SCOPED_TRACE(what);
        PngOptions options = PngOptionsFor(cv::IMWRITE_PNG_COMPRESSION, 9);
        ASSERT_TRUE(options.trial);
        const std::vector<uchar> tried = EncodePng(image, options);
        options.trial = false;
        const std::vector<uchar> guessed = EncodePng(image, options);
        EXPECT_LE(double(tried.size()), double(guessed.size()) * most) << guessed.size();
        EXPECT_TRUE(SameImage(cv::imdecode(tried, cv::IMREAD_UNCHANGED), image));
        EXPECT_TRUE(SameImage(ReadWithLibpng(tried), image));
    }
}

struct BandCase {
    const char* name;
    int rows;
    int cols;
    int channels;
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

class ImgPngBandTest : public ::testing::TestWithParam<BandCase> {};

// The bands are fixed by the image, so the file is the same whatever the number of threads, and
// it holds the image on either side of where the encoder adds a band. A line of 256 filtered
// bytes: a second band comes at 1024 rows at the lazy levels (128 KiB a band), at 2048 at
// level 9 (256 KiB), one row under and one over make a boundary fall inside a band.
TEST_P(ImgPngBandTest, SameBytesOnAnyNumberOfThreads) {
    const BandCase& c = GetParam();
    const cv::Mat image = PhotoImage(c.rows, c.cols, c.channels, 64);
    const int threads = cv::getNumThreads();
    for (const int level : {1, 6, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const PngOptions options = PngOptionsFor(cv::IMWRITE_PNG_COMPRESSION, level);
        cv::setNumThreads(1);
        const std::vector<uchar> one = EncodePng(image, options);
        cv::setNumThreads(8);
        const std::vector<uchar> many = EncodePng(image, options);
        cv::setNumThreads(threads);
        EXPECT_TRUE(one == many);
        ExpectFaithful(many, image, Reference(image, {cv::IMWRITE_PNG_COMPRESSION, level}),
                       options);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bands, ImgPngBandTest,
    ::testing::Values(BandCase{"Gray1023", 1023, 255, 1}, BandCase{"Gray1024", 1024, 255, 1},
                      BandCase{"Gray1025", 1025, 255, 1}, BandCase{"Colour2047", 2047, 85, 3},
                      BandCase{"Colour2049", 2049, 85, 3}, BandCase{"OneColumnTall", 150000, 1, 3},
                      BandCase{"Photo", 900, 1200, 3}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

} // namespace
