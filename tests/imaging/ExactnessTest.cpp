// Every operation against a plain reference, on random images of odd size with 1, 3 and 4
// channels, continuous or as a view into a larger image, in place or into a separate image.

#include "imaging/ImgProcessor.h"
#include "tests/imaging/TestImages.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using Run = std::function<void(ImgProcessor&, const cv::Mat&, cv::Mat&)>;
// Writes the expected result into dst, which holds what the destination held before the call.
using Reference = std::function<void(const cv::Mat&, cv::Mat&)>;

// One row of the table that both tests walk: run drives ImgProcessor, and reference builds the
// image that run must reproduce exactly. The name ends up in the gtest case name, so it must be
// unique and made of letters, digits or underscores.
struct Operation {
    std::string name;
    std::vector<int> channels; // the channel counts the operation is given
    Run run;
    Reference reference;
};

// The per-sample rule, sample by sample; other channel counts keep the destination as it was.
Reference PerSample(std::function<uchar(int)> rule) {
    // The rule is captured by copy because the parameter is gone once PerSample returns, while the
    // returned function lives on in the table.
    return [rule](const cv::Mat& src, cv::Mat& dst) {
        if (src.channels() != 1 && src.channels() != 3)
            return;
        // Nothing is allocated here: dst must already have the size and type of src. Both tests
        // ensure that by passing a clone as the expected image.
        for (int y = 0; y < src.rows; ++y)
            for (int x = 0; x < src.cols * src.channels(); ++x)
                dst.ptr<uchar>(y)[x] = rule(src.ptr<uchar>(y)[x]);
    };
}

// Each pixel from its mirror image, left to right or top to bottom.
void Mirrored(const cv::Mat& src, cv::Mat& dst, bool horizontal) {
    // Built in a fresh buffer, so no pixel is overwritten before its mirror partner has been read.
    cv::Mat out(src.size(), src.type());
    const std::size_t pixel = src.elemSize();
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x) {
            // With 23 rows a vertical flip fills row 0 from row 22, and the middle row 11 from
            // itself.
            const int from_y = horizontal ? y : src.rows - 1 - y;
            const int from_x = horizontal ? src.cols - 1 - x : x;
            // Copying elemSize bytes moves the pixel as a whole, so the channels keep their order
            // while the pixels swap places.
            std::memcpy(out.ptr(y) + x * pixel, src.ptr(from_y) + from_x * pixel, pixel);
        }
    // This rebinds the header to the new buffer and leaves the old pixels of dst alone; callers
    // must read the result through dst.
    dst = out;
}

// The centre comes from integer division before the conversion to double: a 37 by 23 image gives
// 18 and 11, not 18.5 and 11.5. A half-pixel difference here would shift every sample that the
// undistortion interpolates.
const cv::Mat_<double> Camera(const cv::Mat& src) {
    return (cv::Mat_<double>(3, 3) << 500.0, 10.0, double(src.cols / 2), 0.0, 500.0,
            double(src.rows / 2), 0.0, 0.0, 1.0);
}

// Adding a row here is enough to have an operation tested in all layouts and on the large image.
// Each reference either writes its result into dst or leaves dst alone, and an untouched dst means
// the operation must not change its destination either.
std::vector<Operation> Operations() {
    const std::vector<int> all = {1, 3, 4};
    return {
        {"BrightnessUp", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.AdjustBrightness(s, d, 87); },
         PerSample([](int v) { return cv::saturate_cast<uchar>(v + 87); })},
        {"BrightnessDown", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.AdjustBrightness(s, d, -140); },
         PerSample([](int v) { return cv::saturate_cast<uchar>(v - 140); })},
        // 2.5 times an odd sample ends in .5: ties must go to the even neighbour.
        {"ContrastTies", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.AdjustContrast(s, d, 2.5); },
         PerSample([](int v) { return cv::saturate_cast<uchar>(cvRound(2.5 * v)); })},
        {"ContrastUp", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.AdjustContrast(s, d, 1.3); },
         PerSample([](int v) { return cv::saturate_cast<uchar>(cvRound(1.3 * v)); })},
        {"ContrastDown", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.AdjustContrast(s, d, 0.3); },
         PerSample([](int v) { return cv::saturate_cast<uchar>(cvRound(0.3 * v)); })},
        {"Invert", all, [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.InvertImage(s, d); },
         PerSample([](int v) { return uchar(255 - v); })},
        {"ToGray", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.ConvertToGray(s, d); },
         [](const cv::Mat& s, cv::Mat& d) {
             // With 1 or 4 channels the destination must keep its old pixels. With 3 channels
             // cvtColor reallocates d as a one-channel image, so the type of the result is checked
             // too.
             if (s.channels() == 3)
                 cv::cvtColor(s, d, cv::COLOR_BGR2GRAY);
         }},
        {"ColorToHsv",
         {3},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             p.ConvertColor(s, d, cv::COLOR_BGR2HSV);
         },
         [](const cv::Mat& s, cv::Mat& d) { cv::cvtColor(s, d, cv::COLOR_BGR2HSV); }},
        {"ColorFromYCrCb",
         {3},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             // Random triples need not be valid YCrCb colours: 255, 255, 255 gives a red far above
             // 255, so the clamping is exercised as well.
             p.ConvertColor(s, d, cv::COLOR_YCrCb2BGR);
         },
         [](const cv::Mat& s, cv::Mat& d) { cv::cvtColor(s, d, cv::COLOR_YCrCb2BGR); }},
        {"Threshold", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.ThresholdImage(s, d, 100); },
         [](const cv::Mat& s, cv::Mat& d) {
             // This shares the pixels of s at first. For 3 channels cvtColor gives gray a new
             // one-channel buffer, so s stays intact; 1 and 4 channels are thresholded sample by
             // sample as they are.
             cv::Mat gray = s;
             if (s.channels() == 3)
                 cv::cvtColor(s, gray, cv::COLOR_BGR2GRAY);
             // The comparison is strict: a sample of 100 becomes 0 and 101 becomes 255.
             cv::threshold(gray, d, 100, 255, cv::THRESH_BINARY);
         }},
        {"Equalize",
         {1},
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.EqualizeImage(s, d); },
         [](const cv::Mat& s, cv::Mat& d) { cv::equalizeHist(s, d); }},
        {"Rotate", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.RotateImage(s, d, 33.0); },
         [](const cv::Mat& s, cv::Mat& d) {
             // The integer centre, (18, 11) for 37 by 23, is part of the expected result. The
             // output keeps the source size, so corners are cut off and uncovered areas turn
             // black.
             const cv::Mat m =
                 cv::getRotationMatrix2D(cv::Point2f(s.cols / 2, s.rows / 2), 33.0, 1.0);
             cv::warpAffine(s, d, m, s.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
         }},
        // Whole-pixel turns take a copy of their own; the warp is what they must give.
        {"RotateQuarter", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.RotateImage(s, d, -90.0); },
         [](const cv::Mat& s, cv::Mat& d) {
             // The canvas is not turned with the picture. At 37 by 23 the 23 source rows land in
             // columns 7 to 29, and the columns on either side must come out black.
             const cv::Mat m =
                 cv::getRotationMatrix2D(cv::Point2f(s.cols / 2, s.rows / 2), -90.0, 1.0);
             cv::warpAffine(s, d, m, s.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
         }},
        {"RotateHalf", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.RotateImage(s, d, 180.0); },
         [](const cv::Mat& s, cv::Mat& d) {
             // About (18, 11), column x comes from 36 - x and row y from 22 - y, so with odd sizes
             // the picture covers the whole canvas. With an even width or height the integer
             // centre would leave a black line at one edge.
             const cv::Mat m =
                 cv::getRotationMatrix2D(cv::Point2f(s.cols / 2, s.rows / 2), 180.0, 1.0);
             cv::warpAffine(s, d, m, s.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
         }},
        {"FlipHorizontal", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.FlipImage(s, d, true); },
         [](const cv::Mat& s, cv::Mat& d) { Mirrored(s, d, true); }},
        {"FlipVertical", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.FlipImage(s, d, false); },
         [](const cv::Mat& s, cv::Mat& d) { Mirrored(s, d, false); }},
        {"Resize", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             // Width 29 and height 41 shrink the 37 columns but stretch the 23 rows, so one case
             // covers both directions. The result cannot fit the old destination, which has to be
             // replaced.
             p.ResizeImage(s, d, cv::Size(29, 41));
         },
         [](const cv::Mat& s, cv::Mat& d) {
             cv::resize(s, d, cv::Size(29, 41), 0, 0, cv::INTER_LINEAR);
         }},
        {"BlurOdd", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.BlurImage(s, d, 5); },
         [](const cv::Mat& s, cv::Mat& d) { cv::blur(s, d, cv::Size(5, 5)); }},
        {"BlurEven", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.BlurImage(s, d, 4); },
         [](const cv::Mat& s, cv::Mat& d) { cv::blur(s, d, cv::Size(4, 4)); }},
        // Wider and taller than the image itself.
        {"BlurHuge", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.BlurImage(s, d, 61); },
         [](const cv::Mat& s, cv::Mat& d) { cv::blur(s, d, cv::Size(61, 61)); }},
        {"Noise", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) {
             // Reseeding just before the call makes the operation and the reference draw the same
             // sequence. The match therefore depends on AddNoise drawing from std::rand in the
             // same order, row first and then column, once per point.
             std::srand(7);
             p.AddNoise(s, d, 300);
         },
         [](const cv::Mat& s, cv::Mat& d) {
             std::srand(7);
             // Unlike the per-sample operations, noise on 4 channels is expected to give a plain
             // copy of the source, since neither branch below then applies.
             d = s.clone();
             for (int i = 0; i < 300; ++i) {
                 const int row = std::rand() % s.rows;
                 const int col = std::rand() % s.cols;
                 if (s.channels() == 1)
                     d.at<uchar>(row, col) = 255;
                 if (s.channels() == 3)
                     d.at<cv::Vec3b>(row, col) = cv::Vec3b(255, 255, 255);
             }
         }},
        {"Distort", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.DistortImage(s, d, 0.4, 0.2, 0.3); },
         [](const cv::Mat& s, cv::Mat& d) {
             // OpenCV reads the four values as k1, k2, p1, p2, so the three arguments 0.4, 0.2 and
             // 0.3 land in the first, third and fourth places and k2 stays 0.
             const cv::Mat_<double> coeffs = (cv::Mat_<double>(4, 1) << 0.4, 0.0, 0.2, 0.3);
             d = s.clone();
             cv::undistort(s, d, Camera(s), coeffs);
         }},
        {"Edges", all,
         [](ImgProcessor& p, const cv::Mat& s, cv::Mat& d) { p.DetectEdges(s, d, 150.0, 50.0); },
         [](const cv::Mat& s, cv::Mat& d) { cv::Canny(s, d, 150.0, 50.0, 3, false); }},
    };
}

enum class Layout { Continuous, View };

// Holds its Operation by value, because the table returned by Operations() is a temporary that
// does not outlive Cases().
struct Case {
    Operation op;
    int channels;
    Layout layout;
    bool in_place;
};

// Each pair of operation and channel count yields four cases, two layouts times in place or
// separate; an operation with three channel counts gives twelve.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Operation& op : Operations())
        for (int channels : op.channels)
            for (Layout layout : {Layout::Continuous, Layout::View})
                for (bool in_place : {true, false})
                    cases.push_back({op, channels, layout, in_place});
    return cases;
}

// Gives names such as Invert_3ch_View_InPlace. All four parts are needed to keep the names
// distinct, which gtest requires.
std::string Name(const Case& c) {
    return c.op.name + "_" + std::to_string(c.channels) + "ch_" +
           (c.layout == Layout::View ? "View" : "Continuous") + "_" +
           (c.in_place ? "InPlace" : "Separate");
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return Name(info.param);
}

// Keeps gtest from listing each case as a byte dump.
void PrintTo(const Case& c, std::ostream* os) {
    *os << Name(c);
}

class ImgExactnessTest : public ::testing::TestWithParam<Case> {};

TEST_P(ImgExactnessTest, MatchesReference) {
    const Case& c = GetParam();
    const int rows = 23, cols = 37;
    const bool view = c.layout == Layout::View;
    // A view sits inside random surroundings, which must stay as they were.
    const cv::Rect roi = view ? cv::Rect(5, 4, cols, rows) : cv::Rect(0, 0, cols, rows);
    // The parent of a view is 48 by 32, which leaves margins of 5 columns left, 6 right, 4 rows
    // above and 5 below, so a stray write on any side shows up.
    const cv::Size parent_size = view ? cv::Size(cols + 11, rows + 9) : cv::Size(cols, rows);

    // Different seeds keep the old destination pixels distinct from the source, so an operation
    // that wrongly copies or wrongly skips its output is noticed.
    cv::Mat src_parent = RandomImage(parent_size.height, parent_size.width, c.channels, 11);
    cv::Mat dst_parent = RandomImage(parent_size.height, parent_size.width, c.channels, 12);
    const cv::Mat src_before = src_parent.clone();
    const cv::Mat dst_before = dst_parent.clone();
    // Both are headers on the pixels of their parents, so whatever is written through them can be
    // seen in the parent afterwards.
    cv::Mat src = src_parent(roi);
    cv::Mat dst = dst_parent(roi);

    // The whole parent is cloned, not just the view, because OpenCV filters such as cv::blur read
    // real neighbours from beyond the edge of a view. A reference run on a cut-out copy would see
    // other border pixels.
    const cv::Mat ref_parent = src_parent.clone();
    const cv::Mat ref_src = ref_parent(roi);
    // Starts as whatever the destination holds before the call: the source itself when in place,
    // the old noise otherwise. Operations that leave the destination alone are compared against
    // exactly this.
    cv::Mat expected = c.in_place ? ref_src.clone() : dst.clone();
    c.op.reference(ref_src, expected);

    ImgProcessor processor;
    // In place, the same cv::Mat object is passed as source and destination, so reallocating the
    // destination also replaces the source header.
    cv::Mat& target = c.in_place ? src : dst;
    c.op.run(processor, src, target);
    EXPECT_TRUE(SameImage(target, expected));

    if (!c.in_place) {
        EXPECT_TRUE(SameImage(src_parent, src_before)) << "source written";
    }
    // Outside the view nothing changes; inside it, only if the result was written there.
    const cv::Mat& target_parent = c.in_place ? src_parent : dst_parent;
    cv::Mat expected_parent = (c.in_place ? src_before : dst_before).clone();
    // A view keeps the datastart of its parent, so equality means the target still lies in the
    // parent's memory. If the operation allocated a new buffer, as Resize must for 29 by 41, the
    // parent has to be unchanged even inside the view.
    if (target.datastart == target_parent.datastart)
        expected.copyTo(expected_parent(roi));
    EXPECT_TRUE(SameImage(target_parent, expected_parent)) << "surroundings written";
}

// Larger images take OpenCV's multi-threaded and vectorised paths, which must be as safe in
// place as the small ones.
TEST(ImgInPlaceTest, LargeImagesMatchReference) {
    for (const Operation& op : Operations())
        for (int channels : op.channels) {
            if (channels == 4)
                continue;
            SCOPED_TRACE(op.name + " " + std::to_string(channels) + "ch");
            const cv::Mat src = RandomImage(803, 1201, channels, 13);
            // Begins as a copy of the source because the run below is in place, and it gives the
            // reference a buffer separate from the one it reads.
            cv::Mat expected = src.clone();
            op.reference(src, expected);
            cv::Mat image = src.clone();
            ImgProcessor processor;
            op.run(processor, image, image);
            EXPECT_TRUE(SameImage(image, expected));
        }
}

// Cases() is evaluated once to fill the suite, and CaseName turns each entry into its test name,
// by which a single combination can be selected with a gtest filter.
INSTANTIATE_TEST_SUITE_P(AllOperations, ImgExactnessTest, ::testing::ValuesIn(Cases()), CaseName);

} // namespace
