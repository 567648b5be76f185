// Images as large as this machine allows, and larger: each test runs in a child process whose
// address space is limited to what it uses already and a little more, so running out of memory
// is certain and quick, and cannot disturb the other tests.

#include "EditorFixture.h"
#include "loader/ImageHeader.h"
#include "loader/ImageLoader.h"
#include "tests/support/ChildProcess.h"

#include <QSemaphore>
#include <QSlider>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <sys/resource.h>

using namespace editor_test;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// Every worker thread of the image library exists before the limit, as in a program that has
// already worked a while.
void StartWorkerThreads() {
    cv::Mat warm(1024, 1024, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat out;
    for (int i = 0; i < 4; ++i)
        cv::blur(warm, out, cv::Size(5, 5));
    cv::parallel_for_(cv::Range(0, 256), [](const cv::Range&) {});
}

// Qt paints large pictures on the threads of its global pool and waits for them; a thread that
// cannot be started then leaves it waiting forever. Once started, the threads are kept.
void StartQtPoolThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int count = pool->maxThreadCount();
    std::atomic<int> started{0};
    QSemaphore go;
    for (int i = 0; i < count; ++i)
        pool->start([&] {
            ++started;
            go.acquire();
        });
    while (started < count)
        QThread::msleep(1);
    go.release(count);
    while (pool->activeThreadCount() > 0)
        QThread::msleep(1);
}

// Everything the window needs once, before the limit: fonts, a message box, the preview
// dialog, the histogram, the worker threads.
void WarmUp(CTarvioDlg& dlg) {
    StartWorkerThreads();
    StartQtPoolThreads();
    dlg.ShowImage(Varied(1200, 800));
    OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    Choose(dlg, ID_HELP_HELP);
    const cv::Mat image = dlg.m_image;
    dlg.m_image = Varied(1200, 800);
    dlg.m_loaded = dlg.m_mode_bgr = true;
    dlg.RefreshMenu();
    Choose(dlg, ID_VIEW_HISTOGRAM);
    OnNextModal([](QWidget* w) { platform::testkit::ClickButton(w, "Cancel"); });
    Choose(dlg, ID_ADJUST_BRIGHTNESS);
    Take(dlg);
    Choose(dlg, ID_VIEW_HISTOGRAM);
    dlg.m_image = image;
    dlg.m_loaded = dlg.m_mode_bgr = false;
    dlg.RefreshMenu();
    platform::testkit::ClearModalActions();
}

// In a child, with the window up: limits the address space to what is used now and `headroom`
// more.
void Limit(CTarvioDlg& dlg, std::uint64_t headroom) {
    WarmUp(dlg);
    ASSERT_TRUE(child_process::LimitAddressSpace(headroom));
}

// Runs the test itself in a child, unless this is that child. Returns true in the child. The
// child's threads share one malloc arena: each arena of its own would take 64 MiB of address
// space on the thread's first allocation, whenever that comes.
bool InLimitedChild() {
    if (child_process::InChild())
        return true;
    child_process::ExpectChildPasses({"MALLOC_ARENA_MAX=1"});
    return false;
}

#define SKIP_UNDER_ASAN()                                                                          \
    do {                                                                                           \
        if (child_process::kUnderAddressSanitizer)                                                 \
            GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";    \
    } while (false)

std::string PngHeader(std::uint32_t width, std::uint32_t height) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            b += static_cast<char>((v >> shift) & 0xFF);
    b += std::string("\x08\x02\0\0\0", 5);
    return b;
}

// Answers every modal window that comes while it is armed: message boxes are recorded and
// closed, the preview dialog gets its sliders at the right end and OK.
class Answerer {
public:
    Answerer() { Arm(); }
    ~Answerer() { platform::testkit::ClearModalActions(); }
    std::vector<QString> boxes; // caption, a line break, text

private:
    void Arm() {
        OnNextModal([this](QWidget* w) {
            Arm(); // for a box the window itself opens
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                boxes.push_back(box->windowTitle() + "\n" + box->text());
                box->reject();
                return;
            }
            for (QSlider* slider : w->findChildren<QSlider*>())
                if (slider->isEnabled())
                    slider->setSliderPosition(slider->maximum());
            platform::testkit::ClickButton(w, "OK");
        });
    }
};

struct Command {
    const char* name; // as the "Errors" box names it
    int id;
};

// In an order that keeps every command available: the colour modes last but one, Image Size last.
const Command kCommands[] = {
    {"Invert", ID_ADJUST_INVERT},
    {"Brightness", ID_ADJUST_BRIGHTNESS},
    {"Contrast", ID_ADJUST_CONTRAST},
    {"Rotate 180", ID_ROTATE_180},
    {"Rotate 90 CW", ID_ROTATE_90CW},
    {"Rotate 90 CCW", ID_ROTATE_90CCW},
    {"Arbitrary rotation", ID_ROTATE_ARBITRARY},
    {"Blur", ID_FILTER_BLUR},
    {"Noise", ID_FILTER_NOISE},
    {"Distort", ID_FILTER_DISTORT},
    {"HSV Color", ID_MODE_HSV},
    {"RGB Color", ID_MODE_RGB},
    {"YCrCb Color", ID_MODE_YCRCB},
    {"RGB Color", ID_MODE_RGB},
    {"Threshold", ID_ADJUST_THRESHOLD},
    {"Edge Detection", ID_FILTER_EDGE},
    {"Grayscale", ID_MODE_GRAYSCALE},
    {"Equalize", ID_ADJUST_EQUALIZE},
};

// Runs `command`; it either succeeds, or shows one "Errors" box that names it and says it needs
// more memory, and then everything is as it was. Returns whether it failed.
bool RunOrFailCleanly(CTarvioDlg& dlg, const Command& command) {
    SCOPED_TRACE(command.name);
    const Snapshot before = Take(dlg);
    Answerer answerer;
    Choose(dlg, command.id);
    EXPECT_LE(answerer.boxes.size(), 1u) << "one box at most";
    if (answerer.boxes.empty())
        return false;
    const QString& box = answerer.boxes.front();
    EXPECT_TRUE(box.startsWith("Errors\n" + QString(command.name))) << box.toStdString();
    EXPECT_TRUE(box.contains("needs more memory than can be had")) << box.toStdString();
    EXPECT_EQ(Take(dlg), before) << "nothing half applied";
    return true;
}

} // namespace

// A header within the image library's own ceiling but beyond what the memory of the child
// allows; and a format whose header the editor does not read, so that the library takes the
// memory, or fails to.
TEST(EditorLimits, HeadersBeyondTheMemoryThatCanBeHadAreTooLarge) {
    SKIP_UNDER_ASAN();
    if (!InLimitedChild())
        return;
    Pictures pictures;
    const std::string png = pictures.WriteBytes("big.png", PngHeader(20000, 20000));
    const std::string pfm =
        pictures.WriteBytes("big.pfm", "PF\n12000 12000\n-1.0\n" + std::string(4096, '\0'));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        Limit(dlg, 256 * kMiB);
        ASSERT_LT(GetImageLimits().max_pixels, 20000u * 20000u);
        ASSERT_LT(GetImageLimits().memory, 12000u * 12000u * 3u);
        for (const std::string& path : {png, pfm}) {
            SCOPED_TRACE(path);
            const Snapshot before = Take(dlg);
            const ModalCloser box = OneErrorsBox([&] { dlg.OpenFile(path); });
            const std::string text = box.text.toStdString();
            EXPECT_EQ(text.rfind("Could not open \"" + path + "\" as an image: ", 0), 0u) << text;
            EXPECT_NE(text.find("too large"), std::string::npos) << text;
            EXPECT_NE(text.find("needs more memory than can be had"), std::string::npos) << text;
            EXPECT_EQ(Take(dlg), before);
        }
    });
}

// The largest image that opens within the limit takes every command: each one succeeds or fails
// cleanly. With the memory then brought down below a copy of the image, every command that
// needs one fails cleanly, and the editor goes on working once memory is back.
TEST(EditorLimits, EveryCommandOnTheLargestImageSucceedsOrFailsCleanly) {
    SKIP_UNDER_ASAN();
    if (!InLimitedChild())
        return;
    Pictures pictures;
    const std::string path = pictures.Path("largest.png");
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        Limit(dlg, 384 * kMiB);
        const ImageLimits& limits = GetImageLimits();
        const int side = int(std::sqrt(double(limits.max_pixels)));
        // Even a one-channel copy of it is too large to come from memory freed earlier.
        ASSERT_GT(side, 6000) << "a limit that leaves room for a large image";
        {
            // Smooth, so that it compresses to a small file.
            cv::Mat largest;
            cv::resize(Varied(16, 16), largest, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
            ASSERT_TRUE(cv::imwrite(path, largest, {cv::IMWRITE_PNG_COMPRESSION, 1}));
        }
        ModalCloser refused;
        refused.Arm();
        dlg.OpenFile(path);
        platform::testkit::ClearModalActions();
        ASSERT_FALSE(refused.seen) << refused.text.toStdString();
        ASSERT_EQ(dlg.m_image.size(), cv::Size(side, side));
        Choose(dlg, ID_VIEW_HISTOGRAM);
        Choose(dlg, ID_VIEW_HISTORY);

        // With less memory left than a sixth of the image takes, less than any result of a
        // command but Image Size, every one fails.
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
        const rlimit tight{child_process::AddressSpaceInUse() + dlg.m_image.total() / 2,
                           limit.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
        for (const Command& command : kCommands) {
            if (command.id == ID_ADJUST_EQUALIZE)
                continue; // offered in gray mode only, which is not reached here
            if (command.id == ID_MODE_RGB)
                continue; // converts nothing in blue-green-red mode
            EXPECT_TRUE(RunOrFailCleanly(dlg, command)) << command.name << " cannot succeed";
        }
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);

        // At the limit, each succeeds or fails cleanly.
        for (const Command& command : kCommands)
            RunOrFailCleanly(dlg, command);
        ASSERT_EQ(dlg.m_image.size(), cv::Size(side, side));

        Answerer answerer;
        Choose(dlg, ID_IMAGE_SIZE);
        EXPECT_TRUE(answerer.boxes.empty());
        EXPECT_EQ(dlg.m_image.size(), cv::Size(2000, 2000)) << "the largest Image Size";
    });
}

// The screen's copy of a picture is the one allocation of showing it; when Qt cannot have it,
// that is an error of memory, and the window keeps what it showed.
TEST(EditorLimits, AScreenCopyThatCannotBeHadIsAnErrorOfMemory) {
    SKIP_UNDER_ASAN();
    if (!InLimitedChild())
        return;
    const cv::Mat picture(6000, 6000, CV_8UC3, cv::Scalar(1, 2, 3));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        Limit(dlg, 16 * kMiB);
        const QImage shown = Shown(kImageWindow);
        try {
            platform::imshow(kImageWindow, picture);
            ADD_FAILURE() << "shown without memory for it";
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsNoMem) << e.what();
        }
        EXPECT_EQ(Shown(kImageWindow), shown);
    });
}

class ImageHeaderSize : public ::testing::TestWithParam<const char*> {};

// The size the header gives is the size the image library decodes, for a file as the library
// writes it; and any part of that file cut short gives that size or nothing.
TEST_P(ImageHeaderSize, IsTheDecodedSizeAndCutShortNothingElse) {
    cv::Mat image = Varied(37, 23);
    const std::string format = GetParam();
    if (format == ".pbm" || format == ".pgm")
        cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
    std::vector<uchar> encoded;
    ASSERT_TRUE(cv::imencode(GetParam(), image, encoded));
    const std::string bytes(encoded.begin(), encoded.end());
    const cv::Mat decoded = cv::imdecode(encoded, cv::IMREAD_COLOR);
    ASSERT_EQ(decoded.size(), image.size());
    const std::optional<ImageDimensions> size = ReadImageDimensions(bytes);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 37u);
    EXPECT_EQ(size->height, 23u);
    for (std::size_t length = 0; length < std::min<std::size_t>(bytes.size(), 512); ++length) {
        const std::optional<ImageDimensions> cut = ReadImageDimensions(bytes.substr(0, length));
        if (cut) {
            EXPECT_EQ(cut->width, 37u) << length;
            EXPECT_EQ(cut->height, 23u) << length;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageHeaderSize,
                         ::testing::Values(".png", ".jpg", ".bmp", ".webp", ".tiff", ".pbm", ".pgm",
                                           ".ppm", ".ras", ".hdr", ".pfm"),
                         [](const auto& info) { return std::string(info.param + 1); });

// Radiance HDR and JPEG 2000 are decoded whole into 32-bit samples before they become 8-bit, so
// they are refused at fewer pixels than an 8-bit format.
TEST(EditorLimits, WideDecodingNeedsItsRoomToo) {
    const ImageLimits limits = LimitsFor(21 * 1000 * 1000);
    EXPECT_EQ(SizeRefusal({1000, 2000, 0}, limits), "");
    EXPECT_EQ(SizeRefusal({1000, 1000, 12}, limits), "");
    const std::string refusal = SizeRefusal({1000, 1001, 12}, limits);
    EXPECT_NE(refusal.find("needs more memory than can be had"), std::string::npos) << refusal;

    struct Case {
        const char* ext;
        int type;
        std::uint32_t bytes;
        bool code_stream; // the bare code stream inside the JP2 file
    };
    for (const Case c : {Case{".hdr", CV_32FC3, 12, false}, Case{".jp2", CV_8UC3, 12, false},
                         Case{".jp2", CV_8UC1, 4, false}, Case{".jp2", CV_8UC3, 12, true},
                         Case{".png", CV_8UC3, 0, false}}) {
        SCOPED_TRACE(std::string(c.ext) + (c.code_stream ? " code stream" : ""));
        std::vector<uchar> encoded;
        ASSERT_TRUE(
            cv::imencode(c.ext, cv::Mat(40, 50, c.type, cv::Scalar(0.5, 0.25, 1)), encoded));
        std::string file(encoded.begin(), encoded.end());
        if (c.code_stream) {
            file = file.substr(file.find("\xFF\x4F\xFF\x51"));
            ASSERT_FALSE(
                cv::imdecode(std::vector<uchar>(file.begin(), file.end()), cv::IMREAD_COLOR)
                    .empty());
        }
        const auto size = ReadImageDimensions(file);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, 50u);
        EXPECT_EQ(size->height, 40u);
        EXPECT_EQ(size->decoding_bytes_per_pixel, c.bytes);
        // Cut short anywhere, the header gives that size or none.
        for (std::size_t length = 0; length < std::min<std::size_t>(file.size(), 300); ++length) {
            if (const auto cut = ReadImageDimensions(file.substr(0, length))) {
                EXPECT_EQ(cut->width, 50u) << length;
            }
        }
    }
}

// The header is read as the decoder reads it, or a file could pass the limit by a detail the
// decoder overlooks: stray bytes before a JPEG marker, a Radiance size line with no end.
TEST(EditorLimits, HeadersAreReadAsTheDecoderReadsThem) {
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", Varied(50, 40), jpeg));
    std::string stray(jpeg.begin(), jpeg.end());
    const std::size_t app0_end = 4 + (std::size_t(uchar(stray[4])) << 8 | uchar(stray[5]));
    stray.insert(app0_end, std::string(9, '\0')); // between the first two segments
    ASSERT_FALSE(
        cv::imdecode(std::vector<uchar>(stray.begin(), stray.end()), cv::IMREAD_COLOR).empty());
    auto size = ReadImageDimensions(stray);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 50u);
    EXPECT_EQ(size->decoding_bytes_per_pixel, 0u);

    ASSERT_TRUE(cv::imencode(".jpg", Varied(50, 40), jpeg, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
    size = ReadImageDimensions(std::string(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->decoding_bytes_per_pixel, 6u) << "16-bit coefficients of three components";

    const std::string hdr =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 40 +X 50=" + std::string(200, 'x');
    size = ReadImageDimensions(hdr);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 50u);
    EXPECT_EQ(size->height, 40u);
}

namespace {

std::string Le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char(value >> (8 * i) & 0xFF);
    return bytes;
}

std::string Be32(std::uint32_t value) {
    std::string bytes;
    for (int i = 3; i >= 0; --i)
        bytes += char(value >> (8 * i) & 0xFF);
    return bytes;
}

std::string ExrDataWindow(std::uint32_t width, std::uint32_t height) {
    return std::string("dataWindow\0box2i\0", 17) + Le32(16) + Le32(0) + Le32(0) + Le32(width - 1) +
           Le32(height - 1);
}

std::string Box(const char* type, const std::string& body) {
    return Be32(std::uint32_t(8 + body.size())) + type + body;
}

} // namespace

// Where a decoder would read a header otherwise than it makes sense, the header gives nothing
// (and the file is refused unopened) or the size the decoder would use.
TEST(EditorLimits, HeadersTheDecodersWouldReadOtherwiseGiveTheirSizeOrNothing) {
    const std::string exr = std::string("\x76\x2F\x31\x01\x02\0\0\0", 8) + ExrDataWindow(8, 8) +
                            ExrDataWindow(50000, 40000);
    const std::string siz = std::string("\xFF\x4F\xFF\x51\x00\x29\x00\x00", 8) + Be32(5000) +
                            Be32(4000) + Be32(0) + Be32(0) + Be32(5000) + Be32(4000) + Be32(0) +
                            Be32(0) +
                            std::string("\x00\x03\x07\x01\x01\x07\x01\x01\x07\x01\x01", 11);
    const std::string ihdr = Be32(10) + Be32(10) + std::string("\x00\x03\x07\x07\x00\x00", 6);
    const std::string jp2 = std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) +
                            Box("ftyp", "jp2 \0\0\0\0jp2 ") + Box("jp2h", Box("ihdr", ihdr)) +
                            Box("jp2c", siz);
    const std::string sof("\xFF\xC0\x00\x11\x08\x01\xF4\x02\x58\x03\x01\x11\x00\x02\x11"
                          "\x01\x03\x11\x01",
                          19);
    const struct {
        const char* name;
        std::string bytes;
        std::uint32_t width, height; // 0: nothing
    } cases[] = {
        {"PfmWidthWithLetters", "PF\n10000wbm0 1000000", 0, 0},
        {"PfmTwoBlanksMakeAHeightOfZero", "PF\n4  4\n-1.0\n", 0, 0},
        {"PfmWithoutItsScale", "PF\n4 3\n", 0, 0},
        {"Pfm", "PF\n4 3\n-1.0\n", 4, 3},
        {"HdrSizeLineCutOffByTheEnd", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 99998 +X 9999@", 0,
         0},
        {"HdrLineOf127EndsTheHeaderWithItsNewline",
         "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + std::string(127, 'x') +
             "\n-Y 30 +X 40\n\n-Y 2 +X 2\n",
         40, 30},
        {"ExrTheLastDataWindowCounts", exr + std::string(1, '\0'), 50000, 40000},
        {"ExrHeaderWithoutItsEnd", exr, 0, 0},
        {"Jp2CodeStreamLargerThanItsBox", jp2, 5000, 4000},
        {"Jp2WithoutItsCodeStream", jp2.substr(0, jp2.size() - siz.size() - 8), 0, 0},
        {"JpegZeroAfterAFillByteIsNoMarker",
         std::string("\xFF\xD8\xFF\x00\x00\x10", 6) + sof +
             std::string("\xFF\xC0\x00\x11\x08\x00\x08\x00\x08\x03", 10),
         600, 500},
        {"PnmCommentEndedByACarriageReturn", "P6\n#c\r7000 9000\n255\n\n 4 4\n", 7000, 9000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ImageDimensions> size = ReadImageDimensions(c.bytes);
        if (c.width == 0) {
            EXPECT_FALSE(size.has_value()) << size->width << " by " << size->height;
            continue;
        }
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}
