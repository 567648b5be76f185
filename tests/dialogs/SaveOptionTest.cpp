/*
 * Runs the save dialog through its real widgets and compares what it shows and hands back with
 * files actually encoded. A typical test creates a SaveOption, gives it a picture and path with
 * SetSource, acts on the open dialog in the lambda passed to Drive, and reads the result fields
 * after Drive returns. Estimates and size searches arrive while the event loop runs, so the
 * waiting helpers poll the labels for up to 20 seconds. The check boxes for metadata and location
 * are remembered in QSettings, which outlives a dialog, so tests that depend on their first state
 * remove the keys beforehand.
 */
#include "DialogFixture.h"

#include "dialogs/SaveOption.h"
#include "imaging/ImageWriter.h"
#include "imaging/LosslessJpeg.h"
#include "imaging/MetadataWriter.h"
#include "imaging/SizeEstimate.h"
#include "platform/ControlWidgets.h"
#include "res/resource.h"
#include "tests/support/JpegBlocks.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

using namespace dialog_test;

namespace {

// The static texts without an identifier, in template order.
std::vector<std::string> FixedTexts(const SaveOption& d) {
    // Labels that carry a dialogItemId are skipped, since their texts change with the settings.
    // What remains follows the order of the child widgets, and the comparison with kFixed depends
    // on that order.
    std::vector<std::string> texts;
    for (auto* label : d.GetSafeHwnd()->findChildren<platform::StaticLabel*>())
        if (!label->property("dialogItemId").isValid())
            texts.push_back(label->text().toStdString());
    return texts;
}

// Compared as a whole vector, so a missing, additional or reordered text fails the test too.
const std::vector<std::string> kFixed{"Estimate size", "Byte", "KB"};

TEST(SaveOption, OpensAt50AndOkHandsItBack) {
    SaveOption dlg;
    // Before the first run the quality is 0; opening the dialog is what sets it to 50.
    EXPECT_EQ(dlg.m_quality, 0);
    EXPECT_FALSE(dlg.m_accepted);
    const int result = Drive(dlg, [&] {
        EXPECT_EQ(dlg.GetSafeHwnd()->windowTitle(), "Save Option");
        EXPECT_EQ(dlg.m_slider.GetRangeMin(), 0);
        EXPECT_EQ(dlg.m_slider.GetRangeMax(), 100);
        EXPECT_EQ(dlg.m_slider.GetPos(), 50);
        EXPECT_EQ(dlg.m_quality, 50);
        EXPECT_EQ(dlg.m_quality_label.GetWindowText(), "50");
        EXPECT_EQ(FixedTexts(dlg), kFixed);
        // With nothing to estimate the figure stays as it starts.
        EXPECT_EQ(dlg.m_estimate_label.GetWindowText(), "00000");
        EXPECT_FALSE(dlg.m_accepted);
        platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
    });
    // The run returns IDCANCEL even after OK. Callers have to look at m_accepted to learn how the
    // dialog was closed.
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_TRUE(dlg.m_accepted);
    EXPECT_EQ(dlg.m_quality, 50);
}

TEST(SaveOption, TheSliderGivesEveryValueFrom0To100AndTheFixedTextsStay) {
    SaveOption dlg;
    Drive(dlg, [&] {
        QSlider* slider = SliderOf(dlg, IDC_SLIDER1);
        // The moves build on each other and must stay in this order: Left gives 72 only because
        // the drag before it stopped at 73. std::function gives the lambdas, each of a type of its
        // own, one common element type.
        const std::pair<std::function<void()>, int> moves[] = {
            {[&] { Press(slider, Qt::Key_End); }, 100},
            {[&] { DragTo(slider, 73); }, 73},
            {[&] { Press(slider, Qt::Key_Left); }, 72},
            {[&] { Press(slider, Qt::Key_Home); }, 0},
        };
        for (const auto& [move, value] : moves) {
            SCOPED_TRACE("at " + std::to_string(value));
            move();
            EXPECT_EQ(dlg.m_quality, value);
            EXPECT_EQ(dlg.m_quality_label.GetWindowText(), std::to_string(value));
            EXPECT_EQ(FixedTexts(dlg), kFixed);
        }
        platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
    });
    EXPECT_TRUE(dlg.m_accepted);
    // The last move went to 0, so OK has to hand back the lowest value as it is and not fall back
    // to the opening 50.
    EXPECT_EQ(dlg.m_quality, 0);
}

TEST(SaveOption, ASecondRunStartsAgainAt50) {
    SaveOption dlg;
    Drive(dlg, [&] {
        Press(SliderOf(dlg, IDC_SLIDER1), Qt::Key_End);
        platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
    });
    ASSERT_TRUE(dlg.m_accepted);
    // The same object runs again with m_accepted still true and the slider last at 100. Opening
    // must reset both, or the Escape below would look like an accepted run.
    Drive(dlg, [&] {
        EXPECT_FALSE(dlg.m_accepted);
        EXPECT_EQ(dlg.m_quality, 50);
        EXPECT_EQ(dlg.m_quality_label.GetWindowText(), "50");
        platform::testkit::PressKey(dlg.GetSafeHwnd(), Qt::Key_Escape);
    });
    EXPECT_FALSE(dlg.m_accepted);
}

// Waits, with the dialog's loop running, until the estimate reads `wanted` or time is up.
std::string EstimateOnceSettled(SaveOption& dlg, const std::string& wanted) {
    // On a timeout the text last shown is returned instead of an error, so the caller's comparison
    // prints it next to the wanted one. A label that already reads `wanted` returns at once, so
    // that value must differ from whatever an earlier state may have left there.
    QElapsedTimer timer;
    timer.start();
    while (dlg.m_estimate_label.GetWindowText() != wanted && timer.elapsed() < 20000)
        QTest::qWait(10);
    return dlg.m_estimate_label.GetWindowText();
}

std::uint64_t Written(const cv::Mat& image, const std::string& path, int quality,
                      const ImageMetadata* metadata) {
    // Goes through the real save path, so the estimate is held against bytes on disk. A null
    // `metadata` writes none.
    ImgProcessor processor;
    ImgProcessor::SaveExtras extras;
    extras.metadata = metadata;
    // The function returns a value, which rules out the ASSERT macros, so a failed save is
    // recorded and the run goes on. file_size then throws if there is no file.
    EXPECT_TRUE(processor.SaveImage(image, path, quality, extras));
    return std::filesystem::file_size(path);
}

QCheckBox* BoxOf(SaveOption& dlg, const char* text) {
    // The text must match exactly. A missing box is recorded as a failure here and comes back as
    // null, so callers that use the pointer straight away rely on the box being there.
    for (auto* box : dlg.GetSafeHwnd()->findChildren<QCheckBox*>())
        if (box->text() == text)
            return box;
    ADD_FAILURE() << "no check box " << text;
    return nullptr;
}

// A small picture's estimate is the size written, for the quality and the check boxes as they
// are set, whichever way they got there.
TEST(SaveOption, TheEstimateOfASmallPictureIsTheSizeWritten) {
    QTemporaryDir dir;
    cv::Mat image(120, 160, CV_8UC3);
    // The upper bound of randu is exclusive, so 256 gives the full range 0 to 255.
    cv::randu(image, 0, 256);
    ImageMetadata metadata;
    metadata.xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                   "xmlns:x='adobe:ns:meta/'><rdf:RDF "
                   "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                   "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/jpeg' "
                   "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' "
                   "photoshop:City='Lindau' photoshop:Country='Germany'/>"
                   "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    // The two asserts keep the placeless cases meaningful: the XMP must lose the city yet not
    // become empty, or the third kind of file would be the same as one of the other two.
    const ImageMetadata placeless = WithoutLocation(metadata);
    ASSERT_FALSE(placeless.xmp.empty());
    ASSERT_EQ(placeless.xmp.find("Lindau"), std::string::npos);
    // The dialog remembers this box between runs, so a value left by another test could otherwise
    // decide how it starts.
    QSettings().remove("SaveOption/LeaveLocation");
    for (const char* name : {"small.jpg", "small.png", "small.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.filePath(name).toStdString();
        SaveOption dlg;
        dlg.SetSource(image, path, &metadata);
        Drive(dlg, [&] {
            QSlider* slider = SliderOf(dlg, IDC_SLIDER1);
            // findChild returns the first check box it meets. The text check pins down that this
            // is the metadata box, which other tests click without looking at its text.
            auto* keep = dlg.GetSafeHwnd()->findChild<QCheckBox*>();
            ASSERT_NE(keep, nullptr);
            EXPECT_EQ(keep->text(), "Keep metadata");
            QCheckBox* leave = BoxOf(dlg, "Leave out the location");
            ASSERT_NE(leave, nullptr);
            // Sets a known start whatever was remembered from earlier runs.
            keep->setChecked(true);
            // Leaving out the place means nothing while no metadata is kept.
            const struct {
                int quality;
                bool keeping, leaving;
            } cases[] = {{50, true, false}, {90, true, false}, {90, true, true},
                         {90, false, true}, {3, false, false}, {3, true, true}};
            // All cases share one open dialog and are reached from the state of the case before,
            // so the estimate must also follow changes of a single box, such as from {90, true,
            // false} to {90, true, true}.
            for (const auto& c : cases) {
                SCOPED_TRACE(std::to_string(c.quality) + (c.keeping ? " kept" : "") +
                             (c.leaving ? " placeless" : ""));
                slider->setSliderPosition(c.quality);
                if (keep->isChecked() != c.keeping)
                    keep->click();
                // Going from {90, false, true} to {3, false, false} needs three clicks: metadata
                // on to enable the box, the location box off, metadata off again. The estimate
                // must end up right despite the states in between.
                if (leave->isChecked() != c.leaving) {
                    if (!c.keeping)
                        keep->click(); // a greyed box takes no click
                    leave->click();
                    if (!c.keeping)
                        keep->click();
                }
                // With no metadata kept, the location choice drops out and null is expected,
                // whatever `leaving` says.
                const ImageMetadata* metadata_written = !c.keeping  ? nullptr
                                                        : c.leaving ? &placeless
                                                                    : &metadata;
                const std::string expected =
                    std::to_string(Written(image, path, c.quality, metadata_written));
                // The match is exact to the byte, unlike the test for large pictures, which allows
                // a margin.
                EXPECT_EQ(EstimateOnceSettled(dlg, expected), expected);
            }
            platform::testkit::ClickButton(dlg.GetSafeHwnd(), "Cancel");
        });
    }
}

// For a large picture bands of it are encoded: the JPEG estimate is within a tenth of the file,
// the lossy WebP one, whose encoder weighs the whole picture, within 15 %.
TEST(SaveOption, TheEstimateOfALargeJpegOrWebpIsNearTheFile) {
    QTemporaryDir dir;
    cv::Mat image(2400, 3200, CV_8UC3);
    // The divisors keep each channel within a byte: 3199 / 13 = 246, 2399 / 10 = 239 and 5598 / 22
    // = 254. The gradients therefore run without wrapping round to 0.
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(uchar(x / 13), uchar(y / 10), uchar((x + y) / 22));
    cv::Mat noise(image.size(), CV_8UC3);
    // The matrix is unsigned, so negative samples are clipped to 0 and the noise only brightens.
    // The addition below saturates at 255 instead of wrapping.
    cv::randn(noise, 0, 12);
    image += noise;
    const struct {
        const char* name;
        int quality;
        double within;
    } cases[] = {{"large.jpg", 30, 0.1}, {"large.jpg", 90, 0.1}, {"large.webp", 50, 0.15}};
    for (const auto& c : cases) {
        const int quality = c.quality;
        const double within = c.within;
        const std::string name = c.name;
        SCOPED_TRACE(name + " at " + std::to_string(quality));
        const std::string path = dir.filePath(c.name).toStdString();
        const double written = double(Written(image, path, quality, nullptr));
        SaveOption dlg;
        dlg.SetSource(image, path, nullptr);
        Drive(dlg, [&] {
            SliderOf(dlg, IDC_SLIDER1)->setSliderPosition(quality);
            // The label shows only a figure for the settings as they are now.
            QElapsedTimer timer;
            timer.start();
            // The exact figure is not known in advance, so the wait ends at the first text other
            // than the starting zeros.
            while (dlg.m_estimate_label.GetWindowText() == "00000" && timer.elapsed() < 20000)
                QTest::qWait(10);
            // After a timeout the text is still "00000", which parses as 0 and fails the
            // comparison below instead of throwing.
            const double estimate = std::stod(dlg.m_estimate_label.GetWindowText());
            // The margin is relative to the real file: one of 1,000,000 bytes at 0.1 allows
            // 900,000 to 1,100,000.
            EXPECT_NEAR(estimate, written, written * within);
            platform::testkit::ClickButton(dlg.GetSafeHwnd(), "Cancel");
        });
    }
}

// The check box starts on, and keeps what OK closed it with for the next run.
TEST(SaveOption, KeepMetadataIsOnAtFirstAndRemembered) {
    // With the key gone the first pass sees the built-in default.
    QSettings().remove("SaveOption/KeepMetadata");
    for (const bool set_to : {false, true}) {
        SaveOption dlg;
        Drive(dlg, [&] {
            // Each pass starts from the opposite of what it sets: on by default in the first, off
            // as remembered in the second. The second pass also shows that the cancelled dialog
            // stored nothing, since that one had just been clicked to the other state.
            EXPECT_EQ(dlg.m_keep_box.GetCheck(), !set_to);
            dlg.GetSafeHwnd()->findChild<QCheckBox*>()->click();
            platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
        });
        EXPECT_EQ(dlg.m_keep_metadata, set_to);
        // Cancel forgets what was changed.
        SaveOption cancelled;
        Drive(cancelled, [&] {
            EXPECT_EQ(cancelled.m_keep_box.GetCheck(), set_to);
            cancelled.GetSafeHwnd()->findChild<QCheckBox*>()->click();
            platform::testkit::ClickButton(cancelled.GetSafeHwnd(), "Cancel");
        });
    }
}

// Leaving out the location starts off, is remembered like Keep metadata, and is greyed while no
// metadata is kept, keeping its check for when it is again.
TEST(SaveOption, LeaveOutTheLocationIsOffAtFirstRememberedAndOnlyWithMetadata) {
    // The metadata key is removed too, because the location box is enabled only while metadata is
    // kept, and its default is on.
    QSettings().remove("SaveOption/KeepMetadata");
    QSettings().remove("SaveOption/LeaveLocation");
    for (const bool set_to : {true, false}) {
        SaveOption dlg;
        Drive(dlg, [&] {
            EXPECT_EQ(dlg.m_leave_box.GetCheck(), !set_to);
            EXPECT_TRUE(dlg.m_leave_box.IsWindowEnabled());
            BoxOf(dlg, "Leave out the location")->click();
            // Turning metadata off and on again around the checks shows that greying changes only
            // whether the box can be used, not its check mark.
            BoxOf(dlg, "Keep metadata")->click();
            EXPECT_FALSE(dlg.m_leave_box.IsWindowEnabled());
            EXPECT_EQ(dlg.m_leave_box.GetCheck(), set_to);
            BoxOf(dlg, "Keep metadata")->click();
            EXPECT_TRUE(dlg.m_leave_box.IsWindowEnabled());
            platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
        });
        EXPECT_EQ(dlg.m_leave_location, set_to);
        SaveOption cancelled;
        Drive(cancelled, [&] {
            // The first pass expects the box on here, the second off. The click that follows is
            // dropped by Cancel, so the next dialog must open with `set_to` again.
            EXPECT_EQ(cancelled.m_leave_box.GetCheck(), set_to);
            BoxOf(cancelled, "Leave out the location")->click();
            platform::testkit::ClickButton(cancelled.GetSafeHwnd(), "Cancel");
        });
        // A run that keeps no metadata still remembers the box as it was left.
        SaveOption bare;
        Drive(bare, [&] {
            // This OK stores metadata as off, which the next dialog has to open with.
            BoxOf(bare, "Keep metadata")->click();
            EXPECT_FALSE(bare.m_leave_box.IsWindowEnabled());
            platform::testkit::ClickButton(bare.GetSafeHwnd(), "OK");
        });
        EXPECT_FALSE(bare.m_keep_metadata);
        EXPECT_EQ(bare.m_leave_location, set_to);
        SaveOption greyed;
        Drive(greyed, [&] {
            EXPECT_FALSE(greyed.m_leave_box.IsWindowEnabled());
            EXPECT_EQ(greyed.m_leave_box.GetCheck(), set_to);
            // Turns metadata back on and stores that. Without it the next pass would open with the
            // location box greyed, and its click there would have no effect.
            BoxOf(greyed, "Keep metadata")->click();
            platform::testkit::ClickButton(greyed.GetSafeHwnd(), "OK");
        });
    }
}

// The line under the slider says what the value does for the format, and a limit is offered
// only where a quality can be lowered.
TEST(SaveOption, SaysWhatTheValueDoesAndWhereALimitApplies) {
    const struct {
        const char* name;
        std::vector<std::pair<int, const char*>> meanings;
        bool limit;
    } cases[] = {
        {"a.jpg", {{50, "JPEG quality 50"}, {100, "JPEG quality 100"}}, true},
        {"a.png", {{50, "PNG compression 9 (strongest)"}, {3, "PNG compression 3"}}, false},
        {"a.webp", {{50, "WebP quality 50"}, {100, "lossless"}}, true},
        {"a.bmp", {{50, "not used by BMP"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveOption dlg;
        // An empty picture is enough, because the texts and the limit depend on the file extension
        // here.
        dlg.SetSource(cv::Mat(), std::string("/tmp/") + c.name, nullptr);
        Drive(dlg, [&] {
            // Two positions per format show where the meaning changes: for PNG, 3 is taken as the
            // level itself while 50 ends at 9, and for WebP 100 switches to lossless.
            for (const auto& [quality, meaning] : c.meanings) {
                SliderOf(dlg, IDC_SLIDER1)->setSliderPosition(quality);
                EXPECT_EQ(dlg.m_meaning_label.GetWindowText(), meaning);
            }
            EXPECT_FALSE(dlg.m_limit_box.GetCheck());
            EXPECT_EQ(dlg.m_limit_box.IsWindowEnabled(), c.limit);
            // The line beside the limit is empty exactly where a limit is offered. For PNG and BMP
            // it must hold some text.
            EXPECT_EQ(dlg.m_fit_label.GetWindowText().empty(), c.limit);
            platform::testkit::ClickButton(dlg.GetSafeHwnd(), "Cancel");
        });
    }
}

// A photo-like picture, whose file shrinks steadily with the quality.
cv::Mat Photo(int cols, int rows) {
    // Two gradients and a checkerboard of 8-pixel squares, 0 or 120, fill the channels, and fine
    // grain lies on top. The grain comes from OpenCV's running random generator, so two calls give
    // different pictures and an expected result must be computed from the same Mat the dialog
    // gets.
    cv::Mat image(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 255 / cols), uchar(y * 255 / rows),
                                                  uchar((x / 8 + y / 8) % 2 * 120));
    cv::Mat grain(image.size(), CV_8UC3);
    cv::randn(grain, 0, 8);
    return image + grain;
}

bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // `done` is called on every poll and once more at the end, so it must be cheap and free of
    // side effects. A false result means that time ran out.
    while (!done() && timer.elapsed() < 20000)
        QTest::qWait(10);
    return done();
}

void SetLimit(SaveOption& dlg, int kb) {
    // A click toggles, so it is made only while the box is off; calling this again changes just
    // the number.
    if (!dlg.m_limit_box.GetCheck())
        qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_SIZE_LIMIT))->click();
    qobject_cast<QSpinBox*>(dlg.GetDlgItem(IDC_SIZE_LIMIT_KB))->setValue(kb);
}

// With the limit on, OK hands over the file the search found, whether it was chosen after the
// result showed or at once, by Return, before it was known (the dialog then closes by itself).
TEST(SaveOption, ALimitHandsOverTheFileFound) {
    const cv::Mat image = Photo(320, 240);
    const std::string path = "/tmp/limit.jpg";
    // The field counts KB of 1000 bytes, so 12 there corresponds to 12'000 here. The metadata is
    // null because the dialog below has its metadata box turned off.
    const FittedFile expected = FitFileSize(image, path, 12'000, nullptr);
    ASSERT_TRUE(expected.fits);
    // Makes sure that this limit is met by lowering the quality alone. The test after this one
    // covers a picture that has to shrink.
    ASSERT_EQ(expected.percent, 100);
    for (const bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "Return at once" : "OK after the result");
        SaveOption dlg;
        dlg.SetSource(image, path, nullptr);
        Drive(dlg, [&] {
            EXPECT_FALSE(dlg.m_limit_kb_box.IsWindowEnabled());
            dlg.GetSafeHwnd()->findChild<QCheckBox*>()->setChecked(false); // no metadata
            SetLimit(dlg, 12);
            EXPECT_TRUE(dlg.m_limit_kb_box.IsWindowEnabled());
            if (at_once) {
                // The acceptance is waited for, since the dialog closes only when the search has
                // its result. The lambda then returns without pressing anything else.
                platform::testkit::PressKey(dlg.GetSafeHwnd(), Qt::Key_Return);
                EXPECT_TRUE(WaitFor([&] { return dlg.m_accepted; }));
                return;
            }
            const std::string shown = "Quality " + std::to_string(expected.quality) + " fits: ";
            // Only the start of the text is compared, up to "fits: ". What follows is left open,
            // and the size is checked in the estimate label instead.
            EXPECT_TRUE(WaitFor([&] { return dlg.m_fit_label.GetWindowText().starts_with(shown); }))
                << dlg.m_fit_label.GetWindowText();
            EXPECT_EQ(dlg.m_estimate_label.GetWindowText(), std::to_string(expected.bytes.size()));
            platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
        });
        ASSERT_TRUE(dlg.m_accepted);
        EXPECT_TRUE(dlg.m_size_limit);
        EXPECT_EQ(dlg.m_size_limit_kb, 12);
        ASSERT_NE(dlg.m_fitted, nullptr);
        // The bytes are compared inside EXPECT_TRUE, so a mismatch does not print two whole JPEG
        // files.
        EXPECT_TRUE(dlg.m_fitted->bytes == expected.bytes);
    }
}

// A smaller picture is told before OK takes it; a limit nothing meets is one message box, and
// the dialog stays for another choice.
TEST(SaveOption, ASmallerPictureIsToldFirstAndNoFitIsRefused) {
    const cv::Mat image = Photo(320, 240);
    const std::string path = "/tmp/limit.jpg";
    {
        SaveOption dlg;
        dlg.SetSource(image, path, nullptr);
        Drive(dlg, [&] {
            dlg.GetSafeHwnd()->findChild<QCheckBox*>()->setChecked(false);
            SetLimit(dlg, 3);
            // This Return comes before the result is known, as in the test above, but here the
            // result is a smaller picture, so it must not close the dialog.
            platform::testkit::PressKey(dlg.GetSafeHwnd(), Qt::Key_Return);
            EXPECT_TRUE(WaitFor([&] {
                return dlg.m_fit_label.GetWindowText().starts_with("Saved at ");
            })) << dlg.m_fit_label.GetWindowText();
            // The extra time lets a delayed close happen, if there were one, before the check that
            // the dialog is still open.
            QTest::qWait(100);
            EXPECT_FALSE(dlg.m_accepted);
            EXPECT_NE(dlg.m_fit_label.GetWindowText().find("keeps its size"), std::string::npos);
            // The second Return comes after the notice was shown and accepts the smaller picture.
            platform::testkit::PressKey(dlg.GetSafeHwnd(), Qt::Key_Return);
        });
        ASSERT_TRUE(dlg.m_accepted);
        ASSERT_NE(dlg.m_fitted, nullptr);
        EXPECT_LT(dlg.m_fitted->percent, 100);
        // The field said 3, which is 3000 bytes, and the limit itself is still allowed.
        EXPECT_LE(dlg.m_fitted->bytes.size(), 3000u);
    }
    {
        // The metadata kept counts: alone it is larger than the limit.
        ImageMetadata metadata;
        // The filler alone is 3000 characters, more than the 2000 bytes allowed below, so neither
        // a lower quality nor a smaller picture can help.
        metadata.xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                       "xmlns:x='adobe:ns:meta/'><rdf:RDF "
                       "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                       "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='" +
                       std::string(3000, 'x') + "'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
        SaveOption dlg;
        dlg.SetSource(image, path, &metadata);
        // Collects the message boxes that appear during the run, so that their number and text can
        // be checked after it.
        Boxes boxes;
        Drive(
            dlg,
            [&] {
                dlg.GetSafeHwnd()->findChild<QCheckBox*>()->setChecked(true);
                SetLimit(dlg, 2);
                EXPECT_TRUE(WaitFor([&] {
                    return dlg.m_fit_label.GetWindowText().starts_with("Larger than 2.0 KB");
                })) << dlg.m_fit_label.GetWindowText();
                // OK is pressed only after the search has reported that nothing fits. The dialog
                // must survive it, which the Cancel click then relies on.
                platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
                EXPECT_FALSE(dlg.m_accepted);
                platform::testkit::ClickButton(dlg.GetSafeHwnd(), "Cancel");
            },
            boxes);
        EXPECT_FALSE(dlg.m_accepted);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes.texts[0].find("cannot be saved in 2.0 KB"), std::string::npos);
    }
}

QCheckBox* NoReencodeBox(SaveOption& dlg) {
    // Returns null without recording a failure, so each caller asserts on the result before using
    // it.
    for (QCheckBox* box : dlg.GetSafeHwnd()->findChildren<QCheckBox*>())
        if (box->text() == "Without re-encoding")
            return box;
    return nullptr;
}

// Offered, it starts on and neither the quality nor a size limit has a say; turned off, the
// estimate and the result are a re-encode's again. Not offered, it is greyed and off.
TEST(SaveOption, WithoutReencodingIsOnWhereOfferedAndGreyedElsewhere) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("turned.jpg").toStdString();
    // The picture is 48 by 32 pixels, both multiples of the 16-pixel units of 4:2:0, so no partial
    // units at the edges get in the way of a lossless turn.
    cv::Mat image(32, 48, CV_8UC3);
    cv::randu(image, 0, 256);
    const auto jpeg = std::make_shared<const LosslessJpeg>(
        LosslessJpeg::Of(
            std::make_shared<const std::string>(jpeg_blocks::Compress(image, TJSAMP_420)), 1)
            ->Turned(JpegTurn::Clockwise()));
    cv::Mat turned;
    // The pixels are turned the same way as the JPEG, so both things the dialog is given show the
    // same picture.
    cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE);
    SaveExtras bare;
    const std::string lossless_size = std::to_string(jpeg->Encode(bare).size());
    // 50 is the quality the dialog opens with, so this is the figure expected whenever it
    // re-encodes.
    const std::string reencoded_size = std::to_string(EstimateFileSize(turned, path, 50, nullptr));
    // If the sizes were equal, waiting for one could be satisfied by the other and the test could
    // not tell the two ways of saving apart.
    ASSERT_NE(lossless_size, reencoded_size);

    // When the offer is missing there is nothing to turn off, so both of those passes expect the
    // plain re-encode.
    for (const bool offered : {true, false})
        for (const bool turned_off : {false, true}) {
            SCOPED_TRACE(std::string(offered ? "offered" : "not offered") +
                         (turned_off ? ", turned off" : ""));
            SaveOption dlg;
            dlg.SetSource(turned, path, nullptr);
            dlg.SetLossless(offered ? jpeg : nullptr);
            Drive(dlg, [&] {
                QCheckBox* box = NoReencodeBox(dlg);
                ASSERT_NE(box, nullptr);
                QSlider* slider = SliderOf(dlg, IDC_SLIDER1);
                EXPECT_EQ(box->isEnabled(), offered);
                EXPECT_EQ(box->isChecked(), offered);
                EXPECT_EQ(slider->isEnabled(), !offered);
                // A file kept as it was has no quality to lower to a size.
                EXPECT_EQ(dlg.m_limit_box.IsWindowEnabled(), !offered);
                EXPECT_EQ(dlg.m_meaning_label.GetWindowText(),
                          offered ? "not used: the JPEG's own data is kept" : "JPEG quality 50");
                // The lossless figure is awaited before the box is clicked, so the later wait
                // shows a real change from one estimate to the other.
                if (offered) {
                    EXPECT_EQ(EstimateOnceSettled(dlg, lossless_size), lossless_size);
                }
                if (offered && turned_off) {
                    box->click();
                    EXPECT_TRUE(slider->isEnabled());
                    EXPECT_TRUE(dlg.m_limit_box.IsWindowEnabled());
                    EXPECT_EQ(dlg.m_meaning_label.GetWindowText(), "JPEG quality 50");
                }
                if (!offered || turned_off) {
                    EXPECT_EQ(EstimateOnceSettled(dlg, reencoded_size), reencoded_size);
                }
                platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
            });
            EXPECT_TRUE(dlg.m_accepted);
            // Only one of the four combinations, offered and left on, may hand back true.
            EXPECT_EQ(dlg.m_without_reencoding, offered && !turned_off);
        }
}

// A JPEG whose blocks cannot be moved after all (a progressive file of more scans than
// TurboJPEG reads): the offer is withdrawn once that is known, and the picture re-encoded.
TEST(SaveOption, WithoutReencodingIsWithdrawnWhereTheFileCannotBeTurned) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("scans.jpg").toStdString();
    cv::Mat image(16, 16, CV_8UC3);
    cv::randu(image, 0, 256);
    std::string file = jpeg_blocks::Compress(image, TJSAMP_444, 90, true);
    // FF DA opens a scan in a JPEG. Within the coded data an FF byte is followed by a stuffed 00,
    // so the last match is the start of the last scan.
    const std::size_t last_scan = file.rfind("\xFF\xDA");
    ASSERT_NE(last_scan, std::string::npos);
    // The final two bytes are the end-of-image marker. They are left out of the copied scan, and
    // the 600 copies go in just before them, so the file still ends as a JPEG must.
    const std::string scan = file.substr(last_scan, file.size() - 2 - last_scan);
    std::string scans;
    for (int i = 0; i < 600; ++i)
        scans += scan;
    file.insert(file.size() - 2, scans);
    const auto jpeg = std::make_shared<const LosslessJpeg>(
        *LosslessJpeg::Of(std::make_shared<const std::string>(file), 1));
    // The two asserts set up the situation under test: the JPEG still reports itself as exact, so
    // the offer looks valid, and only encoding it fails.
    ASSERT_TRUE(jpeg->Exact());
    SaveExtras extras;
    ASSERT_THROW(jpeg->Encode(extras), std::runtime_error);
    const std::string reencoded_size = std::to_string(EstimateFileSize(image, path, 50, nullptr));

    SaveOption dlg;
    dlg.SetSource(image, path, nullptr);
    dlg.SetLossless(jpeg);
    Drive(dlg, [&] {
        QCheckBox* box = NoReencodeBox(dlg);
        ASSERT_NE(box, nullptr);
        // The wait has to come first. The offer is withdrawn when the attempt to encode has
        // failed, and the re-encoded figure shows that this has happened, so the box and slider
        // can be checked after it.
        EXPECT_EQ(EstimateOnceSettled(dlg, reencoded_size), reencoded_size);
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
        EXPECT_TRUE(SliderOf(dlg, IDC_SLIDER1)->isEnabled());
        platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
    });
    EXPECT_TRUE(dlg.m_accepted);
    // The caller must not be told to keep the original data after the offer was withdrawn, even
    // though the box was never clicked.
    EXPECT_FALSE(dlg.m_without_reencoding);
}

} // namespace
