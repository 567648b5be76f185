#include "TestDialog.h"

#include "platform/DisplayWindows.h"
#include "platform/ImageConversion.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using namespace tarvio_test;

namespace {

// What a user sees inside the frame: the frame and its children rendered together.
QImage Grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void Embed(Dialog& d, const char* name) {
    namedWindow(name, WINDOW_AUTOSIZE);
    WindowHandle picture = GetWindowHandle(name);
    WindowHandle outer = GetParent(picture);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(outer, nullptr);
    SetParent(picture, d.GetDlgItem(kFrame));
    ShowWindow(outer, SW_HIDE);
    EXPECT_FALSE(outer->isVisible());
}

} // namespace

TEST(DisplayWindow, ShowsAtPixelSizeFromTheTopLeftCutOffAtTheFrame) {
    // 100 x 20 pixels, wider than the 60 x 39 frame; every pixel distinct in blue-green-red.
    cv::Mat picture(20, 100, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(10 * y), 200);
    TestDialog dlg;
    dlg.m_on_init = [&](TestDialog& d) {
        Embed(d, "Test Colour");
        imshow("Test Colour", picture);
    };
    dlg.Drive([&](TestDialog& d) {
        QWidget* frame = d.GetDlgItem(kFrame);
        const QImage seen = Grab(frame);
        ASSERT_EQ(seen.size(), QSize(60, 39));
        EXPECT_EQ(GetWindowHandle("Test Colour")->size(), QSize(100, 20)) << "own pixel size";
        for (const QPoint p : {QPoint(0, 0), QPoint(59, 0), QPoint(30, 19), QPoint(59, 19)}) {
            SCOPED_TRACE(std::to_string(p.x()) + "," + std::to_string(p.y()));
            const QColor c = seen.pixelColor(p);
            EXPECT_EQ(c.blue(), p.x());
            EXPECT_EQ(c.green(), 10 * p.y());
            EXPECT_EQ(c.red(), 200);
        }
        // Below the picture the frame shows no picture pixels.
        EXPECT_NE(seen.pixelColor(10, 25).red(), 200);
    });
}

TEST(DisplayWindow, ShowsOneChannelAsGray) {
    TestDialog dlg;
    dlg.m_on_init = [](TestDialog& d) {
        Embed(d, "Test Gray");
        imshow("Test Gray", cv::Mat(10, 10, CV_8UC1, cv::Scalar(77)));
    };
    dlg.Drive([](TestDialog& d) {
        const QColor c = Grab(d.GetDlgItem(kFrame)).pixelColor(5, 5);
        EXPECT_EQ(c, QColor(77, 77, 77));
    });
}

TEST(DisplayWindow, WorksAgainInANewDialogAfterItsHostWasDestroyed) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const uchar value = run == 0 ? 40 : 220;
        TestDialog dlg;
        dlg.m_on_init = [&](TestDialog& d) {
            Embed(d, "Test Reused");
            imshow("Test Reused", cv::Mat(10, 10, CV_8UC1, cv::Scalar(value)));
        };
        dlg.Drive([&](TestDialog& d) {
            EXPECT_EQ(Grab(d.GetDlgItem(kFrame)).pixelColor(3, 3), QColor(value, value, value));
        });
    }
}

TEST(DisplayWindow, SurvivesItsHostBeingDeletedBehindItsBack) {
    namedWindow("Test Orphan", WINDOW_AUTOSIZE);
    auto host = std::make_unique<QWidget>();
    SetParent(GetWindowHandle("Test Orphan"), host.get());
    host.reset(); // takes the picture window with it
    EXPECT_EQ(GetWindowHandle("Test Orphan"), nullptr);
    namedWindow("Test Orphan", WINDOW_AUTOSIZE);
    ASSERT_NE(GetWindowHandle("Test Orphan"), nullptr);
    EXPECT_NO_THROW(imshow("Test Orphan", cv::Mat(3, 3, CV_8UC3, cv::Scalar(1, 2, 3))));
}

TEST(DisplayWindow, RefusesPicturesItCannotShow) {
    EXPECT_THROW(imshow("Test Bad", cv::Mat()), cv::Exception);
    EXPECT_THROW(imshow("Test Bad", cv::Mat(2, 2, CV_32FC1, cv::Scalar(0))), cv::Exception);
}

namespace {

// A picture whose every pixel differs from its neighbours in blue-green-red.
cv::Mat Varied(int cols, int rows) {
    cv::Mat image(rows, cols, CV_8UC3);
    cv::RNG rng(cols * 31 + rows);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

QImage AsScreen(const cv::Mat& picture) {
    return ToQImage(picture).convertToFormat(QImage::Format_RGB32);
}

} // namespace

