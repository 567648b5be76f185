#include "batch/BatchRun.h"
#include "imaging/ImageMemory.h"
#include "imaging/ImageWriter.h"
#include "loader/ImageLoader.h"
#include "res/resource.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "tarvio-batch-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        m_dir = name;
        fs::create_directory(m_dir / "in");
        fs::create_directory(m_dir / "out");
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(m_dir, error);
    }

    // A small picture that differs with `seed`, written as `name` in the input folder.
    std::string Picture(const std::string& name, int seed, cv::Size size = {48, 32}) {
        cv::Mat image(size, CV_8UC3);
        cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
        image.row(0).setTo(cv::Scalar(seed, 255 - seed, 7));
        const fs::path path = m_dir / "in" / name;
        EXPECT_TRUE(cv::imwrite(path.string(), image));
        return path.string();
    }
    std::string Text(const std::string& name, const std::string& text) {
        const fs::path path = m_dir / "in" / name;
        std::ofstream(path) << text;
        return path.string();
    }
    BatchSettings Settings(std::vector<std::string> files) const {
        BatchSettings settings;
        settings.files = std::move(files);
        settings.output_folder = (m_dir / "out").string();
        settings.format = "png";
        return settings;
    }
    std::set<std::string> Listing(const fs::path& folder) const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path m_dir;
};

// A recipe of these commands with their settings left at none.
Recipe Steps(std::initializer_list<int> commands) {
    Recipe recipe;
    for (const int command : commands) {
        RecipeStep step;
        step.command = command;
        recipe.steps.push_back(step);
    }
    return recipe;
}

const Recipe kInvert = Steps({ID_ADJUST_INVERT});

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

cv::Mat Inverted(const std::string& path) {
    cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
    cv::bitwise_not(image, image);
    return image;
}

void ExpectSamePixels(const std::string& path, const cv::Mat& expected) {
    const cv::Mat written = cv::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(written.empty()) << path;
    ASSERT_EQ(written.size(), expected.size()) << path;
    EXPECT_EQ(cv::norm(written, expected, cv::NORM_INF), 0.0) << path;
}

TEST(BatchNames, PatternsGiveTheirNamesAndBadOnesAreRefused) {
    struct Case {
        const char* pattern;
        const char* format;
        const char* name; // the output for "/a/b/photo.1.JPG", the 7th picture
    };
    for (const Case& c : {Case{"{name}", "", "photo.1.JPG"}, Case{"{name}", "png", "photo.1.png"},
                          Case{"{name}", ".webp", "photo.1.webp"},
                          Case{"{n}-{name}-small", "jpg", "7-photo.1-small.jpg"},
                          Case{"{{n}}{n}", "png", "{n}7.png"}, Case{"fixed", "png", "fixed.png"}}) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(NamePatternProblem(c.pattern), "");
        EXPECT_EQ(OutputName(c.pattern, "/a/b/photo.1.JPG", 7, c.format), c.name);
    }
    for (const char* bad : {"", "{name", "name}", "{size}", "sub/{name}", "{}"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(NamePatternProblem(bad), "");
    }
}

TEST_F(BatchTest, EveryPictureGetsTheRecipeAndTheOthersStayWhenOneInTheMiddleFails) {
    const std::vector<std::string> files{Picture("a.png", 1), Text("b.png", "not a picture"),
                                         (m_dir / "in" / "gone.png").string(), Picture("c.bmp", 3),
                                         Picture("d.png", 4)};
    std::vector<std::string> told;
    std::size_t last_ended = 0, total = 0;
    BatchCallbacks callbacks;
    callbacks.file_ended = [&](const BatchFileResult& result, std::size_t ended, std::size_t all) {
        told.push_back(result.input);
        EXPECT_EQ(ended, last_ended + 1);
        last_ended = ended;
        total = all;
    };
    BatchSettings settings = Settings(files);
    settings.threads = 3;
    const BatchOutcome outcome = RunBatch(kInvert, settings, callbacks);
    EXPECT_EQ(outcome.written, 3u);
    EXPECT_EQ(outcome.not_done, 0u);
    EXPECT_FALSE(outcome.cancelled);
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_EQ(outcome.failures[0].input, files[1]);
    EXPECT_EQ(outcome.failures[0].reason.rfind("it could not be opened: ", 0), 0u)
        << outcome.failures[0].reason;
    EXPECT_EQ(outcome.failures[1].input, files[2]);
    EXPECT_EQ(outcome.failures[1].reason, "it could not be opened: the file does not exist");
    EXPECT_EQ(std::set<std::string>(told.begin(), told.end()),
              std::set<std::string>(files.begin(), files.end()));
    EXPECT_EQ(total, files.size());
    EXPECT_EQ(Listing(m_dir / "out"), (std::set<std::string>{"a.png", "c.png", "d.png"}));
    for (const char* name : {"a.png", "c.bmp", "d.png"})
        ExpectSamePixels((m_dir / "out" / fs::path(name).replace_extension(".png")).string(),
                         Inverted((m_dir / "in" / name).string()));
}

// The metadata goes along as Save takes it, or stays behind when asked.
TEST_F(BatchTest, MetadataIsKeptAsSaveKeepsItUnlessLeftOut) {
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                            "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                            "dc:format=\"batch-marker\"/></rdf:RDF></x:xmpmeta>";
    ImageMetadata metadata;
    metadata.xmp = xmp;
    SaveExtras extras;
    extras.metadata = &metadata;
    const std::string input = (m_dir / "in" / "tagged.png").string();
    ASSERT_TRUE(
        WriteImageFile(cv::Mat(16, 16, CV_8UC3, cv::Scalar(1, 2, 3)), input, 5, &extras).ok);
    ASSERT_NE(LoadImageFile(input).metadata.xmp.find("batch-marker"), std::string::npos);
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "left out");
        BatchSettings settings = Settings({input});
        settings.keep_metadata = keep;
        settings.name_pattern = keep ? "kept" : "bare";
        for (const char* format : {"png", "jpg"}) {
            settings.format = format;
            ASSERT_EQ(RunBatch(kInvert, settings).written, 1u) << format;
            const LoadedImage written =
                LoadImageFile((m_dir / "out" / (settings.name_pattern + "." + format)).string());
            EXPECT_EQ(written.metadata.xmp.find("batch-marker") != std::string::npos, keep)
                << format;
        }
    }
}

TEST_F(BatchTest, AStepThatFailsIsNamedForEveryPicture) {
    const std::vector<std::string> files{Picture("a.png", 1), Picture("b.png", 2)};
    const BatchOutcome outcome = RunBatch(Steps({ID_ADJUST_INVERT, 1}), Settings(files));
    EXPECT_EQ(outcome.written, 0u);
    ASSERT_EQ(outcome.failures.size(), 2u);
    for (const BatchFileResult& failure : outcome.failures)
        EXPECT_EQ(failure.reason.rfind("the recipe could not be made on it: ", 0), 0u)
            << failure.reason;
    EXPECT_TRUE(Listing(m_dir / "out").empty());
}

// Which files a batch may write over: only a picture itself, in its own folder, when the user
// said so; never another picture of the list, a file already there or another output.
TEST_F(BatchTest, NothingIsWrittenOverUnlessThePictureItselfAndConfirmed) {
    struct Case {
        const char* name;
        bool confirmed;
        bool into_own_folder;
        const char* format;
        const char* pattern;
        bool file_there; // a file of the pattern's name is in the output folder
        std::size_t written;
        std::vector<std::string> refused; // reasons of the failures, by their start
        std::size_t would_replace;        // of the originals, a.png then a.jpg
    };
    const std::vector<Case> cases{
        {"OwnFolderNotConfirmed",
         false,
         true,
         "",
         "{name}",
         false,
         0,
         {"it would be written over itself", "it would be written over itself"},
         2},
        {"OwnFolderConfirmed", true, true, "", "{name}", false, 2, {}, 2},
        // a.jpg's output a.png is the list's other picture: it is refused, although a.png
        // itself may be replaced.
        {"OverAnotherPicture",
         true,
         true,
         "png",
         "{name}",
         false,
         1,
         {"its output would be written over"},
         1},
        {"OverAFileThere",
         false,
         false,
         "png",
         "x",
         true,
         0,
         {"it was not written: a file named", "its output"},
         0},
        {"SameOutputTwice", false, false, "png", "same", false, 1, {"its output"}, 0},
        {"SameOutputKeptApartByNumber", false, false, "png", "same{n}", false, 2, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir / "in");
        fs::remove_all(m_dir / "out");
        fs::create_directory(m_dir / "in");
        fs::create_directory(m_dir / "out");
        const std::vector<std::string> files{Picture("a.png", 1), Picture("a.jpg", 2)};
        const fs::path there = m_dir / "out" / (std::string(c.pattern) + ".png");
        if (c.file_there)
            std::ofstream(there) << "keep me";
        const std::map<std::string, std::string> before{{files[0], ReadAll(files[0])},
                                                        {files[1], ReadAll(files[1])}};
        const cv::Mat expected_png = Inverted(files[0]);
        BatchSettings settings = Settings(files);
        settings.format = c.format;
        settings.name_pattern = c.pattern;
        settings.replace_originals = c.confirmed;
        if (c.into_own_folder)
            settings.output_folder = (m_dir / "in").string();
        const std::vector<BatchPlanItem> plan = PlanBatch(settings);
        const BatchOutcome outcome = RunBatch(kInvert, settings);
        EXPECT_EQ(outcome.written, c.written);
        ASSERT_EQ(outcome.failures.size(), c.refused.size());
        for (std::size_t i = 0; i < c.refused.size(); ++i)
            EXPECT_EQ(outcome.failures[i].reason.rfind(c.refused[i], 0), 0u)
                << outcome.failures[i].reason;
        EXPECT_EQ(OriginalsReplaced(plan), c.would_replace);
        const std::size_t replaced = c.confirmed ? c.would_replace : 0;
        if (replaced > 0)
            ExpectSamePixels(files[0], expected_png);
        // Every other file that was there before is as it was.
        for (std::size_t i = replaced; i < files.size(); ++i)
            EXPECT_EQ(ReadAll(files[i]), before.at(files[i])) << files[i];
        if (c.file_there) {
            EXPECT_EQ(ReadAll(there.string()), "keep me");
        }
    }
}

// A file that takes the output's name after the plan, as another program might, stays.
TEST_F(BatchTest, AFileThatComesMeanwhileIsNotWrittenOver) {
    const std::string path = (m_dir / "out" / "late.png").string();
    SaveExtras extras;
    extras.keep_existing = true;
    const cv::Mat image(8, 8, CV_8UC3, cv::Scalar(1, 2, 3));
    ASSERT_TRUE(WriteImageFile(image, path, 5, &extras).ok);
    const std::string first = ReadAll(path);
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link to nothing" : "a file");
        const std::string target = link ? (m_dir / "out" / "dangling.png").string() : path;
        if (link)
            fs::create_symlink(m_dir / "nowhere.png", target);
        const SaveResult saved = WriteImageFile(image * 2, target, 5, &extras);
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.reason, kFileInTheWay);
        EXPECT_EQ(WriteFileWhole(target, {1, 2, 3}, true).reason, kFileInTheWay);
    }
    EXPECT_EQ(ReadAll(path), first);
    EXPECT_FALSE(fs::exists(m_dir / "nowhere.png"));
    EXPECT_EQ(Listing(m_dir / "out"), (std::set<std::string>{"dangling.png", "late.png"}));
}

TEST_F(BatchTest, CancelStopsWithinOnePictureAndLeavesNoPartOfOne) {
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(Picture("p" + std::to_string(i) + ".png", i, {400, 300}));
    struct Case {
        const char* name;
        int cancel_after_asks; // the cancel is seen from this question on
        std::size_t most_written;
    };
    // One worker: a cancel on the first question stops all; one during the second picture
    // stops that picture's save, whichever question it comes on.
    for (const Case& c :
         {Case{"AtOnce", 0, 0}, Case{"DuringTheFirst", 3, 0}, Case{"AfterTheFirst", -1, 1}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir / "out");
        fs::create_directory(m_dir / "out");
        std::atomic<int> asks{0};
        std::atomic<bool> stop{false};
        BatchCallbacks callbacks;
        callbacks.cancelled = [&] {
            if (c.cancel_after_asks >= 0 && asks++ >= c.cancel_after_asks)
                stop = true;
            return stop.load();
        };
        callbacks.file_ended = [&](const BatchFileResult&, std::size_t, std::size_t) {
            if (c.cancel_after_asks < 0)
                stop = true;
        };
        BatchSettings settings = Settings(files);
        settings.threads = 1;
        const BatchOutcome outcome = RunBatch(kInvert, settings, callbacks);
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_TRUE(outcome.failures.empty());
        EXPECT_EQ(outcome.written, c.most_written);
        EXPECT_EQ(outcome.written + outcome.not_done, files.size());
        // Only whole pictures are there: no temporary, nothing cut short.
        const std::set<std::string> names = Listing(m_dir / "out");
        EXPECT_EQ(names.size(), outcome.written);
        for (const std::string& name : names)
            ExpectSamePixels((m_dir / "out" / name).string(),
                             Inverted((m_dir / "in" / name).string()));
    }
}

TEST_F(BatchTest, PicturesWaitForMemoryRatherThanFailWhenItIsShort) {
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(Picture("p" + std::to_string(i) + ".png", i, {400, 300}));
    const ImageLimits before = GetImageLimits();
    // Room for one picture of these and a half.
    SetImageLimits(LimitsFor(400 * 300 * kBytesPerPixel * 3 / 2));
    BatchSettings settings = Settings(files);
    settings.threads = 4;
    const BatchOutcome outcome = RunBatch(kInvert, settings);
    SetImageLimits(before);
    EXPECT_EQ(outcome.written, files.size());
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(outcome.most_at_once, 1u);
}

// What a picture takes is what the recipe makes of it: small pictures scaled up ten times wait
// for each other as the large ones they become would, rather than run out of memory together.
TEST_F(BatchTest, PicturesWaitForTheMemoryTheRecipeMakesThemTake) {
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(Picture("p" + std::to_string(i) + ".png", i, {40, 30}));
    RecipeStep scale;
    scale.command = ID_IMAGE_SCALE;
    scale.kept = Kept::Percent;
    scale.params.percent = 1000;
    const Recipe larger{{scale}};
    const ImageLimits before = GetImageLimits();
    // Room for one scaled picture and a half.
    SetImageLimits(LimitsFor(400 * 300 * kBytesPerPixel * 3 / 2));
    BatchSettings settings = Settings(files);
    settings.threads = 4;
    const BatchOutcome outcome = RunBatch(larger, settings);
    SetImageLimits(before);
    EXPECT_EQ(outcome.written, files.size());
    for (const BatchFileResult& failure : outcome.failures)
        ADD_FAILURE() << failure.input << ": " << failure.reason;
    EXPECT_EQ(outcome.most_at_once, 1u);
}

// Pictures whose size shows only past the part of the file read ahead are let in on a guess;
// those the loader then refuses beside the others wait until they are alone, and none waits for
// another that waits too.
TEST_F(BatchTest, PicturesOfUnknownSizeWaitTheirTurnWhenMemoryIsShort) {
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
        cv::Mat image(600, 800, CV_8UC3, cv::Scalar(i, 90, 200));
        std::vector<uchar> jpeg;
        cv::imencode(".jpg", image, jpeg);
        // Comments ahead of the frame's header, 9 of the largest a segment holds.
        std::vector<uchar> padded(jpeg.begin(), jpeg.begin() + 2);
        for (int c = 0; c < 9; ++c) {
            padded.insert(padded.end(), {0xFF, 0xFE, 0xFF, 0xFF});
            padded.insert(padded.end(), 0xFFFF - 2, uchar('a' + c));
        }
        padded.insert(padded.end(), jpeg.begin() + 2, jpeg.end());
        const fs::path path = m_dir / "in" / ("p" + std::to_string(i) + ".jpg");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(padded.data()), std::streamsize(padded.size()));
        files.push_back(path.string());
    }
    const ImageLimits before = GetImageLimits();
    // Room for one of them and a half.
    SetImageLimits(LimitsFor(800 * 600 * kBytesPerPixel * 3 / 2));
    BatchSettings settings = Settings(files);
    settings.threads = 4;
    const BatchOutcome outcome = RunBatch(kInvert, settings);
    SetImageLimits(before);
    EXPECT_EQ(outcome.written, files.size());
    for (const BatchFileResult& failure : outcome.failures)
        ADD_FAILURE() << failure.input << ": " << failure.reason;
}

// The output folder fills up part way: what fits is written whole, the picture that did not fit
// is named with the reason, and nothing cut short stays. A small file system of the test's own
// where this process may mount one, and a limit on the size of files otherwise, which a write
// meets the same way.
TEST_F(BatchTest, AFullOutputFolderNamesTheFailureAndLeavesOnlyWholeFiles) {
    struct Case {
        const char* name;
        bool own_disk;
        const char* reason;
        bool rest_not_tried; // a full disk takes no more pictures, a limit on one file does
    };
    for (const Case& c :
         {Case{"FullDisk", true, "the disk is full", true},
          Case{"FileSizeLimit", false, "the file is too large to be written there", false}}) {
        SCOPED_TRACE(c.name);
        if (!child_process::InChild()) {
            const child_process::Outcome child =
                child_process::RunInChild({std::string("TARVIO_FULL_CASE=") + c.name});
            EXPECT_TRUE(child.exited && child.code == 0) << child.output;
            if (child.skipped)
                std::printf("%s skipped in the child:\n%s", c.name, child.output.c_str());
            continue;
        }
        if (std::string(std::getenv("TARVIO_FULL_CASE")) != c.name)
            continue;
        // Noise barely compresses: about 36 KB each as PNG; the flat one a few hundred bytes.
        const std::vector<std::string> files{
            Picture("noise1.png", 1, {120, 100}), Picture("noise2.png", 2, {120, 100}),
            Picture("noise3.png", 3, {120, 100}), Picture("noise4.png", 4, {120, 100})};
        const std::string flat = (m_dir / "in" / "flat.png").string();
        cv::imwrite(flat, cv::Mat(100, 120, CV_8UC3, cv::Scalar(9, 9, 9)));
        std::vector<std::string> all = files;
        all.insert(all.begin(), flat);
        std::optional<child_process::SmallDisk> disk;
        if (c.own_disk) {
            disk.emplace((m_dir / "out").string(), 64 << 10);
            if (!disk->mounted())
                GTEST_SKIP() << "this process may not mount a file system";
        } else {
            ASSERT_TRUE(child_process::LimitFileSize(20000));
        }
        BatchSettings settings = Settings(all);
        settings.threads = 1;
        settings.quality = 1; // the fastest PNG level, the largest files
        const BatchOutcome outcome = RunBatch(kInvert, settings);
        EXPECT_GE(outcome.written, 1u);
        ASSERT_FALSE(outcome.failures.empty());
        EXPECT_EQ(outcome.written + outcome.failures.size(), all.size());
        EXPECT_NE(outcome.failures.front().reason.find(c.reason), std::string::npos)
            << outcome.failures.front().reason;
        for (std::size_t i = 1; i < outcome.failures.size(); ++i)
            EXPECT_EQ(outcome.failures[i].reason.rfind("it was not tried: ", 0) == 0,
                      c.rest_not_tried)
                << outcome.failures[i].reason;
        const std::set<std::string> names = Listing(m_dir / "out");
        EXPECT_EQ(names.size(), outcome.written);
        for (const std::string& name : names)
            ExpectSamePixels((m_dir / "out" / name).string(),
                             Inverted((m_dir / "in" / name).string()));
    }
}

} // namespace

namespace {

// Every command of the table with its sliders at their start, on a picture large enough for
// the buffers that are kept for reuse.
TEST(BufferReuse, NoCommandDependsOnTheContentOfTheBuffersItIsGiven) {
    UseImageAllocator();
    cv::Mat picture(1000, 1450, CV_8UC3); // 4.35 MB: a buffer of its own
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
    ImgProcessor processor;
    for (const EditCommand& command : EditCommands()) {
        if (command.dialog)
            continue; // its settings come from a dialog of its own; none are at hand here
        SCOPED_TRACE(command.name);
        Recipe recipe;
        RecipeStep& step = recipe.steps.emplace_back();
        step.command = command.id;
        for (int i = 0; i < command.slider_count; ++i) {
            const SliderRow& slider = command.sliders[std::size_t(i)];
            if (const auto* value = std::get_if<IntValue>(&slider.value))
                step.params.*(value->field) = value->of(slider.start, slider.max);
            else if (const auto* real = std::get_if<RealValue>(&slider.value))
                step.params.*(real->field) = real->of(slider.start, slider.max);
        }
        ImageMode mode;
        mode.bgr = true;
        cv::Mat fresh;
        try {
            fresh = ApplyRecipe(recipe, picture, mode, processor).image.clone();
        } catch (const std::exception&) {
            continue; // not in this mode
        }
        cv::Mat reused;
        {
            const ScopedBufferReuse reuse(std::uint64_t(1) << 30);
            // Buffers full of a pattern, of the sizes the command may ask for, given back first.
            std::vector<cv::Mat> patterned;
            for (const cv::Size size :
                 {picture.size(), cv::Size(picture.rows, picture.cols), fresh.size()})
                for (const int type : {CV_8UC3, CV_32FC1, CV_16SC3})
                    for (int copies = 0; copies < 3; ++copies)
                        patterned.emplace_back(size, type, cv::Scalar::all(171));
            patterned.clear();
            reused = ApplyRecipe(recipe, picture, mode, processor).image.clone();
        }
        ASSERT_EQ(reused.size(), fresh.size());
        ASSERT_EQ(reused.type(), fresh.type());
        EXPECT_EQ(cv::norm(reused, fresh, cv::NORM_INF), 0.0);
    }
}

} // namespace
