#include "imaging/ImageWriter.h"
#include "imaging/ImgProcessor.h"
#include "imaging/PngEncoder.h"
#include "tests/imaging/TestImages.h"
#include "tests/support/ChildProcess.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

// While not 0, every allocation through operator new of at least this many bytes fails, as when
// memory runs out. None of the three is inlined, or the compiler would pair malloc and free
// across them and warn.
static std::atomic<std::size_t> g_fail_from{0};

[[gnu::noinline]] void* operator new(std::size_t size) {
    const std::size_t limit = g_fail_from.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit)
        throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The nothrow form too (std::stable_sort's buffer, in libjxl), so that what it gives the
// replaced operator delete frees was taken from malloc.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;

std::vector<uchar> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::set<fs::path> Listing(const fs::path& dir) {
    std::set<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        paths.insert(entry.path());
    return paths;
}

std::vector<uchar> Encode(const std::string& ext, const cv::Mat& image,
                          const std::vector<int>& params) {
    std::vector<uchar> bytes;
    cv::imencode(ext, image, bytes, params);
    return bytes;
}

const char kPrevious[] = "the file that was there before";

// Each test gets its own folder, removed afterwards.
class ImgSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarvio-save-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
    const cv::Mat m_image = RandomImage(40, 60, 3, 51);
};

struct WriteCase {
    const char* name;
    const char* file_name;
    int quality;
    // 8-bit gray and colour PNGs: the settings our encoder must have been given.
    std::optional<PngOptions> png;
    std::vector<int> expected_params; // otherwise: what cv::imencode must have been given
    std::optional<cv::Mat> image;     // the test's image unless given
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ImgSaveWriteTest : public ImgSaveTest, public ::testing::WithParamInterface<WriteCase> {};

// The file holds exactly what the encoder gives for the extension and the option pair, reads
// back as the very samples saved, and replaces what was there before.
TEST_P(ImgSaveWriteTest, WritesEncodedBytes) {
    const WriteCase& c = GetParam();
    const cv::Mat image = c.image.value_or(m_image);
    const fs::path path = m_dir / c.file_name;
    WriteBytes(path, kPrevious);
    ASSERT_TRUE(ImgProcessor().SaveImage(image, path.string(), c.quality));
    const std::vector<uchar> expected =
        c.png ? EncodePng(image, *c.png)
              : Encode(path.extension().string(), image, c.expected_params);
    ASSERT_FALSE(expected.empty());
    const std::vector<uchar> written = ReadBytes(path);
    EXPECT_TRUE(written == expected);
    if (c.png) {
        EXPECT_TRUE(SameImage(cv::imdecode(written, cv::IMREAD_UNCHANGED), image));
    }
    EXPECT_EQ(Listing(m_dir), std::set<fs::path>{path}) << "stray file left";
}

// Levels as cv::imencode takes them: clamped, with the default strategy and adaptive filters.
PngOptions Level(int level) {
    return {level, false, true};
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImgSaveWriteTest,
    ::testing::Values(
        WriteCase{"JpegQuality", "out.jpg", 90, {}, {cv::IMWRITE_JPEG_QUALITY, 90}, {}},
        WriteCase{"JpegUpperCase", "OUT.JPG", 30, {}, {cv::IMWRITE_JPEG_QUALITY, 30}, {}},
        WriteCase{"JpegGray",
                  "gray.jpg",
                  80,
                  {},
                  {cv::IMWRITE_JPEG_QUALITY, 80},
                  RandomImage(33, 47, 1, 55)},
        WriteCase{"JpegQualityAboveRangeClamped",
                  "out.jpg",
                  130,
                  {},
                  {cv::IMWRITE_JPEG_QUALITY, 100},
                  {}},
        WriteCase{"JpegShortEnding", "out.jpe", 10, {}, {}, {}},
        WriteCase{"PngLevel", "out.PNG", 5, Level(5), {}, {}},
        WriteCase{"PngLevelAboveRangeClamped", "out.png", 50, Level(9), {}, {}},
        WriteCase{"PngLevelBelowRangeClamped", "out.png", -4, Level(0), {}, {}},
        WriteCase{"PngGray", "gray.png", 7, Level(7), {}, RandomImage(33, 47, 1, 53)},
        // Only the four exact endings carry the value; the rest get the encoder's defaults.
        WriteCase{"PngMixedCaseDefaults", "out.Png", 9, PngOptions{}, {}, {}},
        // Images our encoder does not take go to OpenCV's, with the same option pair.
        WriteCase{"Png16BitByOpenCv",
                  "deep.png",
                  4,
                  {},
                  {cv::IMWRITE_PNG_COMPRESSION, 4},
                  cv::Mat(20, 30, CV_16UC3, cv::Scalar(1000, 40000, 65535))},
        WriteCase{"PngFourChannelsByOpenCv",
                  "alpha.png",
                  4,
                  {},
                  {cv::IMWRITE_PNG_COMPRESSION, 4},
                  RandomImage(20, 30, 4, 54)},
        WriteCase{"JpegLongEndingDefaultQuality", "out.jpeg", 10, {}, {}, {}},
        WriteCase{"JpegMixedCaseDefaultQuality", "out.Jpg", 10, {}, {}, {}},
        WriteCase{"Bitmap", "out.bmp", 70, {}, {}, {}},
        // WebP takes the value as its quality in any case of the ending, 100 lossless.
        WriteCase{"WebpQuality", "out.webp", 50, {}, {cv::IMWRITE_WEBP_QUALITY, 50}, {}},
        WriteCase{"WebpLosslessAt100", "out.WebP", 100, {}, {cv::IMWRITE_WEBP_QUALITY, 101}, {}},
        WriteCase{"WebpZeroIsTheLowest", "out.webp", 0, {}, {cv::IMWRITE_WEBP_QUALITY, 1}, {}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(ImgSaveTest, NewFileIsCreated) {
    const fs::path path = m_dir / "new.png";
    ASSERT_TRUE(ImgProcessor().SaveImage(m_image, path.string(), 3));
    cv::Mat back = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
    EXPECT_TRUE(SameImage(back, m_image));
    // As any new file gets them, not those of a private temporary file.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0666 & ~mask));
}

struct FailCase {
    const char* name;
    const char* path;             // relative to the test folder
    bool as_is;                   // the path is passed unchanged instead
    bool previous;                // a file is at the path beforehand
    const char* folder;           // made beforehand in the test folder, or nullptr
    std::optional<cv::Mat> image; // the test's image unless given
    const char* reason;           // what the failure is put down to
    // Puts something other than a file at the path beforehand; false when this process may not.
    bool (*make)(const fs::path&) = nullptr;
};

bool MakePipe(const fs::path& path) {
    return mkfifo(path.c_str(), 0644) == 0;
}

bool MakeLinkToPipe(const fs::path& path) {
    fs::create_symlink("pipe", path);
    return MakePipe(path.parent_path() / "pipe");
}

bool MakeDevice(const fs::path& path) {
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; // as /dev/null
}

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class ImgSaveFailTest : public ImgSaveTest, public ::testing::WithParamInterface<FailCase> {};

// Failure is reported, nothing is thrown, and the folder is exactly as it was.
TEST_P(ImgSaveFailTest, ReportsFailureAndLeavesFilesAlone) {
    const FailCase& c = GetParam();
    const fs::path path = c.as_is ? fs::path(c.path) : m_dir / c.path;
    if (c.folder)
        fs::create_directories(m_dir / c.folder);
    if (c.previous)
        WriteBytes(path, kPrevious);
    if (c.make && !c.make(path))
        GTEST_SKIP() << "this process may not make that";
    const std::set<fs::path> before = Listing(m_dir);
    const fs::file_type kind = fs::symlink_status(path).type();
    const fs::file_type named = fs::status(path).type();
    const cv::Mat image = c.image.value_or(m_image);

    bool saved = true;
    EXPECT_NO_THROW(saved = ImgProcessor().SaveImage(image, path.string(), 50));
    EXPECT_FALSE(saved);
    const SaveResult result = WriteImageFile(image, path.string(), 50);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    EXPECT_EQ(Listing(m_dir), before);
    EXPECT_EQ(fs::symlink_status(path).type(), kind);
    EXPECT_EQ(fs::status(path).type(), named);
    if (c.previous) {
        const std::string previous = kPrevious;
        EXPECT_TRUE(ReadBytes(path) == std::vector<uchar>(previous.begin(), previous.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ImgSaveFailTest,
    ::testing::Values(
        FailCase{"PathTooShort", "a.p", true, false, nullptr, {}, "no extension"},
        FailCase{"UnknownExtension", "out.xyz", false, true, nullptr, {}, "names no format"},
        FailCase{"NoExtension", "out", false, true, nullptr, {}, "no extension"},
        FailCase{"DotOnlyInFolderName", "sub.png/out", false, true, "sub.png", {}, "no extension"},
        FailCase{"MissingFolder",
                 "missing/out.png",
                 false,
                 false,
                 nullptr,
                 {},
                 "the folder does not exist"},
        FailCase{"TargetIsFolder",
                 "folder.png",
                 false,
                 false,
                 "folder.png",
                 {},
                 "a folder of that name"},
        // Not even root may create files here.
        FailCase{"FolderNotWritable",
                 "/proc/tarvio-save-test.png",
                 true,
                 false,
                 nullptr,
                 {},
                 "no new file can be made in that folder"},
        FailCase{"TwoChannelImage", "out.png", false, true, nullptr, cv::Mat(4, 4, CV_8UC2),
                 "a .png file cannot hold an image of this kind"},
        FailCase{"EmptyImage", "out.jpg", false, true, nullptr, cv::Mat(), "the image is empty"},
        // Opening a pipe would wait for a reader, and replacing it would take it from whoever
        // uses it.
        FailCase{"Pipe", "pipe.png", false, false, nullptr, {}, "a named pipe", MakePipe},
        FailCase{
            "LinkToPipe", "link.png", false, false, nullptr, {}, "a named pipe", MakeLinkToPipe},
        FailCase{"Device", "null.png", false, false, nullptr, {}, "a device", MakeDevice}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// A disk that fills up mid-file: the child may write only a few kilobytes, then every write
// falls short or fails.
TEST_F(ImgSaveTest, FullDiskKeepsPreviousFile) {
    const cv::Mat big = RandomImage(300, 400, 3, 52); // random pixels barely compress
    const fs::path path = m_dir / "out.png";
    WriteBytes(path, kPrevious);
    const std::set<fs::path> before = Listing(m_dir);

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // a failed write instead of a killed process
        const rlimit limit{10000, 10000};
        setrlimit(RLIMIT_FSIZE, &limit);
        int code = 2;
        try {
            code = ImgProcessor().SaveImage(big, path.string(), 1) ? 1 : 0;
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: threw";
    EXPECT_EQ(Listing(m_dir), before);
    const std::string previous = kPrevious;
    EXPECT_TRUE(ReadBytes(path) == std::vector<uchar>(previous.begin(), previous.end()));
}

struct RefusedWrite {
    const char* name;
    bool own_disk; // the folder is a small file system of the test's own, here full
    // Run once the old file is in place: takes away what the save needs; false when this
    // process may not.
    bool (*constrain)(child_process::SmallDisk& disk, const fs::path& folder);
    const char* reason;
};

void PrintTo(const RefusedWrite& c, std::ostream* os) {
    *os << c.name;
}

class ImgSaveRefusedTest : public ImgSaveTest,
                           public ::testing::WithParamInterface<RefusedWrite> {};

// The file system refuses the new file: the reason says how, and the old file stays.
TEST_P(ImgSaveRefusedTest, SaysWhyAndKeepsPreviousFile) {
    const RefusedWrite& c = GetParam();
    // The mount and the lost capabilities stay with the child.
    if (!child_process::InChild()) {
        child_process::ExpectChildPasses();
        return;
    }
    const cv::Mat big = RandomImage(300, 400, 3, 52); // far more than the small disk holds
    const fs::path folder = m_dir / "folder";
    fs::create_directory(folder);
    std::optional<child_process::SmallDisk> disk;
    if (c.own_disk) {
        disk.emplace(folder.string(), 64 << 10);
        if (!disk->mounted())
            GTEST_SKIP() << "this process may not mount a file system";
    }
    const fs::path path = folder / "out.png";
    WriteBytes(path, kPrevious);
    if (c.constrain && !c.constrain(*disk, folder))
        GTEST_SKIP() << "this process may not take that away";
    const std::set<fs::path> before = Listing(m_dir);

    const SaveResult saved = WriteImageFile(big, path.string(), 1);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.reason, c.reason);
    EXPECT_EQ(Listing(m_dir), before);
    const std::string previous = kPrevious;
    EXPECT_TRUE(ReadBytes(path) == std::vector<uchar>(previous.begin(), previous.end()));
    std::error_code error; // so that the folder can be removed, unless it is read-only
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ImgSaveRefusedTest,
    ::testing::Values(RefusedWrite{"FullDisk", true, nullptr, "the disk is full"},
                      RefusedWrite{"ReadOnlyFileSystem", true,
                                   [](child_process::SmallDisk& disk, const fs::path&) {
                                       return disk.MakeReadOnly();
                                   },
                                   "the file system is read-only"},
                      RefusedWrite{"ReadOnlyFolder", false,
                                   [](child_process::SmallDisk&, const fs::path& folder) {
                                       fs::permissions(folder, fs::perms(0555));
                                       return child_process::DropFilePermissionOverride();
                                   },
                                   "there is no permission to write there"}),
    [](const ::testing::TestParamInfo<RefusedWrite>& info) {
        return std::string(info.param.name);
    });

// Memory runs out in the middle of the encoding, on whichever thread: false, nothing thrown,
// the folder as it was.
TEST_F(ImgSaveTest, NoMemoryKeepsPreviousFile) {
    const cv::Mat big = RandomImage(1200, 1600, 3, 55); // several bands
    for (const char* name : {"out.png", "out.bmp"}) {
        SCOPED_TRACE(name);
        const fs::path path = m_dir / name;
        WriteBytes(path, kPrevious);
        const std::set<fs::path> before = Listing(m_dir);
        SaveResult saved{true, {}};
        g_fail_from = 1 << 20;
        EXPECT_NO_THROW(saved = WriteImageFile(big, path.string(), 6));
        g_fail_from = 0;
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.reason, "there is too little memory to encode the image");
        EXPECT_EQ(Listing(m_dir), before);
        const std::string previous = kPrevious;
        EXPECT_TRUE(ReadBytes(path) == std::vector<uchar>(previous.begin(), previous.end()));
    }
}

} // namespace

namespace {

// Whether process `pid` has a file in `folder` open (the file a save writes, named or not).
bool WritesInto(pid_t pid, const fs::path& folder) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(folder.string() + "/", 0) == 0)
            return true;
    }
    return false;
}

} // namespace

// A save killed while it writes, as by a crash or a power cut of the process: the old file is as
// it was, and nothing else is left in the folder.
TEST_F(ImgSaveTest, AKilledSaveLeavesTheOldFileAndNothingElse) {
    const fs::path path = m_dir / "kept.png";
    WriteBytes(path, kPrevious);
    const std::set<fs::path> before = Listing(m_dir);
    // Large enough that the write and its flush take a while.
    const std::vector<uchar> bytes(std::size_t(96) << 20, 0x5A);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        WriteFileWhole(path.string(), bytes);
        _exit(0);
    }
    bool seen = false;
    for (int spin = 0; spin < 2000000 && !seen; ++spin)
        seen = WritesInto(child, m_dir);
    if (seen)
        kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(seen && WIFSIGNALED(status)) << "the save ended before it could be stopped";
    EXPECT_EQ(Listing(m_dir), before);
    const std::string previous = kPrevious;
    EXPECT_TRUE(ReadBytes(path) == std::vector<uchar>(previous.begin(), previous.end()));
}

// Files of our naming pattern beside the target that no save holds were left by one that was
// killed, and the next save removes them; one still being written, and everything else, stays.
TEST_F(ImgSaveTest, ANewSaveRemovesWhatAKilledOneLeft) {
    const fs::path path = m_dir / "out.png";
    WriteBytes(path, kPrevious);
    const fs::path leftovers[] = {m_dir / ".out.png.0123456789ab", m_dir / ".out.png.fedcba987654"};
    const fs::path kept[] = {
        m_dir / ".out.png.00000000000a", // being written by another save: locked
        m_dir / ".out.png.0123456789AB",  m_dir / ".out.png.0123456789a",
        m_dir / ".out.png.0123456789abc", m_dir / ".other.png.0123456789ab",
        m_dir / "out.png.0123456789ab",
    };
    for (const fs::path& file : leftovers)
        WriteBytes(file, "left by a killed save");
    for (const fs::path& file : kept)
        WriteBytes(file, "not ours to remove");
    const int held = open(kept[0].c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_TRUE(ImgProcessor().SaveImage(m_image, path.string(), 3));
    close(held);
    for (const fs::path& file : leftovers)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;
}

namespace {

// The line under Save Option's slider, for each kind of format and the values that change it.
TEST(QualityMeaning, NamesWhatTheValueDoes) {
    const struct {
        const char* path;
        int quality;
        const char* meaning;
    } cases[] = {
        {"/a/b.jpg", 50, "JPEG quality 50"},
        {"/a/b.JPG", 100, "JPEG quality 100"},
        {"/a/b.jpeg", 50, "not used by .jpeg (JPEG quality 95)"},
        {"/a/b.png", 50, "PNG compression 9 (strongest)"},
        {"/a/b.PNG", 5, "PNG compression 5"},
        {"/a/b.png", 0, "PNG compression 0 (none)"},
        {"/a/b.Png", 5, "not used by .Png (PNG compression 1)"},
        {"/a/b.webp", 50, "WebP quality 50"},
        {"/a/b.webp", 0, "WebP quality 1"},
        {"/a/b.webp", 100, "lossless"},
        {"/a/b.heic", 50, "HEIC quality 50"},
        {"/a/b.avif", 99, "AVIF quality 99"},
        {"/a/b.heic", 100, "lossless"},
        {"/a/b.jxl", 30, "JPEG XL quality 30"},
        {"/a/b.jxl", 100, "lossless"},
        {"/a/b.bmp", 50, "not used by BMP"},
        {"/a/b.tif", 50, "not used by TIFF"},
        {"/a/b.tiff", 50, "not used by TIFF"},
        {"/a/b.ppm", 50, "not used by PPM"},
        {"/a/b.xyz", 50, "no format is written as .xyz"},
        {"/a.d/b", 50, "no format: the name has no extension"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QualityMeaning(c.path, c.quality), c.meaning) << c.path << " " << c.quality;
}

// A WebP at 100 reads back as the very samples; below it the file is lossy and far smaller.
TEST(WebpQuality, LosslessOnlyAt100) {
    const cv::Mat image = RandomImage(40, 60, 3, 21);
    SaveExtras extras;
    const std::vector<uchar> best = EncodeImageFile(image, "a.webp", 100, extras);
    const std::vector<uchar> half = EncodeImageFile(image, "a.webp", 50, extras);
    EXPECT_TRUE(SameImage(cv::imdecode(best, cv::IMREAD_COLOR), image));
    EXPECT_FALSE(SameImage(cv::imdecode(half, cv::IMREAD_COLOR), image));
    EXPECT_LT(half.size() * 2, best.size());
}

} // namespace
