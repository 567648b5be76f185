/*
 * Checks how histograms are drawn and counted, and how large images are held and freed. The
 * drawing tests hand DrawHistogram a list of plots, then look at single columns for bars and at
 * the rest for background, or compare whole plots with ones drawn from cv::calcHist. The counting
 * test puts a source's counts through an operation's sample map and wants the counts of the real
 * result. DrawHistogram overwrites its plots, so a test that needs an earlier drawing keeps a
 * clone.
 */
#include "imaging/Histogram.h"
#include "imaging/ImageMemory.h"
#include "imaging/ImgProcessor.h"
#include "tests/imaging/TestImages.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

const cv::Vec3b kBackground(200, 200, 200);
const cv::Vec3b kGrayBar(150, 150, 150);
// Indexed by channel. In OpenCV's BGR order these are red, green and blue.
const cv::Vec3b kPlotColours[3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};

// Only the first plot has a size, and its pixels are not initialised. The two empty ones show that
// the call under test takes the size from the first and paints the background itself.
std::vector<cv::Mat> Plots(int rows, int cols) {
    return {cv::Mat(rows, cols, CV_8UC3), cv::Mat(), cv::Mat()};
}

// True when every pixel of the plot above its bottom row is background, except in the given
// columns. The bottom row is left out: every bar, even an empty one, stands on it.
bool BackgroundAbove(const cv::Mat& plot, int first_col, int last_col) {
    for (int y = 0; y + 1 < plot.rows; ++y)
        for (int x = 0; x < plot.cols; ++x)
            if ((x < first_col || x > last_col) && plot.at<cv::Vec3b>(y, x) != kBackground)
                return false;
    return true;
}

// Checks from from_row down to and including the bottom row. The caller must give a column inside
// a CV_8UC3 plot, since at() checks bounds and type only in debug builds.
bool ColumnFilled(const cv::Mat& plot, int x, int from_row, const cv::Vec3b& colour) {
    for (int y = from_row; y < plot.rows; ++y)
        if (plot.at<cv::Vec3b>(y, x) != colour)
            return false;
    return true;
}

struct BarCase {
    const char* name;
    int width;
    int height;
    int value;  // every sample of the image
    int column; // where its bar must stand
};

void PrintTo(const BarCase& c, std::ostream* os) {
    *os << c.name;
}

class ImgHistogramBarTest : public ::testing::TestWithParam<BarCase> {};

// An image of one value has one full-height bar; every bin lands inside the plot.
TEST_P(ImgHistogramBarTest, SingleValueGivesOneFullBar) {
    const BarCase& c = GetParam();
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        // All 63 samples of a channel share one bin. That bin is also the fullest, so its bar must
        // reach row 0 whatever the plot's height.
        const cv::Mat src(7, 9, CV_8UC(channels), cv::Scalar::all(c.value));
        std::vector<cv::Mat> plots = Plots(c.height, c.width);
        ImgProcessor().DrawHistogram(src, plots);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const cv::Mat& plot = plots[k];
            // These stop the test on a mismatch because the pixel reads below rely on both size
            // and type. cv::Size takes the width first, the cv::Mat constructor the rows.
            ASSERT_EQ(plot.size(), cv::Size(c.width, c.height));
            ASSERT_EQ(plot.type(), CV_8UC3);
            if (channels == 1 && k > 0) {
                // Columns run from 0 to width - 1, so the range from width to width exempts none
                // and the whole plot above the bottom row must be background.
                EXPECT_TRUE(BackgroundAbove(plot, c.width, c.width)) << "plot should be plain";
                continue;
            }
            const cv::Vec3b colour = channels == 1 ? kGrayBar : kPlotColours[k];
            EXPECT_TRUE(ColumnFilled(plot, c.column, 0, colour));
            // The two-pixel pen spreads a bar over its neighbours, no further.
            EXPECT_TRUE(BackgroundAbove(plot, c.column - 1, c.column + 1));
        }
    }
}

// A bar stands at value * width / 256, rounded down: 220 * 220 / 256 = 189.06 gives 189, and 255 *
// 512 / 256 gives 510, one short of the last column. Narrow plots make bins share columns, and
// wide ones leave gaps between bars.
INSTANTIATE_TEST_SUITE_P(Widths, ImgHistogramBarTest,
                         ::testing::Values(BarCase{"Width220Darkest", 220, 180, 0, 0},
                                           BarCase{"Width220Middle", 220, 180, 128, 110},
                                           BarCase{"Width220Bin220", 220, 180, 220, 189},
                                           BarCase{"Width220Brightest", 220, 180, 255, 219},
                                           BarCase{"Width300", 300, 100, 200, 234},
                                           BarCase{"Width512TwoPerBin", 512, 180, 255, 510},
                                           BarCase{"Width256OnePerBin", 256, 50, 77, 77},
                                           BarCase{"Width100", 100, 60, 255, 99}),
                         [](const ::testing::TestParamInfo<BarCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ImgHistogramTest, BarsScaleToFullestBin) {
    cv::Mat src(1, 30, CV_8UC1, cv::Scalar(40)); // 40 twice as often as 200
    src(cv::Rect(20, 0, 10, 1)).setTo(200);
    // At width 256 bin i stands in column i. The counts 20 and 10 scale to 100 and 50 rows, so the
    // bar of 200 starts near row 50.
    std::vector<cv::Mat> plots = Plots(100, 256);
    ImgProcessor().DrawHistogram(src, plots);
    // Half of 100 rows, give or take the pen's round end.
    EXPECT_TRUE(ColumnFilled(plots[0], 200, 51, kGrayBar));
    // Three rows above the bar's nominal top, out of the pen's reach.
    EXPECT_EQ(plots[0].at<cv::Vec3b>(47, 200), kBackground);
    EXPECT_TRUE(ColumnFilled(plots[0], 40, 0, kGrayBar));
}

// Channel k is drawn in plot k, in that plot's colour, whatever the channel means.
TEST(ImgHistogramTest, ChannelGoesToItsOwnPlot) {
    // Value 0 belongs in column 0 and value 255 in column 255 * 220 / 256 = 219. Channels taken in
    // reverse order would put a bar at the wrong end of plot 0.
    const cv::Mat src(5, 5, CV_8UC3, cv::Scalar(0, 255, 255));
    std::vector<cv::Mat> plots = Plots(180, 220);
    ImgProcessor().DrawHistogram(src, plots);
    EXPECT_TRUE(ColumnFilled(plots[0], 0, 0, kPlotColours[0]));
    // A bar at the plot's edge can spread to one side only, hence two columns here and not three.
    EXPECT_TRUE(BackgroundAbove(plots[0], 0, 1));
    for (int k : {1, 2}) {
        EXPECT_TRUE(ColumnFilled(plots[k], 219, 0, kPlotColours[k])) << k;
        EXPECT_TRUE(BackgroundAbove(plots[k], 218, 219)) << k;
    }
}

// With neither one nor three channels no bars are drawn, yet all three plots still get the first
// plot's size, the colour type and the background.
TEST(ImgHistogramTest, OtherChannelCountsGivePlainPlots) {
    for (int channels : {2, 4}) {
        SCOPED_TRACE(channels);
        const cv::Mat src = RandomImage(6, 6, channels, 41);
        std::vector<cv::Mat> plots = Plots(30, 220);
        ImgProcessor().DrawHistogram(src, plots);
        for (const cv::Mat& plot : {plots[0], plots[1], plots[2]})
            EXPECT_TRUE(SameImage(plot, cv::Mat(30, 220, CV_8UC3, cv::Scalar::all(200))));
    }
}

TEST(ImgHistogramTest, FirstPlotSetsSizeAndExtrasStay) {
    const cv::Mat src = RandomImage(40, 50, 3, 42);
    cv::Mat extra = RandomImage(3, 3, 1, 43);
    // The first plot gives its size but not its type: it comes in with one channel and must come
    // out with three. The second has a wrong size of its own, which must give way.
    std::vector<cv::Mat> plots = {cv::Mat(100, 300, CV_8UC1), cv::Mat(5, 5, CV_8UC3), cv::Mat(),
                                  extra};
    ImgProcessor processor;
    processor.DrawHistogram(src, plots);
    // Deep copies, because the second call below may draw into the same buffers, and plain cv::Mat
    // copies would then be compared with themselves.
    const std::vector<cv::Mat> first = {plots[0].clone(), plots[1].clone(), plots[2].clone()};
    for (const cv::Mat& plot : first) {
        EXPECT_EQ(plot.size(), cv::Size(300, 100));
        EXPECT_EQ(plot.type(), CV_8UC3);
    }
    // Copying a cv::Mat shares its pixels, so an equal pointer means the fourth plot was not given
    // a new buffer.
    EXPECT_EQ(plots[3].data, extra.data);

    // Drawing over finished plots must give the same pictures, with nothing piling up from the
    // first call.
    processor.DrawHistogram(src, plots);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(SameImage(plots[k], first[k])) << k;
}

TEST(ImgHistogramTest, EmptyPlotListThrows) {
    std::vector<cv::Mat> plots;
    // The standard library's exception is expected here, not cv::Exception.
    EXPECT_THROW(ImgProcessor().DrawHistogram(cv::Mat(4, 4, CV_8UC1), plots), std::out_of_range);
}

} // namespace

namespace {

// The plots drawn straight from the library's own histogram of each plane.
std::vector<cv::Mat> ReferencePlots(const cv::Mat& src, int rows, int cols) {
    std::vector<cv::Mat> plots(3);
    for (cv::Mat& plot : plots)
        plot = cv::Mat(rows, cols, CV_8UC3, cv::Scalar(200, 200, 200));
    std::vector<cv::Mat> planes;
    cv::split(src, planes);
    const cv::Scalar colours[3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
    // A gray image has one plane, so plots 1 and 2 keep their plain background. There are three
    // plots and three colours, so src may have at most three channels.
    for (int k = 0; k < static_cast<int>(planes.size()); ++k) {
        const int hist_size = 256;
        // calcHist leaves out the upper bound, so 256 is needed to count samples of 255.
        const float range[] = {0, 256};
        const float* hist_range = range;
        cv::Mat hist;
        cv::calcHist(&planes[k], 1, nullptr, cv::Mat(), hist, 1, &hist_size, &hist_range);
        // Stretches the counts so that the emptiest bin becomes 0 and the fullest becomes rows,
        // the full height of the plot.
        cv::normalize(hist, hist, 0, rows, cv::NORM_MINMAX, -1, cv::Mat());
        const cv::Scalar colour = planes.size() == 1 ? cv::Scalar(150, 150, 150) : colours[k];
        // Each bar runs from its top to y = rows, just below the image, where cv::line clips it.
        // At 220 columns some neighbouring bins share a column, and the taller bar shows.
        for (int i = 0; i < 256; ++i)
            cv::line(plots[k], cv::Point(i * cols / 256, rows - cvRound(hist.at<float>(i))),
                     cv::Point(i * cols / 256, rows), colour, 2, cv::LINE_8, 0);
    }
    return plots;
}

} // namespace

TEST(ImgHistogramTest, SameBarsAsTheLibraryHistogramOnAnyPicture) {
    cv::Mat big(911, 1203, CV_8UC3);
    cv::randu(big, 0, 256);
    cv::Mat skewed(300, 401, CV_8UC3);
    cv::randn(skewed, 128, 20); // a peaked histogram, with long runs of the fullest bins
    cv::Mat gray;
    cv::cvtColor(big, gray, cv::COLOR_BGR2GRAY);
    // The views share their parent's pixels and have gaps between rows, so code that reads them as
    // one continuous block would count the wrong samples.
    const struct {
        const char* name;
        cv::Mat image;
    } cases[] = {
        {"colour", big},
        {"colour view, odd width", big(cv::Rect(3, 5, 777, 401))},
        {"peaked", skewed},
        {"gray", gray},
        {"gray view, odd width", gray(cv::Rect(1, 1, 301, 299))},
        {"one pixel", big(cv::Rect(0, 0, 1, 1))},
        {"one column", big(cv::Rect(10, 0, 1, 900))},
    };
    // The thread count is shared by the whole process, so it is put back at the end for later
    // tests. The loop uses EXPECT, not ASSERT, so a failed comparison does not skip that.
    const int threads = cv::getNumThreads();
    for (const int n : {1, 4}) {
        cv::setNumThreads(n);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(n));
            std::vector<cv::Mat> plots = Plots(180, 220);
            ImgProcessor().DrawHistogram(c.image, plots);
            const std::vector<cv::Mat> expected = ReferencePlots(c.image, 180, 220);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(cv::norm(plots[k], expected[k], cv::NORM_INF), 0) << "plot " << k;
        }
    }
    cv::setNumThreads(threads);
}

// The counts of a per-sample operation's result, derived from the source's counts through the
// operation's map, are the counts of the result itself, for every operation that maps samples.
TEST(ImgHistogramTest, DerivedCountsEqualARescan) {
    using Op = std::function<void(const cv::Mat&, cv::Mat&)>;
    // The lambdas below hold this by reference, so it must outlive them.
    ImgProcessor p;
    const struct {
        const char* name;
        Op op;
    } operations[] = {
        {"invert", [&](const cv::Mat& s, cv::Mat& d) { p.InvertImage(s, d); }},
        {"brightness +40", [&](const cv::Mat& s, cv::Mat& d) { p.AdjustBrightness(s, d, 40); }},
        {"brightness -300", [&](const cv::Mat& s, cv::Mat& d) { p.AdjustBrightness(s, d, -300); }},
        {"contrast x1.3", [&](const cv::Mat& s, cv::Mat& d) { p.AdjustContrast(s, d, 1.3); }},
        {"contrast x0.35", [&](const cv::Mat& s, cv::Mat& d) { p.AdjustContrast(s, d, 0.35); }},
        {"threshold 128", [&](const cv::Mat& s, cv::Mat& d) { p.ThresholdImage(s, d, 128); }},
    };
    const cv::Mat colour = RandomImage(97, 131, 3, 17);
    cv::Mat gray;
    cv::cvtColor(colour, gray, cv::COLOR_BGR2GRAY);
    // The last image gives each channel one value, both ends of the range and the threshold
    // itself, so mixed-up channels or an error at a limit would show.
    const cv::Mat images[] = {colour, colour(cv::Rect(3, 2, 61, 40)), gray,
                              cv::Mat(5, 7, CV_8UC3, cv::Scalar(0, 128, 255))};
    for (const auto& o : operations) {
        for (const cv::Mat& image : images) {
            SCOPED_TRACE(std::string(o.name) + ", channels " + std::to_string(image.channels()));
            const cv::Mat map = SampleMapOf(image, o.op);
            cv::Mat result;
            o.op(image, result);
            // A result of another type has no sample for each source sample, so the map must come
            // back empty and there are no counts to derive.
            if (result.type() != image.type()) {
                EXPECT_TRUE(map.empty()) << "no map where samples are not mapped one for one";
                continue;
            }
            ASSERT_FALSE(map.empty());
            // Where a map sends several values to one, their counts must add up in that bin. The
            // result's own pixels are not used here, only in the count below.
            const SampleCounts derived = MapSampleCounts(CountSamples(image), map);
            const SampleCounts counted = CountSamples(result);
            EXPECT_EQ(derived.channels, counted.channels);
            EXPECT_EQ(derived.bins, counted.bins);
        }
    }
}

// Large images from Tarvio's allocator hold, copy and free like any other, the last reference
// also when it is dropped on the background thread.
TEST(ImgMemoryTest, LargeImagesFromTheImageAllocator) {
    UseImageAllocator();
    const cv::Mat small = RandomImage(64, 48, 3, 5);
    cv::Mat large;
    cv::resize(small, large, cv::Size(2400, 1600), 0, 0, cv::INTER_NEAREST); // 11 MiB
    cv::Mat inverted;
    ImgProcessor().InvertImage(large, inverted);
    cv::Mat twice;
    ImgProcessor().InvertImage(inverted, twice);
    EXPECT_EQ(cv::norm(twice, large, cv::NORM_INF), 0);
    EXPECT_EQ(CountSamples(large).bins, CountSamples(large.clone()).bins);
    // This is the only reference to these pixels, so the buffer goes when the background thread
    // drops it. The move must leave the local image empty, as checked below.
    ReleaseLater(std::move(inverted));
    // A view, by contrast, shares its buffer with large, so dropping it must not free the pixels.
    ReleaseLater(large(cv::Rect(0, 0, 10, 10)));
    EXPECT_TRUE(inverted.empty());
    cv::Mat after(1600, 2400, CV_8UC3, cv::Scalar::all(7));
    // countNonZero takes one channel only, hence the reshape. The comparison marks each sample
    // that is not 7, so 0 means the new image was filled throughout.
    EXPECT_EQ(cv::countNonZero(after.reshape(1) != 7), 0);
}
