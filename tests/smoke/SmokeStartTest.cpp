// Starts the real tarvio binary on a private Xvfb display and looks at the screen: the blank
// pictures after start, and the window closed the way a window manager would.

#include "SmokeSession.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

using namespace smoke;

TEST(Smoke, MainWindowAppearsWithItsBlankPicturesAndClosesCleanly) {
    Session tarvio("start");
    ASSERT_TRUE(tarvio.started()) << "Xvfb did not start; see " TARVIO_SMOKE_LOG_DIR;

    std::optional<cv::Rect> picture, histogram;
    const cv::Mat shot = tarvio.GrabUntil(30s, [&](const cv::Mat& image) {
        picture = FindSolid(image, {kBlankWidth, kBlankHeight}, kBlankGray);
        histogram = FindSolid(image, {220, 180}, 200);
        return picture && histogram;
    });
    cv::imwrite(TARVIO_SCREENSHOT, shot);
    ASSERT_FALSE(tarvio.Ended()) << "tarvio ended on its own";
    EXPECT_TRUE(picture.has_value()) << "no 610x400 picture of gray 150; see " TARVIO_SCREENSHOT;
    EXPECT_TRUE(histogram.has_value()) << "no 220x180 histogram of gray 200";
    if (picture && histogram) {
        EXPECT_GT(histogram->x, picture->x + kBlankWidth)
            << "the histogram sits right of the image";
    }

    const std::optional<int> code = tarvio.Close();
    ASSERT_TRUE(code.has_value()) << "closing the window did not end the process";
    EXPECT_EQ(*code, 0);
}
