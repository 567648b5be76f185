// The whole-picture turns, scaling with a choice of filter, and straightening, each against the
// OpenCV call it must match sample for sample; the straightened crop against a search of every
// size.

#include "imaging/ImgProcessor.h"
#include "tests/imaging/TestImages.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// Single rows and columns, odd and even, square, and sizes across the 128-pixel tiles.
const std::vector<cv::Size> kTurnSizes = {{1, 1},   {1, 9},     {9, 1},    {2, 3},
                                          {8, 8},   {9, 9},     {100, 50}, {51, 101},
                                          {130, 1}, {257, 190}, {128, 129}};

TEST(TurnImageTest, SameAsCvRotateAndEachUndoesTheOther) {
    // The seed moves on with every case, so each gets pixels of its own, yet a failure repeats
    // with the same picture on the next run.
    std::uint64_t seed = 300;
    for (const cv::Size& size : kTurnSizes)
        for (int channels : {1, 2, 3, 4})
            for (bool clockwise : {true, false}) {
                SCOPED_TRACE(::testing::Message()
                             << size << " x" << channels << (clockwise ? " cw" : " ccw"));
                const cv::Mat src = RandomImage(size.height, size.width, channels, ++seed);
                cv::Mat expected;
                cv::rotate(src, expected,
                           clockwise ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
                cv::Mat dst(3, 5, CV_8UC1, cv::Scalar(7)); // wrong size and type: replaced
                ImgProcessor().TurnImage(src, dst, clockwise);
                ASSERT_TRUE(SameImage(dst, expected));
                // In place, then back.
                cv::Mat image = src.clone();
                // Source and destination are the same Mat although the turn swaps its sides: a 257
                // x 190 picture must come back as 190 x 257.
                ImgProcessor().TurnImage(image, image, clockwise);
                ASSERT_TRUE(SameImage(image, expected));
                // The opposite turn has to restore every sample and the original shape, which ties
                // the two directions to each other as well as to cv::rotate.
                ImgProcessor().TurnImage(image, image, !clockwise);
                ASSERT_TRUE(SameImage(image, src));
            }
}

// A square keeps its size and type when turned, so allocating the destination by size and type
// would hand back the source's own buffer. The turn would then overwrite pixels it has yet to
// read, along with those seen through any other header.
TEST(TurnImageTest, SquareInPlaceAndSharedBuffer) {
    const cv::Mat src = RandomImage(64, 64, 3, 310);
    cv::Mat expected;
    cv::rotate(src, expected, cv::ROTATE_90_CLOCKWISE);
    cv::Mat image = src.clone();
    cv::Mat shared = image; // another header on the same pixels stays as it was
    ImgProcessor().TurnImage(image, image, true);
    EXPECT_TRUE(SameImage(image, expected));
    EXPECT_TRUE(SameImage(shared, src));
}

TEST(TurnImageTest, OtherDepthsGoThroughCvRotate) {
    cv::Mat src(5, 7, CV_16UC3);
    // The samples go far beyond 255, so handling them as single bytes could not give the expected
    // picture.
    cv::randu(src, 0, 65535);
    cv::Mat expected, dst;
    cv::rotate(src, expected, cv::ROTATE_90_COUNTERCLOCKWISE);
    ImgProcessor().TurnImage(src, dst, false);
    EXPECT_TRUE(SameImage(dst, expected));
}

// Flips in bands of rows: sizes across and within a band, in place and into a shared buffer.
TEST(FlipImageTest, SameAsCvFlipAcrossBands) {
    std::uint64_t seed = 370;
    for (const cv::Size& size : {cv::Size(7, 5), cv::Size(257, 190), cv::Size(3, 128),
                                 cv::Size(130, 129), cv::Size(1, 300)})
        for (int channels : {1, 3, 4})
            for (bool horizontal : {true, false}) {
                SCOPED_TRACE(::testing::Message() << size << " x" << channels
                                                  << (horizontal ? " horizontal" : " vertical"));
                const cv::Mat src = RandomImage(size.height, size.width, channels, ++seed);
                cv::Mat expected;
                // OpenCV's flip code 1 mirrors left to right and 0 mirrors top to bottom.
                cv::flip(src, expected, horizontal ? 1 : 0);
                cv::Mat dst;
                ImgProcessor().FlipImage(src, dst, horizontal);
                ASSERT_TRUE(SameImage(dst, expected));
                cv::Mat image = src.clone();
                // A second header on the same pixels. A flip never changes the size, so nothing
                // forces a new buffer, and the check on `shared` below proves that the result was
                // not written over the old one.
                const cv::Mat shared = image;
                ImgProcessor().FlipImage(image, image, horizontal);
                ASSERT_TRUE(SameImage(image, expected));
                ASSERT_TRUE(SameImage(shared, src)) << "a picture shared with a history entry";
            }
}

// Sizes are given width first, while RandomImage takes rows first, hence the swapped order where
// the source is made.
struct ScaleCase {
    cv::Size from, to;
};

TEST(ScaleImageTest, SameAsCvResizeWithTheFilter) {
    // Down, up, one side each way, the same size, and down to a single pixel.
    const std::vector<ScaleCase> cases = {
        {{64, 48}, {32, 24}}, {{64, 48}, {41, 17}}, {{30, 20}, {45, 30}}, {{30, 20}, {60, 10}},
        {{30, 20}, {30, 20}}, {{30, 20}, {1, 1}},   {{7, 5}, {64, 3}}};
    // The expected OpenCV filter depends on the direction of scaling as well as on the setting, so
    // each entry names both.
    struct Filter {
        Resampling resampling;
        int shrink, grow; // what cv::resize is given when no side grows, and otherwise
    };
    // Automatic averages areas when shrinking and uses Lanczos otherwise; the other two settings
    // use the same filter both ways.
    const Filter filters[] = {{Resampling::Automatic, cv::INTER_AREA, cv::INTER_LANCZOS4},
                              {Resampling::Bilinear, cv::INTER_LINEAR, cv::INTER_LINEAR},
                              {Resampling::Nearest, cv::INTER_NEAREST, cv::INTER_NEAREST}};
    std::uint64_t seed = 320;
    for (const ScaleCase& c : cases)
        for (const Filter& f : filters)
            for (int channels : {1, 3}) {
                SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to << " filter "
                                                  << int(f.resampling) << " x" << channels);
                const cv::Mat src = RandomImage(c.from.height, c.from.width, channels, ++seed);
                // Both sides must stay equal or get smaller. 30 x 20 to 30 x 20 therefore counts
                // as shrinking, but 30 x 20 to 60 x 10 takes the growing filter because its width
                // grows.
                const bool shrinks = c.to.width <= c.from.width && c.to.height <= c.from.height;
                cv::Mat expected;
                cv::resize(src, expected, c.to, 0, 0, shrinks ? f.shrink : f.grow);
                cv::Mat image = src.clone();
                // Only the in-place form is run, so the source has to remain readable while a
                // destination of another size is filled.
                ImgProcessor().ScaleImage(image, image, c.to, f.resampling);
                ASSERT_TRUE(SameImage(image, expected));
            }
}

TEST(ScaleImageTest, RejectsEmptySize) {
    cv::Mat image = RandomImage(8, 8, 3, 330);
    // One side of zero is enough to be refused, even with a valid height beside it.
    EXPECT_THROW(ImgProcessor().ScaleImage(image, image, cv::Size(0, 4), Resampling::Automatic),
                 cv::Exception);
}

// The picture turned about its centre with the crop's centre put on it, as the test sees it.
cv::Mat CropMatrix(cv::Size size, cv::Size crop, double angle) {
    // The centre is counted between pixel centres, hence the - 1: a picture 7 x 5 turns about (3,
    // 2), the middle of its middle pixel.
    cv::Mat m = cv::getRotationMatrix2D(
        cv::Point2f((size.width - 1) / 2.0f, (size.height - 1) / 2.0f), angle, 1.0);
    // Moves the picture's centre onto the crop's. From width 7 to width 5 the shift is -1, which
    // takes the centre from 3 to 2.
    m.at<double>(0, 2) += (crop.width - size.width) / 2.0;
    m.at<double>(1, 2) += (crop.height - size.height) / 2.0;
    return m;
}

// Every pixel of the crop, mapped back into the picture, lands on or between pixel centres.
bool EveryPixelInside(cv::Size size, cv::Size crop, double angle) {
    // CropMatrix leads from the picture to the crop, so its inverse tells where in the picture
    // each crop pixel is sampled.
    cv::Mat inv;
    cv::invertAffineTransform(CropMatrix(size, crop, angle), inv);
    const cv::Matx23d m(inv);
    // Rounding in the inverse can put a pixel a hair outside the edge. Without the slack a crop
    // that touches the border exactly, such as the whole picture at angle 0, could be turned down.
    constexpr double kSlack = 1e-6;
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x) {
            const double sx = m(0, 0) * x + m(0, 1) * y + m(0, 2);
            const double sy = m(1, 0) * x + m(1, 1) * y + m(1, 2);
            // The limits are the outermost pixel centres, not the picture's outer edges: past them
            // bilinear sampling would mix in the border colour.
            if (sx < -kSlack || sy < -kSlack || sx > size.width - 1 + kSlack ||
                sy > size.height - 1 + kSlack)
                return false;
        }
    return true;
}

// The largest crop of the picture's proportions (the longer side whole, the other rounded)
// that passes the pixel-by-pixel check, trying every size.
cv::Size LargestCropBySearch(cv::Size size, double angle) {
    // Stays empty if no size passes. The loop goes on after a size fails, so the answer is the
    // largest that fits even if a smaller one did not.
    cv::Size best;
    const bool wide = size.width >= size.height;
    const int longer = std::max(size.width, size.height);
    const int shorter = std::min(size.width, size.height);
    for (int n = 1; n <= longer; ++n) {
        // The shorter side follows the longer one by rounding and never drops to 0. For 40 x 9, n
        // = 10 gives 2.25 and so 2, while n = 1 gives 0.225, which is raised to 1.
        const int other = std::max(1, int(std::lround(double(n) * shorter / longer)));
        const cv::Size crop = wide ? cv::Size(n, other) : cv::Size(other, n);
        if (EveryPixelInside(size, crop, angle))
            best = crop;
    }
    return best;
}

// The search checks the pixels of every candidate size, so its cost grows roughly with the cube of
// the side; large pictures added here slow the test quickly.
const std::vector<cv::Size> kStraightenSizes = {{1, 1},   {2, 3},   {7, 5},  {5, 7},  {12, 12},
                                                {31, 17}, {17, 31}, {40, 9}, {64, 48}};
const std::vector<double> kStraightenAngles = {0.0,  0.1,  -0.1,  1.0,  -3.7,
                                               10.0, 22.5, -30.0, 45.0, -45.0};

TEST(StraightenTest, CropIsTheLargestThatStaysInside) {
    for (const cv::Size& size : kStraightenSizes)
        for (double angle : kStraightenAngles) {
            SCOPED_TRACE(::testing::Message() << size << " at " << angle);
            EXPECT_EQ(StraightenSize(size, angle), LargestCropBySearch(size, angle));
        }
    // Without a turn nothing may be cut off, here at a size where the search would be slow.
    EXPECT_EQ(StraightenSize({6000, 4000}, 0.0), cv::Size(6000, 4000));
    // An empty picture has an empty crop, with no division by its zero sides showing through.
    EXPECT_EQ(StraightenSize({0, 0}, 10.0), cv::Size());
}

TEST(StraightenTest, SameAsWarpOfTheCropAndNoBlackCorner) {
    std::uint64_t seed = 340;
    for (const cv::Size& size : kStraightenSizes)
        for (double angle : kStraightenAngles)
            for (int channels : {1, 3}) {
                SCOPED_TRACE(::testing::Message() << size << " at " << angle << " x" << channels);
                const cv::Mat src = RandomImage(size.height, size.width, channels, ++seed);
                const cv::Size crop = StraightenSize(size, angle);
                cv::Mat expected;
                // The matrix leads from picture to crop and cv::warpAffine inverts it itself, so
                // it is passed as it is. The crop size comes from StraightenSize, which makes this
                // a check of the samples; the crop itself is held against the search in the test
                // above.
                cv::warpAffine(src, expected, CropMatrix(size, crop, angle), crop, cv::INTER_LINEAR,
                               cv::BORDER_CONSTANT, cv::Scalar());
                cv::Mat image = src.clone();
                ImgProcessor().StraightenImage(image, image, angle);
                ASSERT_TRUE(SameImage(image, expected));
                // Black outside would pull a flat picture's samples down.
                const cv::Mat flat(size, src.type(), cv::Scalar::all(200));
                cv::Mat out;
                ImgProcessor().StraightenImage(flat, out, angle);
                // The comparison gives a mask that is nonzero wherever a sample is not 200, so a
                // count of 0 means every sample kept its value. The picture is reshaped to one
                // channel because cv::countNonZero accepts no more.
                ASSERT_EQ(cv::countNonZero(out.reshape(1) != 200), 0);
            }
}

// The angle is in degrees, and y grows downwards. A line falling to the right, from (0, 0) to
// (100, 10), needs a positive angle, which turns the picture counter-clockwise. Swapping the two
// ends must not change the answer.
TEST(StraightenTest, LevellingAngleMakesTheLineLevelOrUpright) {
    struct Case {
        cv::Point2d from, to;
        double angle;
    };
    // About 5.71 degrees, the tilt of a line that leaves its axis by 10 over a length of 100.
    const double t = std::atan(0.1) * 180 / CV_PI;
    // Lines nearer the vertical are brought upright instead of level, so (0, 0) to (10, 100)
    // expects -t and not a turn of over 80 degrees. The exact diagonal goes level with 45, and two
    // equal points, which have no direction, give 0.
    const Case cases[] = {
        {{0, 0}, {100, 0}, 0},    {{100, 0}, {0, 0}, 0},   {{0, 0}, {100, 10}, t},
        {{100, 10}, {0, 0}, t},   {{0, 10}, {100, 0}, -t}, {{0, 0}, {0, 100}, 0},
        {{0, 0}, {10, 100}, -t},  {{10, 100}, {0, 0}, -t}, {{10, 0}, {0, 100}, t},
        {{0, 0}, {100, 100}, 45}, {{5, 5}, {5, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
        const double angle = LevellingAngle(c.from, c.to);
        EXPECT_NEAR(angle, c.angle, 1e-9);
        // Turned by it about its start, the line runs level or upright.
        const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(c.from), angle, 1.0);
        const cv::Matx23d r(m);
        // Turning about the start leaves that point in place, so subtracting it gives the turned
        // line as a vector: y near 0 means level, x near 0 means upright. The tolerance is in
        // pixels, wider than the one for the angle.
        const double x = r(0, 0) * c.to.x + r(0, 1) * c.to.y + r(0, 2) - c.from.x;
        const double y = r(1, 0) * c.to.x + r(1, 1) * c.to.y + r(1, 2) - c.from.y;
        EXPECT_TRUE(std::abs(x) < 1e-4 || std::abs(y) < 1e-4) << x << ", " << y;
    }
}

TEST(StraightenTest, ZeroKeepsThePicture) {
    const cv::Mat src = RandomImage(40, 61, 3, 350);
    cv::Mat dst;
    // At angle 0 the crop is the whole picture and each sample falls on a pixel centre, so
    // interpolation must not change a single value.
    ImgProcessor().StraightenImage(src, dst, 0.0);
    EXPECT_TRUE(SameImage(dst, src));
}

TEST(StraightenTest, LargePictureStaysExact) {
    // Across many tiles of the warp, in both directions.
    const cv::Mat src = RandomImage(300, 420, 3, 360);
    // One moderate turn and one close to 45 degrees the other way, where source rows and columns
    // advance almost equally for each crop pixel.
    for (double angle : {7.3, -44.9}) {
        SCOPED_TRACE(angle);
        // The crop is taken from StraightenSize for both sides of the comparison, so only the
        // samples are being tested at this size.
        const cv::Size crop = StraightenSize(src.size(), angle);
        cv::Mat expected, dst;
        cv::warpAffine(src, expected, CropMatrix(src.size(), crop, angle), crop, cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT, cv::Scalar());
        ImgProcessor().StraightenImage(src, dst, angle);
        EXPECT_TRUE(SameImage(dst, expected));
    }
}

} // namespace
