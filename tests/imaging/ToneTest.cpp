#include "imaging/ImgProcessor.h"

#include <gtest/gtest.h>

TEST(ImgProcessorToneTest, ThresholdSplitsAtLevel) {
    cv::Mat img = (cv::Mat_<uchar>(1, 3) << 127, 128, 129);
    ImgProcessor proc;
    proc.ThresholdImage(img, img, 128);
    EXPECT_EQ(img.at<uchar>(0, 0), 0);
    EXPECT_EQ(img.at<uchar>(0, 1), 0);
    EXPECT_EQ(img.at<uchar>(0, 2), 255);
}
