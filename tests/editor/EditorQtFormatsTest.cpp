// Pictures that only Qt's readers decode open like any other: the editor sees 8-bit
// blue-green-red whatever the file was.

#include "EditorFixture.h"
#include "loader/ImageLoader.h"
#include "loader/QtImageFallback.h"
#include "tests/support/QtOnlyFormats.h"

#include <QColor>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>

using namespace editor_test;
using namespace qt_formats;

namespace {

const std::vector<cv::Vec3b> kTable = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};

// The picture a GIF frame of `indices` into kTable shows, as blue-green-red.
cv::Mat FromTable(int width, int height, const std::vector<std::uint8_t>& indices) {
    cv::Mat image(height, width, CV_8UC3);
    for (int i = 0; i < width * height; ++i) {
        const cv::Vec3b rgb = kTable[indices[std::size_t(i)]];
        image.at<cv::Vec3b>(i / width, i % width) = cv::Vec3b(rgb[2], rgb[1], rgb[0]);
    }
    return image;
}

QImage Filled(int side, QRgb colour) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

struct QtOnlyCase {
    const char* name;
    const char* file;
    std::function<std::string()> bytes;
    cv::Mat expected;
    friend std::ostream& operator<<(std::ostream& os, const QtOnlyCase& c) { return os << c.name; }
};

std::vector<QtOnlyCase> QtOnlyCases() {
    const std::vector<std::uint8_t> first = {0, 1, 2, 3, 0, 1, 2, 3, 3, 2, 1, 0};
    const std::vector<std::uint8_t> second(12, 3);
    const std::vector<std::uint8_t> holes = {1, 0, 1, 2, 0, 0, 3, 1, 1, 0, 2, 2};
    cv::Mat tga(5, 7, CV_8UC3);
    cv::randu(tga, 0, 256);
    return {
        {"GifOfTwoFramesOpensTheFirst", "frames.gif",
         [=] {
             return Gif(4, 3, kTable, {GifFrame{4, 3, first}, GifFrame{4, 3, second}});
         },
         FromTable(4, 3, first)},
        // The transparent index keeps its table colour: alpha is dropped, not composited.
        {"TransparentGifKeepsTheColourSamples", "clear.gif",
         [=] {
             return Gif(4, 3, kTable, {GifFrame{4, 3, holes, 0}});
         },
         FromTable(4, 3, holes)},
        // Whatever the order of its entries.
        {"IconOfSeveralSizesOpensItsLargest", "sizes.ico",
         [] {
             return Ico({Filled(16, qRgba(200, 100, 50, 255)), Filled(48, qRgba(9, 8, 7, 255)),
                         Filled(32, qRgba(1, 2, 3, 128))});
         },
         cv::Mat(48, 48, CV_8UC3, cv::Scalar(7, 8, 9))},
        {"IconWithHalfTransparentPixels", "half.ico",
         [] { return Ico({Filled(24, qRgba(90, 60, 30, 128))}); },
         cv::Mat(24, 24, CV_8UC3, cv::Scalar(30, 60, 90))},
        {"Tga", "picture.tga", [=] { return Tga(tga); }, tga},
        // A wrong extension must not hide what the contents are.
        {"IconNamedAsTga", "icon.tga", [] { return Ico({Filled(8, qRgb(7, 8, 9))}); },
         cv::Mat(8, 8, CV_8UC3, cv::Scalar(9, 8, 7))},
        {"GifNamedAsPng", "frames.png",
         [=] {
             return Gif(4, 3, kTable, {GifFrame{4, 3, first}});
         },
         FromTable(4, 3, first)},
    };
}

class EditorOpensQtOnlyFormats : public ::testing::TestWithParam<QtOnlyCase> {};

TEST_P(EditorOpensQtOnlyFormats, AsEightBitBlueGreenRed) {
    const QtOnlyCase& c = GetParam();
    Pictures pictures;
    const std::string path = pictures.WriteBytes(c.file, c.bytes());
    const LoadedImage loaded = LoadImageFile(path);
    ASSERT_TRUE(loaded.ok()) << loaded.reason;
    ASSERT_EQ(loaded.image.type(), CV_8UC3);
    ASSERT_EQ(loaded.image.size(), c.expected.size());
    EXPECT_EQ(cv::norm(loaded.image, c.expected, cv::NORM_INF), 0);

    // Through Open, the editor cannot tell where the picture came from.
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        EXPECT_TRUE(dlg.m_loaded);
        EXPECT_TRUE(dlg.m_mode_bgr);
        EXPECT_EQ(cv::norm(dlg.m_image, c.expected, cv::NORM_INF), 0);
        EXPECT_EQ(dlg.m_file_name, c.file);
    });
}

INSTANTIATE_TEST_SUITE_P(Files, EditorOpensQtOnlyFormats, ::testing::ValuesIn(QtOnlyCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    const char* file;
    std::string bytes;
    const char* reason;
};

// What neither reader can take gets one Errors box naming the file and why, and changes nothing.
TEST(EditorOpensQtOnlyFormats, RefusesWhatNoReaderCanTake) {
    const RefusedCase cases[] = {
        {"HeaderClaimsAHugeGif", "huge.gif",
         Gif(65535, 65535, kTable, {GifFrame{65535, 65535, {0}}}), "too large"},
        {"DamagedGif", "damaged.gif", "GIF89a\x04", "damaged or incomplete"},
        {"NoReaderKnowsIt", "notes.txt", "just some words", "no image reader recognises"},
        // The extension is a guess that the contents must bear out.
        {"TextNamedAsTga", "notes.tga", "just some words", "no image reader recognises"},
        // A TGA header that its own reader refuses is not handed to Qt's, which would read for
        // minutes past the end of the file.
        {"TgaHeaderItsReaderRefuses", "odd.tga",
         std::string("\x00\x01\x02\x00\x00\xf6\xff\xff\xff\x00\xff\x4f\xff\x51\x05\x00"
                     "\x18\x20\x00\x00\x00\x00\x00\x54\x52\x55\x45\x56\x49\x53\x49\x4f\x4e"
                     "\x2d\x58\x46\x49\x4c\x45\x2e\x00",
                     41),
         "damaged or incomplete"},
    };
    Pictures pictures;
    const std::string good = pictures.Write("good.png", Varied(20, 10));
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = pictures.WriteBytes(c.file, c.bytes);
        const LoadedImage loaded = LoadImageFile(path);
        EXPECT_FALSE(loaded.ok());
        EXPECT_NE(loaded.reason.find(c.reason), std::string::npos) << loaded.reason;
        if (std::string_view(c.reason).find("too large") == std::string_view::npos) {
            EXPECT_EQ(loaded.reason.find("too large"), std::string::npos) << loaded.reason;
        }
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            OpenFile(dlg, good);
            const Snapshot before = Take(dlg);
            AnswerFileDialog(path);
            const ModalCloser box = OneErrorsBox([&] { Choose(dlg, ID_FILE_OPEN); });
            EXPECT_TRUE(box.text.contains(QString::fromStdString(path))) << box.text.toStdString();
            EXPECT_TRUE(box.text.contains(c.reason)) << box.text.toStdString();
            EXPECT_EQ(Take(dlg), before);
        });
    }
}

// Qt's readers are held to the memory that can be had, as OpenCV's are: by the header's size
// where the reader tells it, else by Qt's own allocation limit.
TEST(EditorOpensQtOnlyFormats, QtReadersKeepToTheMemoryLimit) {
    const ImageLimits limits = LimitsFor(9 * 1000 * 1000); // a million pixels
    const std::vector<std::uint8_t> one = {1};
    const std::string fits = Gif(1000, 1000, kTable, {GifFrame{1, 1, one}});
    const std::string beyond = Gif(1001, 1000, kTable, {GifFrame{1, 1, one}});
    EXPECT_TRUE(ReadWithQt(fits, "fits.gif", limits).ok());
    const LoadedImage refused = ReadWithQt(beyond, "beyond.gif", limits);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.reason.find("too large"), std::string::npos) << refused.reason;
    EXPECT_NE(refused.reason.find("more memory than can be had"), std::string::npos)
        << refused.reason;
    // An Apple icon tells no size before it is read; Qt's allocation limit stops it instead.
    const std::string icon = Written("icns", Filled(1024, qRgb(1, 2, 3)));
    EXPECT_TRUE(ReadWithQt(icon, "big.icns", LimitsFor(9 * 2000 * 1000)).ok());
    const LoadedImage big = ReadWithQt(icon, "big.icns", LimitsFor(9 * 100 * 1000));
    EXPECT_FALSE(big.ok());
    EXPECT_NE(big.reason.find("too large"), std::string::npos) << big.reason;
}

// Saving writes only what OpenCV encodes: a GIF opened and saved as .gif is refused and the
// file stays as it was.
TEST(EditorOpensQtOnlyFormats, SavingAsGifIsRefusedAndTheFileKept) {
    Pictures pictures;
    const std::string path =
        pictures.WriteBytes("frames.gif", Gif(2, 2, kTable, {GifFrame{2, 2, {0, 1, 2, 3}}}));
    const std::string old_contents = ReadAll(path);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        ASSERT_TRUE(dlg.m_loaded);
        Choose(dlg, ID_ADJUST_INVERT);
        AnswerFileDialog(path);
        OnNextModal([](QWidget* w) { // replace it?
            EXPECT_TRUE(platform::testkit::ClickButton(w, "Yes"));
        });
        OnNextModal([](QWidget* w) { // Save Option
            EXPECT_TRUE(platform::testkit::ClickButton(w, "OK"));
        });
        const ModalCloser box = OneErrorsBox([&] { Choose(dlg, ID_FILE_SAVE); });
        EXPECT_TRUE(box.text.contains("unchanged")) << box.text.toStdString();
    });
    EXPECT_EQ(ReadAll(path), old_contents);
    EXPECT_EQ(std::distance(
                  std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                  std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left";
}

} // namespace

// Pictures that Qt decoded come back as blue-green-red whatever their format, with the colour
// samples Qt reports and alpha dropped, not composited.
TEST(QtPictureConversion, BringsEveryQtFormatBackAsBlueGreenRed) {
    QImage argb(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            argb.setPixel(x, y, qRgba(40 * x + 7, 60 * y + 3, 200 - 30 * x, 60 * x + 10 * y));
    argb.setPixel(0, 0, qRgba(10, 200, 90, 0)); // fully transparent, colour kept
    QImage indexed(4, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 0, 0), qRgba(1, 2, 3, 0), qRgb(9, 99, 199)});
    for (int y = 0; y < indexed.height(); ++y)
        for (int x = 0; x < indexed.width(); ++x)
            indexed.setPixel(x, y, uint((x + y) % 3));
    QImage gray16(3, 2, QImage::Format_Grayscale16);
    for (int y = 0; y < gray16.height(); ++y)
        for (int x = 0; x < gray16.width(); ++x)
            gray16.setPixelColor(x, y,
                                 QColor::fromRgba64(QRgba64::fromRgba64(
                                     quint16(9000 * x + 20000 * y), quint16(9000 * x + 20000 * y),
                                     quint16(9000 * x + 20000 * y), 65535)));
    const std::vector<std::pair<const char*, QImage>> images = {
        {"ARGB32", argb},
        {"Premultiplied", argb.convertToFormat(QImage::Format_ARGB32_Premultiplied)},
        {"RGB32", argb.convertToFormat(QImage::Format_RGB32)},
        {"RGB888", argb.convertToFormat(QImage::Format_RGB888)},
        {"BGR888", argb.convertToFormat(QImage::Format_BGR888)},
        {"Indexed8", indexed},
        {"Mono", argb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)},
        {"Grayscale8", argb.convertToFormat(QImage::Format_Grayscale8)},
        {"Grayscale16", gray16},
    };
    for (const auto& [name, image] : images) {
        SCOPED_TRACE(name);
        const cv::Mat picture = QImageToMat(image);
        ASSERT_EQ(picture.type(), CV_8UC3);
        ASSERT_EQ(picture.cols, image.width());
        ASSERT_EQ(picture.rows, image.height());
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
                EXPECT_EQ(p, cv::Vec3b(uchar(c.blue()), uchar(c.green()), uchar(c.red())))
                    << "at " << x << "," << y;
            }
    }
    EXPECT_EQ(QImageToMat(argb).at<cv::Vec3b>(0, 0), cv::Vec3b(90, 200, 10));
    EXPECT_EQ(QImageToMat(indexed).at<cv::Vec3b>(0, 1), cv::Vec3b(3, 2, 1));
}

TEST(QtPictureConversion, RoundTripsAndCopies) {
    cv::Mat picture(6, 11, CV_8UC3);
    cv::randu(picture, 0, 256);
    const QImage image = platform::ToQImage(picture);
    const cv::Mat back = QImageToMat(image);
    EXPECT_NE(back.data, image.constBits());
    EXPECT_EQ(cv::norm(back, picture, cv::NORM_INF), 0);
    EXPECT_TRUE(QImageToMat(QImage()).empty());
}
