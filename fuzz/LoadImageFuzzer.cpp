// libFuzzer harness for the editor's one way of reading an image file. Each input is written to a
// file and opened by path, as Open does. A failure with a reason is a normal outcome; a crash, a
// leak, a sanitizer report or a broken promise of LoadedImage is a fault.

#include "imaging/LosslessJpeg.h"
#include "imaging/MetadataWriter.h"
#include "imaging/ProfileFit.h"
#include "loader/ImageLoader.h"
#include "platform/DisplayColours.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path g_dir;
std::string g_path;

void RemoveScratch() {
    std::error_code error;
    std::filesystem::remove_all(g_dir, error);
}

void Fail(const char* what) {
    std::fprintf(stderr, "LoadImageFile broke its promise: %s\n", what);
    std::abort();
}

// Our code has few branches and OpenCV is not instrumented, so the harness itself tells the
// fuzzer apart the outcomes it sees: which signature the file starts with, which reason or which
// size of picture came back. libFuzzer reads this section as counters beside its own coverage.
constexpr int kSignatures = 20;
constexpr int kReasons = 16;
constexpr int kSizeClasses = 32;
struct Outcomes {
    std::uint8_t reason[kSignatures][kReasons];
    std::uint8_t size[kSignatures][kSizeClasses][kSizeClasses];
};
__attribute__((used, section("__libfuzzer_extra_counters"))) Outcomes g_outcomes;

int Signature(const std::uint8_t* data, std::size_t size) {
    auto starts = [&](const char* magic, std::size_t n) {
        return size >= n && std::memcmp(data, magic, n) == 0;
    };
    if (starts("BM", 2))
        return 1;
    if (starts("\xFF\xD8\xFF", 3))
        return 2;
    if (starts("\x89PNG", 4))
        return 3;
    if (starts("RIFF", 4))
        return 4;
    if (starts("II*", 3) || starts("MM\0*", 4))
        return 5;
    if (starts("Pf", 2) || starts("PF", 2))
        return 6;
    if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7')
        return 7;
    if (starts("\x59\xA6\x6A\x95", 4))
        return 8;
    if (starts("\x76\x2F\x31\x01", 4))
        return 9;
    if (starts("#?", 2))
        return 10;
    if (starts("\0\0\0\x0CjP", 6) || starts("\xFF\x4F\xFF\x51", 4))
        return 11;
    if (size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0)
        return 12;
    if (starts("GIF8", 4))
        return 13;
    if (starts("\0\0\1\0", 4))
        return 14;
    if (size >= 8 && std::memcmp(data + 4, "ftyp", 4) == 0)
        return 15;
    if (starts("\xFF\x0A", 2) || starts("\0\0\0\x0CJXL ", 8))
        return 16;
    if (starts("\x1f\x8b", 2))
        return 17;
    if (starts("<svg", 4) || starts("<?xml", 5))
        return 18;
    // What passes for a TGA header, as the file's name says it is one.
    if (size >= 18 && data[1] <= 1 && (data[2] & ~8) <= 3)
        return 19;
    return 0;
}

int SizeClass(int n) {
    int bits = 0;
    for (; n > 0 && bits < kSizeClasses - 1; n >>= 1)
        ++bits;
    return bits;
}

bool HasMetadata(const ImageMetadata& m) {
    return !m.exif.empty() || !m.xmp.empty() || !m.iptc.empty() || !m.icc.empty();
}

// What the editor does with a picture's metadata: its profile converts what is shown, and all of
// it is written into the next save.
void UseMetadata(const LoadedImage& loaded) {
    if (!HasMetadata(loaded.metadata))
        return;
    const cv::Mat corner = loaded.image(
        cv::Rect(0, 0, std::min(loaded.image.cols, 8), std::min(loaded.image.rows, 8)));
    cv::Mat shown = corner.clone();
    platform::DisplayColours(loaded.metadata.icc).Apply(shown);
    static const std::vector<uchar> kJpeg = [] {
        std::vector<uchar> bytes;
        cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar(10, 20, 30)), bytes);
        return bytes;
    }();
    std::vector<uchar> file = kJpeg;
    EmbedMetadata(file, ".jpg", loaded.metadata, cv::Size(8, 8), false);
    // PNG's profile is written by our own code, after the check that it fits.
    static const std::vector<uchar> kPng = [] {
        std::vector<uchar> bytes;
        cv::imencode(".png", cv::Mat(8, 8, CV_8UC1, cv::Scalar(10)), bytes);
        return bytes;
    }();
    file = kPng;
    EmbedMetadata(file, ".png", loaded.metadata, cv::Size(8, 8), true);
    // And once more without the location, which takes every kind apart and puts it together.
    file = kJpeg;
    EmbedMetadata(file, ".jpg", WithoutLocation(loaded.metadata), cv::Size(8, 8), false);
}

// What Save does with a JPEG kept as it was coded: its blocks turned and written again, with
// its metadata.
void UseCodedJpeg(const LoadedImage& loaded) {
    if (!loaded.jpeg)
        return;
    const std::optional<LosslessJpeg> jpeg = LosslessJpeg::Of(loaded.jpeg, loaded.upright_from);
    // The editor offers it only for a picture of the size it decoded.
    if (!jpeg || jpeg->Size() != loaded.image.size())
        return;
    for (const LosslessJpeg& turned : {*jpeg, jpeg->Turned(JpegTurn::Clockwise())}) {
        if (!turned.Exact())
            continue;
        SaveExtras extras;
        extras.metadata = &loaded.metadata;
        try {
            turned.Encode(extras);
        } catch (const std::exception&) {
            // A damaged file is refused with a reason, as a save would give it.
        }
    }
}

// An input that looks like an ICC profile is also taken as one: shown through, and checked
// before a save, as a picture's profile would be.
void UseAsProfile(const std::uint8_t* data, std::size_t size) {
    if (size < 40 || std::memcmp(data + 36, "acsp", 4) != 0)
        return;
    const std::string icc(reinterpret_cast<const char*>(data), size);
    cv::Mat shown(2, 4, CV_8UC3, cv::Scalar(10, 128, 250));
    platform::DisplayColours(icc).Apply(shown);
    UseOfProfile(icc, false);
    UseOfProfile(icc, true);
}

void Observe(int signature, const LoadedImage& loaded) {
    if (loaded.ok())
        g_outcomes.size[signature][SizeClass(loaded.image.rows)][SizeClass(loaded.image.cols)] = 1;
    else
        g_outcomes.reason[signature][std::hash<std::string>{}(loaded.reason) % kReasons] = 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // Qt's readers of drawings lay out text through the font database, which needs an
    // application object; it is ended at exit, before the leak check, with the font caches.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tarvio_load_fuzzer";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = nullptr;
    application = new QGuiApplication(argc, argv);
    std::atexit([] { delete application; });
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvio-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    g_dir = pattern;
    // OpenCV reads the contents alone; Qt's readers take the extension as a hint first, and TGA
    // is found by no other.
    g_path = (g_dir / "input.tga").string();
    std::atexit(RemoveScratch);
    // libFuzzer stops the process at 2 GB of memory in use, or at one allocation of that size,
    // far below what this machine has: the loader must keep to that, so a picture that does not
    // fit is refused as on a machine of 1 GB, which leaves room for the sanitizers' own, and a
    // report of too much memory means a limit that does not hold.
    SetImageLimits(LimitsFor(std::uint64_t(1) << 30));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(g_path.c_str(), "wb");
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        Fail("the scratch file could not be written");

    UseAsProfile(data, size);
    const LoadedImage loaded = LoadImageFile(g_path);
    if (loaded.ok()) {
        if (!loaded.reason.empty())
            Fail("an image came with a reason");
        if (loaded.image.type() != CV_8UC3 || loaded.image.rows <= 0 || loaded.image.cols <= 0)
            Fail("the image is not 8-bit blue-green-red");
        UseMetadata(loaded);
        UseCodedJpeg(loaded);
    } else if (loaded.reason.empty()) {
        Fail("no image and no reason");
    } else if (HasMetadata(loaded.metadata)) {
        Fail("metadata without an image");
    }
    Observe(Signature(data, size), loaded);
    return 0;
}
