#include "imaging/UndistortMap.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

namespace {

struct MapCase {
    const char* name;
    cv::Size size;
    cv::Vec4d coeffs; // k1, k2, p1, p2
    int shift;        // rows the view's principal point is moved up by, as for one stripe
};

void PrintTo(const MapCase& c, std::ostream* os) {
    *os << c.name;
}

// OpenCV's own choice between its vector paths, switched for one test.
class Optimized {
public:
    explicit Optimized(bool on) : m_was(cv::useOptimized()) { cv::setUseOptimized(on); }
    ~Optimized() { cv::setUseOptimized(m_was); }

private:
    bool m_was;
};

::testing::AssertionResult SameSamples(const cv::Mat& actual, const cv::Mat& expected) {
    if (actual.size() != expected.size() || actual.type() != expected.type())
        return ::testing::AssertionFailure() << "size or type differs";
    const cv::Mat unequal = actual.reshape(1) != expected.reshape(1);
    const int differing = cv::countNonZero(unequal);
    if (differing != 0)
        return ::testing::AssertionFailure() << differing << " samples differ";
    return ::testing::AssertionSuccess();
}

class UndistortMapTest : public ::testing::TestWithParam<MapCase> {};

// Sample for sample the tables of cv::initUndistortRectifyMap, in both of its table types, on
// the vector path OpenCV takes on this processor and on its plain one: the widths cover whole
// vector blocks, columns left over, and rows narrower than a block.
TEST_P(UndistortMapTest, MatchesOpenCV) {
    const MapCase& c = GetParam();
    const cv::Matx33d camera(500.0, 10.0, double(c.size.width / 2), 0.0, 500.0,
                             double(c.size.height / 2), 0.0, 0.0, 1.0);
    cv::Matx33d view = camera;
    view(1, 2) -= c.shift;
    for (bool optimized : {true, false}) {
        const Optimized path(optimized);
        for (int type : {CV_16SC2, CV_32FC1}) {
            SCOPED_TRACE(testing::Message() << "optimized " << optimized << ", type " << type);
            cv::Mat expected1, expected2, map1, map2;
            cv::initUndistortRectifyMap(camera, c.coeffs, cv::noArray(), view, c.size, type,
                                        expected1, expected2);
            UndistortMap(camera, c.coeffs, view, c.size, type, map1, map2);
            EXPECT_TRUE(SameSamples(map1, expected1));
            EXPECT_TRUE(SameSamples(map2, expected2));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lenses, UndistortMapTest,
    ::testing::Values(MapCase{"NoCoefficients", {64, 48}, {0.0, 0.0, 0.0, 0.0}, 0},
                      MapCase{"RadialWithLeftOverColumns", {333, 211}, {0.1, 0.0, 0.0, 0.0}, 0},
                      MapCase{"SecondRadialTerm", {250, 90}, {0.3, 2.2, 0.1, 0.4}, 0},
                      MapCase{"Tangential", {640, 480}, {0.0, 0.0, 2.5, 0.7}, 0},
                      MapCase{"AllAtMaximum", {101, 77}, {10.0, 0.0, 10.0, 10.0}, 0},
                      MapCase{"ShiftedView", {64, 100}, {1.5, 0.0, 0.3, 7.2}, 64},
                      MapCase{"LongRows", {4097, 5}, {3.1, 0.0, 0.0, 0.9}, 3},
                      MapCase{"NarrowerThanABlock", {7, 300}, {0.5, 0.0, 0.3, 0.1}, 0},
                      MapCase{"SinglePixel", {1, 1}, {0.5, 0.0, 0.5, 0.5}, 0},
                      // Coordinates beyond what the fixed-point tables hold.
                      MapCase{"FarOutside", {40003, 2}, {10.0, 0.0, 10.0, 10.0}, 0}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

} // namespace
