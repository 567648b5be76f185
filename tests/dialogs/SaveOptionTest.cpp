#include "DialogFixture.h"

#include "dialogs/SaveOption.h"
#include "imaging/LosslessJpeg.h"
#include "imaging/SizeEstimate.h"
#include "platform/ControlWidgets.h"
#include "res/resource.h"
#include "tests/support/JpegBlocks.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QSettings>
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
    std::vector<std::string> texts;
    for (auto* label : d.GetSafeHwnd()->findChildren<platform::StaticLabel*>())
        if (!label->property("dialogItemId").isValid())
            texts.push_back(label->text().toStdString());
    return texts;
}

const std::vector<std::string> kFixed{"Estimate size", "Byte"};

TEST(SaveOption, OpensAt50AndOkHandsItBack) {
    SaveOption dlg;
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
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_TRUE(dlg.m_accepted);
    EXPECT_EQ(dlg.m_quality, 50);
}

TEST(SaveOption, TheSliderGivesEveryValueFrom0To100AndTheFixedTextsStay) {
    SaveOption dlg;
    Drive(dlg, [&] {
        QSlider* slider = SliderOf(dlg, IDC_SLIDER1);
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
    EXPECT_EQ(dlg.m_quality, 0);
}

TEST(SaveOption, ASecondRunStartsAgainAt50) {
    SaveOption dlg;
    Drive(dlg, [&] {
        Press(SliderOf(dlg, IDC_SLIDER1), Qt::Key_End);
        platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
    });
    ASSERT_TRUE(dlg.m_accepted);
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
    QElapsedTimer timer;
    timer.start();
    while (dlg.m_estimate_label.GetWindowText() != wanted && timer.elapsed() < 20000)
        QTest::qWait(10);
    return dlg.m_estimate_label.GetWindowText();
}

std::uint64_t Written(const cv::Mat& image, const std::string& path, int quality,
                      const ImageMetadata* metadata) {
    ImgProcessor processor;
    ImgProcessor::SaveExtras extras;
    extras.metadata = metadata;
    EXPECT_TRUE(processor.SaveImage(image, path, quality, extras));
    return std::filesystem::file_size(path);
}

// A small picture's estimate is the size written, for the quality and the check box as they are
// set, whichever way they got there.
TEST(SaveOption, TheEstimateOfASmallPictureIsTheSizeWritten) {
    QTemporaryDir dir;
    cv::Mat image(120, 160, CV_8UC3);
    cv::randu(image, 0, 256);
    ImageMetadata metadata;
    metadata.xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                   "xmlns:x='adobe:ns:meta/'><rdf:RDF "
                   "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                   "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/jpeg'/>"
                   "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    for (const char* name : {"small.jpg", "small.png", "small.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.filePath(name).toStdString();
        SaveOption dlg;
        dlg.SetSource(image, path, &metadata);
        Drive(dlg, [&] {
            QSlider* slider = SliderOf(dlg, IDC_SLIDER1);
            auto* keep = dlg.GetSafeHwnd()->findChild<QCheckBox*>();
            ASSERT_NE(keep, nullptr);
            EXPECT_EQ(keep->text(), "Keep metadata");
            keep->setChecked(true);
            for (const auto& [quality, keeping] : {std::pair{50, true}, std::pair{90, true},
                                                   std::pair{90, false}, std::pair{3, false}}) {
                SCOPED_TRACE(quality);
                slider->setSliderPosition(quality);
                if (keep->isChecked() != keeping)
                    keep->click();
                const std::string expected =
                    std::to_string(Written(image, path, quality, keeping ? &metadata : nullptr));
                EXPECT_EQ(EstimateOnceSettled(dlg, expected), expected);
            }
            platform::testkit::ClickButton(dlg.GetSafeHwnd(), "Cancel");
        });
    }
}

// For a large picture bands of it are encoded: the JPEG estimate is within a tenth of the file.
TEST(SaveOption, TheEstimateOfALargeJpegIsWithinATenth) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("large.jpg").toStdString();
    cv::Mat image(2400, 3200, CV_8UC3);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(uchar(x / 13), uchar(y / 10), uchar((x + y) / 22));
    cv::Mat noise(image.size(), CV_8UC3);
    cv::randn(noise, 0, 12);
    image += noise;
    for (const int quality : {30, 90}) {
        SCOPED_TRACE(quality);
        const double written = double(Written(image, path, quality, nullptr));
        SaveOption dlg;
        dlg.SetSource(image, path, nullptr);
        Drive(dlg, [&] {
            SliderOf(dlg, IDC_SLIDER1)->setSliderPosition(quality);
            // The label shows only a figure for the settings as they are now.
            QElapsedTimer timer;
            timer.start();
            while (dlg.m_estimate_label.GetWindowText() == "00000" && timer.elapsed() < 20000)
                QTest::qWait(10);
            const double estimate = std::stod(dlg.m_estimate_label.GetWindowText());
            EXPECT_NEAR(estimate, written, written * 0.1);
            platform::testkit::ClickButton(dlg.GetSafeHwnd(), "Cancel");
        });
    }
}

// The check box starts on, and keeps what OK closed it with for the next run.
TEST(SaveOption, KeepMetadataIsOnAtFirstAndRemembered) {
    QSettings().remove("SaveOption/KeepMetadata");
    for (const bool set_to : {false, true}) {
        SaveOption dlg;
        Drive(dlg, [&] {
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

QCheckBox* NoReencodeBox(SaveOption& dlg) {
    for (QCheckBox* box : dlg.GetSafeHwnd()->findChildren<QCheckBox*>())
        if (box->text() == "Without re-encoding")
            return box;
    return nullptr;
}

// Offered, it starts on and the quality has no say; turned off, the estimate and the result are
// a re-encode's again. Not offered, it is greyed and off.
TEST(SaveOption, WithoutReencodingIsOnWhereOfferedAndGreyedElsewhere) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("turned.jpg").toStdString();
    cv::Mat image(32, 48, CV_8UC3);
    cv::randu(image, 0, 256);
    const auto jpeg = std::make_shared<const LosslessJpeg>(
        LosslessJpeg::Of(
            std::make_shared<const std::string>(jpeg_blocks::Compress(image, TJSAMP_420)), 1)
            ->Turned(JpegTurn::Clockwise()));
    cv::Mat turned;
    cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE);
    SaveExtras bare;
    const std::string lossless_size = std::to_string(jpeg->Encode(bare).size());
    const std::string reencoded_size = std::to_string(EstimateFileSize(turned, path, 50, nullptr));
    ASSERT_NE(lossless_size, reencoded_size);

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
                if (offered) {
                    EXPECT_EQ(EstimateOnceSettled(dlg, lossless_size), lossless_size);
                }
                if (offered && turned_off) {
                    box->click();
                    EXPECT_TRUE(slider->isEnabled());
                }
                if (!offered || turned_off) {
                    EXPECT_EQ(EstimateOnceSettled(dlg, reencoded_size), reencoded_size);
                }
                platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
            });
            EXPECT_TRUE(dlg.m_accepted);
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
    const std::size_t last_scan = file.rfind("\xFF\xDA");
    ASSERT_NE(last_scan, std::string::npos);
    const std::string scan = file.substr(last_scan, file.size() - 2 - last_scan);
    std::string scans;
    for (int i = 0; i < 600; ++i)
        scans += scan;
    file.insert(file.size() - 2, scans);
    const auto jpeg = std::make_shared<const LosslessJpeg>(
        *LosslessJpeg::Of(std::make_shared<const std::string>(file), 1));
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
        EXPECT_EQ(EstimateOnceSettled(dlg, reencoded_size), reencoded_size);
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
        EXPECT_TRUE(SliderOf(dlg, IDC_SLIDER1)->isEnabled());
        platform::testkit::ClickButton(dlg.GetSafeHwnd(), "OK");
    });
    EXPECT_TRUE(dlg.m_accepted);
    EXPECT_FALSE(dlg.m_without_reencoding);
}

} // namespace
