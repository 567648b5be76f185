// A JPEG only turned, flipped and cropped since it was opened is saved without re-encoding: the
// options offer it, on, exactly when the steps keep to whole blocks; the file holds the
// coefficients jpegtran gives for the same transform and decodes to the picture shown. Any
// other edit ends the offer, and Undo brings it back.

#include "EditorFixture.h"
#include "platform/ControlWidgets.h"
#include "tests/editor/MetadataFixture.h"
#include "tests/support/JpegBlocks.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QSlider>
#include <filesystem>
#include <gtest/gtest.h>
#include <variant>

using namespace editor_test;
using namespace jpeg_blocks;

namespace {

QCheckBox* Box(QWidget* dialog, const char* text) {
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
        if (box->text() == text)
            return box;
    return nullptr;
}

// What the save options showed of the offer, and the estimate once it settled on `expected`.
struct Offer {
    bool seen = false, enabled = false, checked = false, slider_enabled = true;
    std::string estimate;
};

// Saves through both dialogs; `keep` sets "Keep metadata". When `expected_size` is given, the
// estimate is waited for until it reads that.
Offer SaveAs(CTarvioDlg& dlg, const std::string& path, bool keep = true,
             const std::function<std::uint64_t()>& expected_size = {}) {
    Offer offer;
    AnswerFileDialog(path);
    OnNextModal([&](QWidget* w) {
        QCheckBox* box = Box(w, "Without re-encoding");
        QCheckBox* keep_box = Box(w, "Keep metadata");
        ASSERT_NE(box, nullptr);
        ASSERT_NE(keep_box, nullptr);
        if (keep_box->isChecked() != keep)
            keep_box->click();
        offer = {
            true, box->isEnabled(), box->isChecked(), w->findChild<QSlider*>()->isEnabled(), {}};
        if (expected_size) {
            const std::string wanted = std::to_string(expected_size());
            QElapsedTimer timer;
            timer.start();
            const auto shown = [&] {
                for (auto* l : w->findChildren<platform::StaticLabel*>())
                    if (l->property("dialogItemId").toInt() == IDC_ESTIMATE_SIZE)
                        return l->text().toStdString();
                return std::string();
            };
            while (shown() != wanted && timer.elapsed() < 20000)
                QTest::qWait(10);
            offer.estimate = shown();
        }
        EXPECT_TRUE(platform::testkit::ClickButton(w, "OK"));
    });
    Choose(dlg, ID_FILE_SAVE);
    return offer;
}

// The same picture up to how a decoder rounds turned blocks and fills in chroma at a crop's edge:
// a wrong turn or a shifted crop of this noise is off by about 85 on average.
void ExpectShown(const std::string& path, const cv::Mat& shown) {
    const cv::Mat read = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_EQ(read.size(), shown.size());
    EXPECT_LT(cv::norm(read, shown, cv::NORM_L1) / double(shown.total() * 3), 3);
}

// A step: a menu command, or a crop to the rectangle.
using Action = std::variant<int, cv::Rect>;

void Perform(CTarvioDlg& dlg, const Action& action) {
    if (const int* command = std::get_if<int>(&action)) {
        Choose(dlg, *command);
        return;
    }
    dlg.SetSelection(std::get<cv::Rect>(action));
    Choose(dlg, ID_IMAGE_CROP);
}

struct LosslessEdits {
    const char* name;
    cv::Size size;
    int orientation; // 1 leaves the file untagged
    std::vector<Action> actions;
    const char* jpegtran; // its arguments for the same transform; null: not offered
    friend std::ostream& operator<<(std::ostream& os, const LosslessEdits& c) {
        return os << c.name;
    }
};

class LosslessSave : public ::testing::TestWithParam<LosslessEdits> {};

TEST_P(LosslessSave, IsOfferedWhereExactAndWritesJpegtransCoefficients) {
    const LosslessEdits& c = GetParam();
    Pictures pictures;
    std::string path =
        pictures.WriteBytes("photo.jpg", Compress(Varied(c.size.width, c.size.height), TJSAMP_420));
    if (c.orientation != 1)
        Exiftool({"-q", "-overwrite_original", "-n", QString("-Orientation=%1").arg(c.orientation),
                  QString::fromStdString(path)});
    const std::string original = ReadAll(path);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        for (const Action& action : c.actions)
            Perform(dlg, action);
        const std::string out = pictures.Path("out.jpg");
        const Offer offer = SaveAs(dlg, out);
        ASSERT_TRUE(offer.seen);
        ASSERT_TRUE(std::filesystem::exists(out));
        EXPECT_EQ(offer.enabled, c.jpegtran != nullptr);
        EXPECT_EQ(offer.checked, c.jpegtran != nullptr) << "on whenever offered";
        EXPECT_EQ(offer.slider_enabled, c.jpegtran == nullptr) << "no quality to choose";
        if (c.jpegtran) {
            ExpectShown(out, dlg.m_image);
            EXPECT_TRUE(ReadCoefficients(ReadAll(out)) ==
                        ReadCoefficients(Jpegtran(TARVIO_JPEGTRAN, original, c.jpegtran)))
                << "jpegtran " << c.jpegtran;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Edits, LosslessSave,
    ::testing::Values(
        LosslessEdits{"Unedited", {48, 32}, 1, {}, ""},
        LosslessEdits{"Rotate90Cw", {48, 32}, 1, {ID_ROTATE_90CW}, "-rotate 90"},
        LosslessEdits{"Rotate90Ccw", {48, 32}, 1, {ID_ROTATE_90CCW}, "-rotate 270"},
        LosslessEdits{
            "FlipHorizontal", {48, 32}, 1, {ID_IMAGE_FLIP_HORIZONTAL}, "-flip horizontal"},
        LosslessEdits{"FlipVertical", {48, 32}, 1, {ID_IMAGE_FLIP_VERTICAL}, "-flip vertical"},
        // Rotate 180 turns about a whole pixel: on even sides the picture moves by one.
        LosslessEdits{"Rotate180OfEvenSides", {48, 32}, 1, {ID_ROTATE_180}, nullptr},
        // On odd ones it is a half turn, whose partial blocks a crop can leave out.
        LosslessEdits{"Rotate180OfOddSidesCropped",
                      {45, 37},
                      1,
                      {ID_ROTATE_180, cv::Rect(13, 5, 32, 32)},
                      "-rotate 180 -crop 32x32+0+0"},
        LosslessEdits{
            "Rotate180OfOddSidesWithPartialBlocks", {45, 37}, 1, {ID_ROTATE_180}, nullptr},
        LosslessEdits{"TurnedAndMirrored",
                      {48, 32},
                      1,
                      {ID_ROTATE_90CW, ID_IMAGE_FLIP_HORIZONTAL, ID_ROTATE_90CW, ID_ROTATE_90CCW},
                      "-transpose"},
        LosslessEdits{"GridCrop", {48, 32}, 1, {cv::Rect(16, 16, 24, 16)}, "-crop 24x16+16+16"},
        LosslessEdits{"TurnedThenGridCrop",
                      {48, 32},
                      1,
                      {ID_ROTATE_90CCW, cv::Rect(0, 16, 20, 30)},
                      "-rotate 270 -crop 20x30+0+16"},
        LosslessEdits{"OffGridCrop", {48, 32}, 1, {cv::Rect(4, 4, 20, 20)}, nullptr},
        // The loader's turn upright for each orientation, and the transform's, agree.
        LosslessEdits{"OrientationTwoAtOpen", {48, 32}, 2, {}, "-flip horizontal"},
        LosslessEdits{"OrientationThreeAtOpen", {48, 32}, 3, {}, "-rotate 180"},
        LosslessEdits{"OrientationFourAtOpen", {48, 32}, 4, {}, "-flip vertical"},
        LosslessEdits{"OrientationFiveAtOpen", {48, 32}, 5, {}, "-transpose"},
        LosslessEdits{"OrientationSixAtOpen", {48, 32}, 6, {}, "-rotate 90"},
        LosslessEdits{"OrientationSevenAtOpen", {48, 32}, 7, {}, "-transverse"},
        LosslessEdits{"OrientationEightAtOpen", {48, 32}, 8, {}, "-rotate 270"},
        LosslessEdits{"OrientationSixWithAPartialRow", {48, 37}, 6, {}, nullptr},
        LosslessEdits{"OrientationSixThenTurnedBack", {48, 32}, 6, {ID_ROTATE_90CCW}, ""},
        LosslessEdits{"UndoOfAnOffGridCrop",
                      {48, 32},
                      1,
                      {ID_ROTATE_90CW, cv::Rect(4, 4, 20, 20), ID_EDIT_UNDO},
                      "-rotate 90"},
        LosslessEdits{
            "RedoOfATurn", {48, 32}, 1, {ID_ROTATE_90CW, ID_EDIT_UNDO, ID_EDIT_REDO}, "-rotate 90"},
        LosslessEdits{
            "AnyOtherEditEndsIt", {48, 32}, 1, {ID_ROTATE_90CW, ID_ADJUST_INVERT}, nullptr},
        LosslessEdits{"UndoOfThatEdit",
                      {48, 32},
                      1,
                      {ID_ROTATE_90CW, ID_ADJUST_INVERT, ID_EDIT_UNDO},
                      "-rotate 90"},
        LosslessEdits{"RedoOfThatEdit",
                      {48, 32},
                      1,
                      {ID_ROTATE_90CW, ID_ADJUST_INVERT, ID_EDIT_UNDO, ID_EDIT_REDO},
                      nullptr},
        LosslessEdits{"UndoOfATurnAfterAnEdit",
                      {48, 32},
                      1,
                      {ID_ADJUST_INVERT, ID_ROTATE_90CW, ID_EDIT_UNDO},
                      nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Saved without re-encoding, the photo keeps its metadata made true of the picture: orientation
// 1, the turned sizes, no thumbnail of the picture as it was; without "Keep metadata" it has
// none. The estimate is the file's size either way.
TEST(LosslessSave, KeepsTheMetadataWithOrientationOneOrNoneAtAll) {
    Pictures pictures;
    const std::string path = TaggedPhoto(pictures, "photo.jpg", Varied(48, 32), 6);
    const std::string original = ReadAll(path);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        ASSERT_EQ(dlg.m_image.size(), cv::Size(32, 48)) << "upright";
        Choose(dlg, ID_IMAGE_FLIP_VERTICAL);
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(keep ? "kept" : "left out");
            const std::string out = pictures.Path(keep ? "kept.jpg" : "bare.jpg");
            // The file written is what the estimate measured: known once it is written, so the
            // estimate is taken from a first save of the same picture.
            const Offer first = SaveAs(dlg, out, keep);
            ASSERT_TRUE(first.checked);
            const std::uint64_t size = std::filesystem::file_size(out);
            const Offer again = SaveAs(dlg, out + ".again.jpg", keep, [size] { return size; });
            EXPECT_EQ(again.estimate, std::to_string(size));
            EXPECT_EQ(ReadAll(out + ".again.jpg"), ReadAll(out));

            EXPECT_TRUE(ReadCoefficients(ReadAll(out)) ==
                        ReadCoefficients(Jpegtran(TARVIO_JPEGTRAN, original, "-transverse")));
            ExpectShown(out, dlg.m_image);
            const QJsonObject tags = Tags(out);
            if (keep) {
                EXPECT_EQ(Value(tags, "EXIF:Orientation"), "1");
                EXPECT_EQ(Value(tags, "EXIF:ExifImageWidth"), "32");
                EXPECT_EQ(Value(tags, "EXIF:ExifImageHeight"), "48");
                EXPECT_FALSE(tags.contains("EXIF:ThumbnailImage")) << "the old picture's";
                for (const Field& f : PhotoFields())
                    EXPECT_EQ(Value(tags, f.tag), f.value) << f.tag;
                EXPECT_EQ(IccOf(out), IccOf(path));
            } else {
                for (const char* tag : {"EXIF:Orientation", "EXIF:Make", "XMP:Title",
                                        "IPTC:Keywords", "ICC_Profile:ProfileDescription"})
                    EXPECT_FALSE(tags.contains(tag)) << tag;
            }
        }
    });
}

} // namespace
