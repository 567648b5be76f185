// The edits of one picture made on others from File > Apply to Other Pictures, end to end.

#include "E2EFixture.h"

#include <fstream>

using namespace e2e_test;
using namespace xtest;
namespace fs = std::filesystem;

namespace {

std::string Bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

TEST_F(E2E, TwoEditsAppliedFromTheDialogToThreePicturesGiveTheirPixels) {
    // The picture edited alone in its folder, so that Next and Previous stay greyed; the others,
    // of other sizes and shapes, in a folder of their own.
    const fs::path own = m_dir.path() / "own";
    const fs::path others = m_dir.path() / "others";
    const fs::path out = m_dir.path() / "out";
    for (const fs::path& folder : {own, others, out})
        fs::create_directories(folder);
    const fs::path edited_path = own / "picture.png";
    ASSERT_TRUE(cv::imwrite(edited_path.string(), MakePicture()));
    const std::string edited_bytes = Bytes(edited_path);
    const std::vector<std::pair<std::string, cv::Size>> pictures{
        {"first.png", {300, 200}}, {"second.bmp", {160, 240}}, {"third.png", {250, 250}}};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        cv::Mat picture;
        cv::resize(MakePicture(), picture, pictures[i].second, 0, 0, cv::INTER_AREA);
        picture.row(int(i)).setTo(cv::Scalar(0, 0, 255));
        ASSERT_TRUE(cv::imwrite((others / pictures[i].first).string(), picture));
    }

    std::optional<Opened> opened = StartAndOpenByKeys(edited_path, "batch");
    ASSERT_TRUE(opened.has_value());
    const cv::Mat input = cv::imread(edited_path.string(), cv::IMREAD_COLOR);
    cv::Mat inverted;
    ImgProcessor().InvertImage(input, inverted);
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, input, opened->frame.tl()); });
    ASSERT_TRUE(Shows(shot, input, opened->frame.tl()))
        << "the picture is not shown; see " << Shot(shot, "batch-opened");

    // Image > Adjustments > Invert, then Image > Image Rotation > 90 CW.
    ASSERT_TRUE(Activate(opened->main));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Down", "Down", "Return"}));
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, inverted, opened->frame.tl()); });
    ASSERT_TRUE(Shows(shot, inverted, opened->frame.tl()))
        << "not inverted; see " << Shot(shot, "batch-inverted");
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Down", "Right", "Down", "Return"}));
    shot = GrabUntil([&](const cv::Mat& s) { return !Shows(s, inverted, opened->frame.tl()); });
    ASSERT_FALSE(Shows(shot, inverted, opened->frame.tl()))
        << "not turned; see " << Shot(shot, "batch-turned");

    // File > Apply to Other Pictures: the third item from the end of File, Print and Exit
    // after it.
    ASSERT_TRUE(Keys({"F10", "Up", "Up", "Up", "Return"}));
    const std::optional<xcb_window_t> dialog = WaitForWindow("Apply to Other Pictures");
    ASSERT_TRUE(dialog.has_value()) << "no dialog; see " << Shot(m_desktop->Grab(), "batch-none");
    ASSERT_TRUE(Activate(*dialog));
    Shot(m_desktop->Grab(), "batch-dialog");
    // Add Folder, typed into its chooser.
    ASSERT_TRUE(Keys({"alt+d"}));
    const std::optional<xcb_window_t> chooser = WaitForWindow("Add a Folder of Pictures");
    ASSERT_TRUE(chooser.has_value())
        << "no folder chooser; see " << Shot(m_desktop->Grab(), "batch-no-chooser");
    ASSERT_TRUE(Activate(*chooser));
    ASSERT_TRUE(Type(others.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Add a Folder of Pictures"));
    // The output folder, PNG, and OK by Return.
    ASSERT_TRUE(Activate(*dialog));
    Shot(m_desktop->Grab(), "batch-added");
    ASSERT_TRUE(Keys({"alt+u"}));
    ASSERT_TRUE(Type(out.string()));
    ASSERT_TRUE(Keys({"alt+t", "p"}));
    Shot(m_desktop->Grab(), "batch-filled");
    ASSERT_TRUE(Keys({"Return"}));

    // Written, then the report under the same title, which Return closes.
    const auto end = Clock::now() + 30s;
    const auto written = [&] {
        for (const auto& [name, size] : pictures)
            if (!fs::exists(out / fs::path(name).replace_extension(".png")))
                return false;
        return true;
    };
    while (!written() && Running() && Clock::now() < end)
        std::this_thread::sleep_for(50ms);
    // A progress dialog of that title, if the machine was slow enough for one, closes as the
    // last file is written.
    std::this_thread::sleep_for(500ms);
    const std::optional<xcb_window_t> report = WaitForWindow("Apply to Other Pictures");
    const std::string reported = Shot(m_desktop->Grab(), "batch-report");
    ASSERT_TRUE(written()) << "not every picture was written; see " << reported;
    ASSERT_TRUE(report.has_value()) << "no report; see " << reported;
    ASSERT_TRUE(Activate(*report));
    ASSERT_TRUE(Keys({"Return"}));
    EXPECT_TRUE(WaitUntilGone("Apply to Other Pictures"));

    // Each holds its own picture inverted and turned, exactly; the edited picture's file is
    // as it was.
    ImgProcessor processor;
    for (const auto& [name, size] : pictures) {
        SCOPED_TRACE(name);
        const cv::Mat picture = cv::imread((others / name).string(), cv::IMREAD_COLOR);
        cv::Mat expected;
        processor.InvertImage(picture, expected);
        processor.TurnImage(expected, expected, true);
        const cv::Mat result = cv::imread((out / fs::path(name).replace_extension(".png")).string(),
                                          cv::IMREAD_UNCHANGED);
        ASSERT_EQ(result.type(), CV_8UC3);
        ASSERT_EQ(result.size(), cv::Size(size.height, size.width));
        EXPECT_EQ(cv::norm(result, expected, cv::NORM_INF), 0.0);
    }
    EXPECT_EQ(Bytes(edited_path), edited_bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}
