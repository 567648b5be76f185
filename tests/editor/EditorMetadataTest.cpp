#include "tests/editor/MetadataFixture.h"

#include "imaging/ImageWriter.h"
#include "imaging/MetadataWriter.h"
#include "imaging/SizeFit.h"
#include "loader/ImageLoader.h"
#include "metadata/Exiv2Setup.h"
#include "platform/Progress.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

using namespace editor_test;

namespace {

std::string ReadFile(const std::string& path) {
    return ReadAll(path);
}

void AnswerOptions(const char* button, int quality) {
    OnNextModal([button, quality](QWidget* w) {
        ASSERT_EQ(w->windowTitle(), "Save Option");
        w->findChild<QSlider*>()->setSliderPosition(quality);
        EXPECT_TRUE(platform::testkit::ClickButton(w, button));
    });
}

std::size_t Listing(const std::string& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

} // namespace

struct FormatCase {
    const char* extension;
    bool iptc; // the format has room for IPTC records
    friend std::ostream& operator<<(std::ostream& os, const FormatCase& c) {
        return os << (c.extension + 1);
    }
};

class MetadataThrough : public ::testing::TestWithParam<FormatCase> {};

// A photo turned by its orientation tag opens upright; saved, every field is there, the
// orientation is 1, the sizes are the saved picture's, the thumbnail is gone and the profile is
// the same, byte for byte.
TEST_P(MetadataThrough, EveryFieldIsKeptAndMadeTrueOfTheSavedPicture) {
    const FormatCase& c = GetParam();
    Pictures pictures;
    const std::string source = TaggedPhoto(pictures, "photo.jpg", Varied(48, 32), 6);
    const LoadedImage loaded = LoadImageFile(source);
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded.image.size(), cv::Size(32, 48)) << "opened upright";
    EXPECT_FALSE(loaded.metadata.exif.empty());
    EXPECT_FALSE(loaded.metadata.xmp.empty());
    EXPECT_FALSE(loaded.metadata.iptc.empty());
    EXPECT_TRUE(loaded.metadata.icc == ReadFile(kAdobeRgb)) << "the profile differs";

    // A turn after opening: the saved size is that of the turned picture.
    cv::Mat turned;
    cv::rotate(loaded.image, turned, cv::ROTATE_90_CLOCKWISE);
    const std::string target = pictures.Path(std::string("saved") + c.extension);
    ImgProcessor processor;
    ImgProcessor::SaveExtras extras;
    extras.metadata = &loaded.metadata;
    ASSERT_TRUE(processor.SaveImage(turned, target, 90, extras));
    EXPECT_EQ(extras.left_out, c.iptc ? "" : "IPTC");

    const QJsonObject tags = Tags(target);
    for (const Field& f : PhotoFields()) {
        if (!c.iptc && std::string(f.tag).starts_with("IPTC"))
            EXPECT_FALSE(tags.contains(f.tag)) << f.tag;
        else
            EXPECT_EQ(Value(tags, f.tag), f.value) << f.tag;
    }
    EXPECT_EQ(Value(tags, "EXIF:Orientation"), "1");
    EXPECT_EQ(Value(tags, "EXIF:ExifImageWidth"), "48");
    EXPECT_EQ(Value(tags, "EXIF:ExifImageHeight"), "32");
    EXPECT_FALSE(tags.contains("EXIF:ThumbnailImage"));
    EXPECT_FALSE(tags.contains("EXIF:ThumbnailOffset"));
    // exiftool cannot take the profile out of a JPEG XL code stream; our reader can.
    const std::string icc = std::string(c.extension) == ".jxl" ? LoadImageFile(target).metadata.icc
                                                               : IccOf(target).toStdString();
    EXPECT_TRUE(icc == ReadFile(kAdobeRgb)) << "the profile differs";
    // And the pixels are still a picture of that size.
    EXPECT_EQ(LoadImageFile(target).image.size(), cv::Size(48, 32));
}

// Without the location, exiftool finds no place in the saved file, however the photo named it,
// and every other field is still there.
TEST_P(MetadataThrough, LeavingOutTheLocationNamesNoPlaceAndKeepsTheRest) {
    const FormatCase& c = GetParam();
    Pictures pictures;
    const std::string source = PlacedPhoto(pictures, "photo.jpg", Varied(24, 16));
    const QStringList placed = PlaceTags(Tags(source));
    for (const char* tag :
         {"EXIF:GPSLatitude", "EXIF:GPSAltitude", "XMP:GPSLatitude", "XMP:City", "XMP:State",
          "XMP:Country", "XMP:Location", "XMP:CountryCode", "XMP:LocationShownCity", "IPTC:City",
          "IPTC:Sub-location", "IPTC:Province-State", "IPTC:Country-PrimaryLocationName",
          "IPTC:Country-PrimaryLocationCode"})
        ASSERT_TRUE(placed.contains(tag)) << "the photo does not name its place by " << tag;
    const LoadedImage loaded = LoadImageFile(source);
    ASSERT_TRUE(loaded.ok());

    const ImageMetadata placeless = WithoutLocation(loaded.metadata);
    const std::string target = pictures.Path(std::string("placeless") + c.extension);
    ImgProcessor processor;
    ImgProcessor::SaveExtras extras;
    extras.metadata = &placeless;
    ASSERT_TRUE(processor.SaveImage(loaded.image, target, 90, extras));
    EXPECT_EQ(extras.left_out, c.iptc ? "" : "IPTC");
    const QJsonObject tags = Tags(target);
    EXPECT_EQ(PlaceTags(tags).join(", ").toStdString(), "");
    for (const Field& f : PhotoFields()) {
        if (NamesAPlace(f.tag) || (!c.iptc && std::string(f.tag).starts_with("IPTC")))
            continue;
        EXPECT_EQ(Value(tags, f.tag), f.value) << f.tag;
    }
    EXPECT_EQ(Value(tags, "EXIF:Orientation"), "1");
}

INSTANTIATE_TEST_SUITE_P(Formats, MetadataThrough,
                         ::testing::Values(FormatCase{".jpg", true}, FormatCase{".png", true},
                                           FormatCase{".webp", false}, FormatCase{".tif", true},
                                           FormatCase{".heic", false}, FormatCase{".avif", false},
                                           FormatCase{".jxl", false}),
                         ::testing::PrintToStringParamName());

// Nothing of the photo goes into a file saved without metadata, nor into a format that has no
// room for it; a gray picture gets no colour profile but keeps the rest.
TEST(Metadata, NoneWhenNotAskedForOrNoRoomAndNoProfileOnGray) {
    Pictures pictures;
    const LoadedImage loaded = LoadImageFile(TaggedPhoto(pictures, "photo.jpg", Varied(40, 30)));
    ASSERT_TRUE(loaded.ok());
    ImgProcessor processor;

    ImgProcessor::SaveExtras none;
    const std::string plain = pictures.Path("plain.jpg");
    ASSERT_TRUE(processor.SaveImage(loaded.image, plain, 90, none));
    QJsonObject tags = Tags(plain);
    for (const char* tag :
         {"EXIF:Make", "XMP:Title", "IPTC:Keywords", "ICC_Profile:ProfileDescription"})
        EXPECT_FALSE(tags.contains(tag)) << tag;

    ImgProcessor::SaveExtras with;
    with.metadata = &loaded.metadata;
    const std::string bmp = pictures.Path("plain.bmp");
    ASSERT_TRUE(processor.SaveImage(loaded.image, bmp, 90, with));
    EXPECT_EQ(with.left_out, "");
    EXPECT_EQ(ReadFile(bmp), ReadFile(plain.substr(0, plain.size() - 3) + "bmp"));
    cv::Mat bmp_only;
    std::vector<uchar> expected;
    cv::imencode(".bmp", loaded.image, expected);
    EXPECT_EQ(ReadFile(bmp), std::string(expected.begin(), expected.end()));

    cv::Mat gray;
    cv::cvtColor(loaded.image, gray, cv::COLOR_BGR2GRAY);
    for (const char* extension : {".jpg", ".png", ".tif"}) {
        SCOPED_TRACE(extension);
        const std::string target = pictures.Path(std::string("gray") + extension);
        ASSERT_TRUE(processor.SaveImage(gray, target, 90, with));
        tags = Tags(target);
        EXPECT_EQ(Value(tags, "EXIF:Make"), "Tarvio Test Camera");
        EXPECT_FALSE(tags.contains("ICC_Profile:ProfileDescription"));
        EXPECT_TRUE(IccOf(target).isEmpty());
    }
}

namespace {

// Answers the save options dialog from the keyboard: the keep box (and the location's) set as
// asked, then Tab from the slider to OK and Return.
void AnswerOptionsByKeys(bool keep, bool leave_location = false) {
    OnNextModal([keep, leave_location](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Save Option");
        auto* box = w->findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        box->setChecked(keep);
        for (auto* other : w->findChildren<QCheckBox*>())
            if (other->text() == "Leave out the location")
                other->setChecked(leave_location);
        w->findChild<QSlider*>()->setFocus();
        platform::testkit::PressKey(w, Qt::Key_Tab);
        platform::testkit::PressKey(w, Qt::Key_Return);
    });
}

// Waits, as a user would, until a label of `w` starts with `prefix`.
bool WaitForLabel(QWidget* w, const char* prefix) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        for (auto* label : w->findChildren<QLabel*>())
            if (label->text().startsWith(prefix))
                return true;
        QTest::qWait(10);
    }
    return false;
}

} // namespace

// Open a tagged photo that its tag turns, edit it, save it through both dialogs: exiftool finds the
// fields, an upright orientation and the new size; with the box unchecked it finds none of them.
TEST(EditorMetadata, OpenTurnAndSaveKeepsWhatThePhotoCarried) {
    Pictures pictures;
    const std::string source = TaggedPhoto(pictures, "photo.jpg", Varied(64, 40), 6);
    QSettings().remove("SaveOption/KeepMetadata");
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, source);
        ASSERT_EQ(dlg.m_image.size(), cv::Size(40, 64)) << "opened upright";
        Choose(dlg, ID_ADJUST_INVERT);
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(keep ? "kept" : "not kept");
            const std::string target = pictures.Path(keep ? "kept.jpg" : "bare.jpg");
            AnswerFileDialog(target);
            AnswerOptionsByKeys(keep);
            Choose(dlg, ID_FILE_SAVE);
            EXPECT_EQ(platform::testkit::PendingModalActions(), 0);
            ASSERT_TRUE(std::filesystem::exists(target));
            const QJsonObject tags = Tags(target);
            if (keep) {
                for (const Field& f : PhotoFields())
                    EXPECT_EQ(Value(tags, f.tag), f.value) << f.tag;
                EXPECT_EQ(Value(tags, "EXIF:Orientation"), "1");
                EXPECT_EQ(Value(tags, "EXIF:ExifImageWidth"), "40");
                EXPECT_EQ(Value(tags, "EXIF:ExifImageHeight"), "64");
                EXPECT_TRUE(IccOf(target).toStdString() == ReadFile(kAdobeRgb));
            } else {
                for (const Field& f : PhotoFields())
                    EXPECT_FALSE(tags.contains(f.tag)) << f.tag;
                EXPECT_TRUE(IccOf(target).isEmpty());
            }
        }
        // WebP has no room for IPTC: the file is written, and a note, not an error, says what
        // was left out.
        const std::string webp = pictures.Path("shared.webp");
        AnswerFileDialog(webp);
        AnswerOptionsByKeys(true);
        ModalCloser box, extra;
        box.Arm();
        extra.Arm();
        Choose(dlg, ID_FILE_SAVE);
        platform::testkit::ClearModalActions();
        EXPECT_TRUE(box.seen);
        EXPECT_FALSE(extra.seen) << "one box only";
        EXPECT_EQ(box.caption, "Tarvio");
        EXPECT_TRUE(box.text.contains("saved") && box.text.contains("IPTC"))
            << box.text.toStdString();
        EXPECT_EQ(Value(Tags(webp), "XMP:Title"), "Harbour at dawn");
        EXPECT_FALSE(dlg.IsModified());
    });
}

// A copy made smaller to fit a limit is saved too: what it could not hold is told as for any
// save, and the picture stays as it was.
TEST(EditorMetadata, ASmallerCopyTellsWhatItWentWithout) {
    Pictures pictures;
    cv::Mat noise(120, 160, CV_8UC3);
    cv::RNG(7).fill(noise, cv::RNG::UNIFORM, 0, 256);
    const std::string source = TaggedPhoto(pictures, "photo.jpg", noise);
    const std::string target = pictures.Path("small.webp");
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, source);
        // Just under the file at full size and the lowest quality: only a smaller copy fits.
        SaveExtras extras;
        extras.metadata = &dlg.m_metadata;
        const std::size_t lowest =
            EncodeImageFileAtQuality(dlg.m_image, target, kLowestFitQuality, extras).size();
        const int kb = int((lowest - 1) / 1000);
        const FittedFile expected =
            FitFileSize(dlg.m_image, target, std::uint64_t(kb) * 1000, &dlg.m_metadata);
        ASSERT_TRUE(expected.fits && expected.percent < 100) << kb;
        AnswerFileDialog(target);
        OnNextModal([kb](QWidget* w) {
            for (QCheckBox* box : w->findChildren<QCheckBox*>())
                if (box->text() == "&At most")
                    box->click();
            w->findChild<QSpinBox*>()->setValue(kb);
            EXPECT_TRUE(WaitForLabel(w, "Saved at "));
            platform::testkit::PressKey(w, Qt::Key_Return);
        });
        ModalCloser box;
        box.Arm();
        Choose(dlg, ID_FILE_SAVE);
        platform::testkit::ClearModalActions();
        EXPECT_EQ(ReadFile(target), std::string(expected.bytes.begin(), expected.bytes.end()));
        EXPECT_TRUE(box.seen);
        EXPECT_TRUE(box.text.contains("saved") && box.text.contains("IPTC"))
            << box.text.toStdString();
        EXPECT_EQ(dlg.m_path, source);
    });
}

// Clicks Cancel in the progress dialog titled `caption` once it shows, as a user would who sees
// it come up; `shown` tells whether it did.
struct CancelWhenShown {
    QTimer look;
    bool shown = false;
    explicit CancelWhenShown(const char* caption) {
        QObject::connect(&look, &QTimer::timeout, [this, caption] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<QProgressDialog*>(w);
                if (!shown && progress && progress->isVisible()) {
                    shown = true;
                    EXPECT_EQ(w->windowTitle(), caption);
                    EXPECT_TRUE(platform::testkit::ClickButton(w, "Cancel"));
                }
            }
        });
        look.start(5);
    }
};

// Cancel while a long open or save runs: nothing is opened or written, the file already there
// keeps every byte, no box shows and the editor is as it was.
TEST(EditorMetadata, CancelDuringALongOpenOrSaveChangesNothing) {
    Pictures pictures;
    cv::Mat large(3000, 4000, CV_8UC3);
    cv::randu(large, 0, 256);
    const std::string source = pictures.Write("large.png", large);
    const std::string target = pictures.Write("old.png", Varied(30, 20));
    const std::string old_bytes = ReadAll(target);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, target);
        Choose(dlg, ID_ADJUST_INVERT);
        const Snapshot before = Take(dlg);
        platform::testkit::SetProgressDelay(0);
        {
            SCOPED_TRACE("open");
            CancelWhenShown cancel("Open");
            OpenFile(dlg, source);
            EXPECT_TRUE(cancel.shown);
            EXPECT_EQ(platform::testkit::PendingModalActions(), 0) << "a box showed";
            EXPECT_TRUE(Take(dlg) == before);
            EXPECT_EQ(dlg.m_path, target);
        }
        {
            SCOPED_TRACE("save");
            OpenFile(dlg, source);
            Choose(dlg, ID_ADJUST_INVERT);
            const Snapshot opened = Take(dlg);
            AnswerFileDialog(target);
            // Replace the file that is there.
            OnNextModal([](QWidget* w) { EXPECT_TRUE(platform::testkit::ClickButton(w, "Yes")); });
            AnswerOptions("OK", 100);
            CancelWhenShown cancel("Save");
            Choose(dlg, ID_FILE_SAVE);
            EXPECT_TRUE(cancel.shown);
            EXPECT_EQ(platform::testkit::PendingModalActions(), 0) << "a box showed";
            EXPECT_TRUE(ReadAll(target) == old_bytes) << "the old file changed";
            EXPECT_EQ(Listing(pictures.Path("")), 2u) << "a file was left behind";
            EXPECT_TRUE(Take(dlg) == opened);
            EXPECT_TRUE(dlg.IsModified());
        }
        platform::testkit::ClearModalActions();
        platform::testkit::SetProgressDelay(500);
    });
}

// A red picture whose profile swaps red and green shows green, in the image window and in the
// preview, while its pixels, and the file saved from them, stay red.
TEST(EditorMetadata, APictureIsShownInTheColoursItsProfileMeans) {
    Pictures pictures;
    const cv::Mat red(60, 80, CV_8UC3, cv::Scalar(0, 0, 255));
    const std::string source = TaggedPhoto(pictures, "red.png", red, 1, kSwappedRedAndGreen);
    QSettings().remove("SaveOption/KeepMetadata"); // on, as at first
    const auto green = [](const QImage& shown) {
        const QColor c = shown.pixelColor(10, 10);
        return c.green() > 200 && c.red() < 60 && c.blue() < 60;
    };
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, source);
        EXPECT_EQ(cv::norm(dlg.m_image, red, cv::NORM_INF), 0.0) << "the pixels stay red";
        EXPECT_TRUE(green(Shown(kImageWindow))) << "not shown green";
        // At its own pixels the view converts what it shows, too.
        Choose(dlg, ID_VIEW_ACTUAL_PIXELS);
        EXPECT_TRUE(green(platform::GetWindowHandle(kImageWindow)->grab().toImage()))
            << "not shown green at 100 %";
        Choose(dlg, ID_VIEW_FIT_WINDOW);
        bool preview_green = false;
        OnNextModal([&](QWidget* w) {
            preview_green = green(Shown("Image Preview"));
            EXPECT_TRUE(platform::testkit::ClickButton(w, "Cancel"));
        });
        Choose(dlg, ID_ADJUST_BRIGHTNESS);
        EXPECT_TRUE(preview_green) << "the preview is not green";

        const std::string target = pictures.Path("saved.png");
        AnswerFileDialog(target);
        AnswerOptions("OK", 5);
        Choose(dlg, ID_FILE_SAVE);
        EXPECT_EQ(cv::norm(cv::imread(target), red, cv::NORM_INF), 0.0) << "the file is not red";
        EXPECT_TRUE(IccOf(target).toStdString() == ReadFile(kSwappedRedAndGreen));
    });
}

// Damaged metadata never keeps a picture from opening or from being saved: what cannot be read
// is dropped.
TEST(Metadata, DamagedMetadataIsDroppedQuietly) {
    Pictures pictures;
    const cv::Mat image = Varied(24, 16);
    std::vector<uchar> clean;
    cv::imencode(".jpg", image, clean);
    cv::RNG rng(7);
    const auto segment = [&rng](uchar marker, const std::string& head) {
        std::string payload = head;
        for (int i = 0; i < 400; ++i)
            payload += char(rng.uniform(0, 256));
        std::string s{char(0xFF), char(marker), char((payload.size() + 2) >> 8),
                      char((payload.size() + 2) & 0xFF)};
        return s + payload;
    };
    const std::string hostile = std::string(clean.begin(), clean.begin() + 2) +
                                segment(0xE1, std::string("Exif\0\0II*\0", 10)) +
                                segment(0xE2, std::string("ICC_PROFILE\0\1\1", 14)) +
                                segment(0xED, std::string("Photoshop 3.0\0008BIM", 18)) +
                                std::string(clean.begin() + 2, clean.end());
    const LoadedImage loaded = LoadImageFile(pictures.WriteBytes("hostile.jpg", hostile));
    ASSERT_TRUE(loaded.ok()) << loaded.reason;
    EXPECT_EQ(cv::norm(loaded.image, cv::imdecode(clean, cv::IMREAD_COLOR), cv::NORM_INF), 0.0);
    ImgProcessor processor;
    ImgProcessor::SaveExtras extras;
    extras.metadata = &loaded.metadata;
    const std::string target = pictures.Path("saved.jpg");
    ASSERT_TRUE(processor.SaveImage(loaded.image, target, 90, extras));
    EXPECT_FALSE(cv::imread(target).empty());
}

// A TIFF's EXIF describes how its own pixels are laid out; none of that goes into another
// file, and a TIFF saved from it describes the pixels it has.
TEST(Metadata, TheLayoutOfATiffStaysWithIt) {
    Pictures pictures;
    cv::Mat image(30, 40, CV_16UC3, cv::Scalar(9000, 30000, 60000));
    const LoadedImage loaded = LoadImageFile(TaggedPhoto(pictures, "photo.tif", image));
    ASSERT_TRUE(loaded.ok());
    ASSERT_FALSE(loaded.metadata.exif.empty());
    ImgProcessor processor;
    ImgProcessor::SaveExtras extras;
    extras.metadata = &loaded.metadata;
    for (const char* name : {"saved.jpg", "saved.png", "saved.webp", "saved.tif"}) {
        SCOPED_TRACE(name);
        const std::string target = pictures.Path(name);
        ASSERT_TRUE(processor.SaveImage(loaded.image, target, 90, extras));
        const QJsonObject tags = Tags(target);
        EXPECT_EQ(Value(tags, "EXIF:Make"), "Tarvio Test Camera");
        const bool tiff = std::string(name).ends_with(".tif");
        EXPECT_EQ(Value(tags, "EXIF:BitsPerSample"), tiff ? "8 8 8" : "");
        EXPECT_EQ(tags.contains("EXIF:Compression"), tiff);
        EXPECT_FALSE(tags.contains("EXIF:InterColorProfile"));
        EXPECT_EQ(cv::imread(target).size(), cv::Size(40, 30));
    }
}

namespace {

// A photo with a preview wherever one can hide: the EXIF thumbnail, the Photoshop resources',
// IPTC's, XMP's thumbnails, an Olympus maker note's and Google's image and depth map in XMP; beside
// them the fields of TaggedPhoto, its place, and a maker note entry that is no preview.
std::string PreviewedPhoto(const Pictures& pictures, const std::string& name,
                           const cv::Mat& image) {
    const std::string path = PlacedPhoto(pictures, name, image);
    const std::string thumb = pictures.Write("preview.jpg", Varied(16, 12));
    WriteTags(path, {QString::fromStdString("-PhotoshopThumbnail<=" + thumb),
                     QString::fromStdString("-XMP-xmp:ThumbnailImage<=" + thumb),
                     "-XMP-xmp:ThumbnailFormat=JPEG",
                     QString::fromStdString("-IPTC:ObjectPreviewData<=" + thumb),
                     "-IPTC:ObjectPreviewFileFormat#=11"});
    // exiftool writes neither a maker note of its own nor Google's images.
    const std::string jpeg = ReadAll(thumb);
    const std::string base64 = QByteArray::fromStdString(jpeg).toBase64().toStdString();
    SetUpExiv2();
    Exiv2::XmpProperties::registerNs("http://ns.google.com/photos/1.0/image/", "GImage");
    Exiv2::XmpProperties::registerNs("http://ns.google.com/photos/1.0/depthmap/", "GDepth");
    auto file = Exiv2::ImageFactory::open(path);
    file->readMetadata();
    Exiv2::ExifData& exif = file->exifData();
    exif["Exif.Image.Make"] = "OLYMPUS IMAGING CORP.";
    exif["Exif.Olympus.Quality"] = std::uint16_t(2);
    exif["Exif.Olympus.ThumbnailImage"] =
        Exiv2::DataValue(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), long(jpeg.size()),
                         Exiv2::invalidByteOrder, Exiv2::undefined);
    Exiv2::XmpData& xmp = file->xmpData();
    xmp["Xmp.GImage.Mime"] = "image/jpeg";
    xmp["Xmp.GImage.Data"] = base64;
    xmp["Xmp.GDepth.Mime"] = "image/jpeg";
    xmp["Xmp.GDepth.Data"] = base64;
    file->writeMetadata();
    return path;
}

// The previews exiv2 finds in the file, or -1 for a format it cannot read.
int PreviewCount(const std::string& path) {
    try {
        auto file = Exiv2::ImageFactory::open(path);
        file->readMetadata();
        return int(Exiv2::PreviewManager(*file).getPreviewProperties().size());
    } catch (const Exiv2::AnyError&) {
        return -1;
    }
}

} // namespace

// Black out a part of a photo with previews everywhere and save it in every format that keeps
// metadata: its metadata holds no picture, as exiftool sees it, nor a preview, as exiv2 finds
// them, while the rest stays; with the location left out, no place either.
TEST(EditorMetadata, ARedactedPhotoIsSavedWithoutAnyPreviewOfWhatWasThere) {
    Pictures pictures;
    const std::string source = PreviewedPhoto(pictures, "photo.jpg", Varied(40, 32));
    const QStringList previews = BinaryTags(Tags(source));
    EXPECT_EQ(previews.join(", ").toStdString(),
              "EXIF:ThumbnailImage, IPTC:ObjectPreviewData, MakerNotes:ThumbnailImage, "
              "Photoshop:PhotoshopThumbnail, XMP:DepthImage, XMP:ImageData, XMP:ThumbnailImage");
    ASSERT_GE(PreviewCount(source), 2);
    QSettings().remove("SaveOption/KeepMetadata");
    QSettings().remove("SaveOption/LeaveLocation");
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, source);
        dlg.SetSelection({12, 9, 1, 1});
        Choose(dlg, ID_EDIT_REDACT);
        const FormatCase formats[] = {{".jpg", true}, {".png", true},   {".webp", false},
                                      {".tif", true}, {".heic", false}, {".jpg", true}};
        for (std::size_t i = 0; i < std::size(formats); ++i) {
            const FormatCase& c = formats[i];
            // The last save leaves out the location too.
            const bool placeless = i + 1 == std::size(formats);
            SCOPED_TRACE(std::string(c.extension) + (placeless ? " without the location" : ""));
            const std::string target =
                pictures.Path((placeless ? "placeless" : "saved") + std::string(c.extension));
            AnswerFileDialog(target);
            AnswerOptionsByKeys(true, placeless);
            ModalCloser note; // what the format had no room for
            if (!c.iptc)
                note.Arm();
            Choose(dlg, ID_FILE_SAVE);
            platform::testkit::ClearModalActions();
            ASSERT_TRUE(std::filesystem::exists(target));
            const QJsonObject tags = Tags(target);
            EXPECT_EQ(BinaryTags(tags).join(", ").toStdString(), "");
            EXPECT_LE(PreviewCount(target), 0);
            EXPECT_EQ(Value(tags, "XMP:Title"), "Harbour at dawn");
            EXPECT_EQ(Value(tags, "EXIF:Model"), "TT-1");
            EXPECT_EQ(Value(tags, "MakerNotes:Quality"), "2") << "the rest of the maker note";
            EXPECT_EQ(PlaceTags(tags).isEmpty(), placeless)
                << PlaceTags(tags).join(", ").toStdString();
        }
    });
}

// A maker note names the place too (Panasonic's city and landmark, Samsung's location name); those
// go with the GPS directory, and the rest of the maker note stays.
TEST(Metadata, LeavingOutTheLocationEmptiesTheMakerNotesPlaces) {
    SetUpExiv2();
    const struct {
        const char* make;
        std::vector<std::pair<const char*, const char*>> places;
        const char* kept;
    } makers[] = {
        {"Panasonic",
         {{"Exif.Panasonic.City", "Lindau"},
          {"Exif.Panasonic.Landmark", "Lighthouse"},
          {"Exif.Panasonic.Country", "Germany"}},
         "Exif.Panasonic.Quality"},
        {"SAMSUNG",
         {{"Exif.Samsung2.LocationName", "Lindau"}, {"Exif.Samsung2.LocalLocationName", "Lindau"}},
         "Exif.Samsung2.FirmwareName"},
    };
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.make);
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = maker.make;
        exif["Exif.Image.Model"] = "TT-1";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        exif["Exif.GPSInfo.GPSLatitude"] = "48/1 30/1 0/1";
        for (const auto& [key, value] : maker.places)
            exif[key] = value;
        exif[maker.kept] = std::string(maker.kept).ends_with("Quality") ? "2" : "FW 1.0";
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        ImageMetadata metadata;
        metadata.exif.assign(blob.begin(), blob.end());
        const auto keys = [](const std::string& block) {
            Exiv2::ExifData decoded;
            Exiv2::ExifParser::decode(decoded, reinterpret_cast<const Exiv2::byte*>(block.data()),
                                      std::uint32_t(block.size()));
            std::vector<std::string> found;
            for (const Exiv2::Exifdatum& d : decoded)
                found.push_back(d.key());
            return found;
        };
        const auto has = [](const std::vector<std::string>& found, const std::string& key) {
            return std::find(found.begin(), found.end(), key) != found.end();
        };
        const std::vector<std::string> before = keys(metadata.exif);
        for (const auto& [key, value] : maker.places)
            ASSERT_TRUE(has(before, key)) << key << " was not written";
        const std::vector<std::string> after = keys(WithoutLocation(metadata).exif);
        for (const auto& [key, value] : maker.places)
            EXPECT_FALSE(has(after, key)) << key;
        EXPECT_FALSE(has(after, "Exif.GPSInfo.GPSLatitude"));
        EXPECT_TRUE(has(after, maker.kept));
        EXPECT_TRUE(has(after, "Exif.Image.Model"));
    }
}

#pragma GCC diagnostic pop
