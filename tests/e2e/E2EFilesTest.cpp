// Hostile files, metadata, the menu bar's keyboard and files across runs, end to end.

#include "E2EFixture.h"

using namespace e2e_test;
using namespace xtest;
namespace fs = std::filesystem;

namespace {

// A drawing of one megabyte, gzip-compressed, that inflates to a gigabyte of blanks in a comment.
void WriteDrawingBomb(const fs::path& path) {
    // The two pieces put the filler inside an XML comment. Around it stays a plain 40 by 30
    // rectangle, so the drawing is ordinary apart from what it inflates to.
    const std::string bomb = hand_made::DrawingBomb(
        "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><!--",
        "--><rect width='40' height='30' fill='#147'/></svg>");
    FILE* file = std::fopen(path.c_str(), "wb");
    // A failed ASSERT leaves just this helper, not the test that called it. The caller then asks
    // for the file's size, which throws when there is no file.
    ASSERT_NE(file, nullptr);
    std::fwrite(bomb.data(), 1, bomb.size(), file);
    std::fclose(file);
}

// What the process holds in memory now, in megabytes.
long ResidentMegabytes(pid_t pid) {
    // A process that is gone has no status file. The -1 returned then fails the caller's check for
    // more than 0, so a dead editor does not pass for one that holds little memory.
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return -1;
    char line[256];
    long kilobytes = -1;
    // sscanf gives 1 when both the label and a number matched; lines with other labels leave
    // kilobytes at -1. The blank in the format skips the padding before the figure.
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1)
            break;
    std::fclose(status);
    // Whole megabytes, rounded down: 524287 kB gives 511 and 1000 kB gives 0. A status without a
    // VmRSS line, as a zombie has, gives -1.
    return kilobytes < 0 ? -1 : kilobytes / 1024;
}

} // namespace

// Started on a compressed drawing that inflates to a gigabyte, under a 4 GB address-space limit:
// one "Errors" box that Enter closes, the memory given back, and the editor goes on to open a
// picture as if nothing had happened.
TEST_F(E2E, ADrawingThatInflatesToAGigabyteIsRefusedAndTheEditorStaysUsable) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "the address-space limit leaves AddressSanitizer no room for its shadow";
    const fs::path prefix = m_dir.path() / "prefix";
    ASSERT_EQ(RunProgram({TARVIO_CMAKE, "--install", TARVIO_BUILD_DIR, "--prefix", prefix}, {},
                         m_desktop->Log("install"), 120s),
              0)
        << "cmake --install failed; see " << m_desktop->Log("install");
    const fs::path bomb = m_dir.path() / "bomb.svgz";
    WriteDrawingBomb(bomb);
    // 2 << 20 is 2097152 bytes. The bound shows that the file itself is small, so the gigabyte
    // appears nowhere before the editor inflates it.
    ASSERT_LT(fs::file_size(bomb), std::uintmax_t(2) << 20);
    const fs::path picture_path = m_dir.path() / "picture.bmp";
    ASSERT_TRUE(cv::imwrite(picture_path.string(), MakePicture()));
    // Read back in colour, the expected picture has three 8-bit channels, the form in which the
    // screen grabs are compared.
    const cv::Mat picture = cv::imread(picture_path.string(), cv::IMREAD_COLOR);

    // ulimit -v counts kilobytes: 4194304 of them are 4 GB. The limit outlives exec, and exec
    // keeps the shell's process id, so m_app names the editor itself when its memory is read. The
    // two paths arrive as $0 and $1, so they need no quoting inside the script.
    m_app = m_desktop->Start({"/bin/sh", "-c", "ulimit -v 4194304 && exec \"$0\" \"$1\"",
                              (prefix / "bin" / "tarvio").string(), bomb.string()},
                             {"QT_QPA_PLATFORM=xcb"}, "tarvio");
    const std::optional<xcb_window_t> box = WaitForWindow("Errors");
    ASSERT_TRUE(box.has_value()) << "no Errors box; see " << Shot(m_desktop->Grab(), "no-box");
    // Grabbed while the box is still up, because the message that names this picture is needed
    // after Enter should have closed it.
    const std::string refused = Shot(m_desktop->Grab(), "bomb-refused");
    // Measured with the box open, when the refusal has been made but not yet answered. A gigabyte
    // still held would read as about 1024, twice the bound of 512.
    const long resident = ResidentMegabytes(m_app);
    EXPECT_GT(resident, 0);
    EXPECT_LT(resident, 512) << "the inflated drawing is still held";
    ASSERT_TRUE(Activate(*box));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Errors")) << "Enter did not close the box; see " << refused;

    const std::optional<xcb_window_t> main = WaitForWindow("Tarvio");
    ASSERT_TRUE(main.has_value());
    std::optional<cv::Rect> frame;
    // The lambda stores the rectangle of the grab it last looked at, so frame and shot belong
    // together. The blank has to be found now: its corner is where the picture is looked for
    // later, when no solid gray is left to find.
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        frame = FindSolid(s, {610, 400}, 150);
        return frame.has_value();
    });
    ASSERT_TRUE(frame) << "the window shows no blank picture; see " << Shot(shot, "after-box");
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
    ASSERT_TRUE(load.has_value()) << "Ctrl+O opened no Load Image dialog";
    ASSERT_TRUE(Activate(*load));
    ASSERT_TRUE(Type(picture_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Load Image"));
    // The wait and the check use the same test, since the grab that comes back does not itself
    // tell whether the picture turned up in time.
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, picture, frame->tl()); });
    ASSERT_TRUE(Shows(shot, picture, frame->tl()))
        << "the picture is not shown; see " << Shot(shot, "not-opened");

    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+q"}));
    WaitForExit();
    // Whether the editor ended is asserted first, as the exit code can be read from the optional
    // only if it has one.
    ASSERT_TRUE(m_exit_code.has_value()) << "Ctrl+Q did not end tarvio";
    EXPECT_EQ(*m_exit_code, 0);
}

namespace {

// Runs exiftool on `path`: one "[Group] Tag: value" line per tag asked for, values as numbers.
std::string ExiftoolTags(const fs::path& path) {
    // -G puts the group in front, -s twice gives bare tag names without column padding, and -n
    // gives plain numbers, such as 48.5 for the latitude. -f lists missing tags too, which makes a
    // failure message easier to read. The path stands in single quotes, so it must not contain
    // one.
    const std::string command = "exiftool -n -G -s -s -f -Make -Model -DateTimeOriginal "
                                "-EXIF:GPSLatitude -XMP:Title -IPTC:Keywords -EXIF:Orientation "
                                "-ExifImageWidth -ExifImageHeight -ProfileDescription '" +
                                path.string() + "' 2>/dev/null";
    std::string out;
    // If the pipe cannot be opened the result is empty, and the caller's searches then fail with
    // no tags to show.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        // Each round appends as many bytes as were read, so output longer than the buffer takes
        // several rounds and no terminating zero is needed.
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

} // namespace

// A JPEG whose Orientation tag says it lies on its side is opened, inverted from the menu and
// saved under a new name. The result must hold the inverted pixels already turned upright, and the
// camera, date, place, title, keyword and colour profile of the source, with the orientation and
// the width brought into line with the turned pixels.
TEST_F(E2E, ATaggedPhotoEditedAndSavedByKeysKeepsItsMetadata) {
    const fs::path input_path = m_dir.path() / "photo.jpg";
    const fs::path output_path = m_dir.path() / "edited.jpg";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    // The # in -Orientation#=6 writes the raw number, where 6 means a quarter turn clockwise for
    // display. <= fills the profile from a file, and its quotes keep the shell from taking < as a
    // redirection. Without -overwrite_original exiftool would leave a backup beside the photo.
    const std::string tag = "exiftool -q -overwrite_original -Make='Tarvio Test Camera' "
                            "-Model=TT-1 '-DateTimeOriginal=2024:05:06 07:08:09' "
                            "-GPSLatitude=48.5 -GPSLatitudeRef=N '-XMP:Title=Harbour at dawn' "
                            "-IPTC:Keywords=boats -Orientation#=6 "
                            "'-ICC_Profile<=/usr/share/color/icc/colord/AdobeRGB1998.icc' '" +
                            input_path.string() + "'";
    ASSERT_EQ(std::system(tag.c_str()), 0);
    // Read after tagging, because imread applies the Orientation tag: width and height come out
    // swapped against the stored pixels. This is the picture the saved file is measured against.
    const cv::Mat upright = cv::imread(input_path.string());

    m_app = m_desktop->Start({TARVIO_BUILD_DIR "/app/tarvio", input_path.string()},
                             {"QT_QPA_PLATFORM=xcb"}, "tarvio-metadata");
    const std::optional<xcb_window_t> main = WaitForMain();
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    // The file named at start is open once the window shows anything but the blank picture.
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) { return !FindSolid(s, {610, 400}, 150); });
    Shot(shot, "tagged-opened");

    // Image > Adjustments > Invert.
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Right", "Down", "Down", "Return"}));
    // Invert opens no window to wait for, so a fixed pause gives the edit time before the save
    // begins.
    std::this_thread::sleep_for(300ms);

    // Save: the name and Return in the file dialog; in Save Option Tab from the slider to OK
    // and Return.
    ASSERT_TRUE(Keys({"ctrl+s"}));
    const std::optional<xcb_window_t> save = WaitForWindow("Save As");
    ASSERT_TRUE(save.has_value()) << "Ctrl+S opened no Save As dialog";
    ASSERT_TRUE(Activate(*save));
    ASSERT_TRUE(Type(output_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    const std::optional<xcb_window_t> options = WaitForWindow("Save Option");
    ASSERT_TRUE(options.has_value()) << "no Save Option dialog after Save As";
    ASSERT_TRUE(Activate(*options));
    ASSERT_TRUE(Keys({"Tab", "Return"}));
    ASSERT_TRUE(WaitUntilGone("Save Option"));
    // The dialog can be gone before the file is there. The wait also ends when the editor dies, so
    // a crash is reported at once and not after 30 seconds.
    const auto save_end = Clock::now() + 30s;
    while (!fs::exists(output_path) && Running() && Clock::now() < save_end)
        std::this_thread::sleep_for(50ms);
    const std::string saved_shot = Shot(m_desktop->Grab(), "tagged-saved");
    ASSERT_TRUE(fs::exists(output_path)) << "nothing was saved; see " << saved_shot;

    // The edit is in the pixels, up to what JPEG changes.
    const cv::Mat saved = cv::imread(output_path.string());
    // Equal sizes mean the saved pixels are turned upright. They are also needed below, since
    // cv::norm throws when the sizes differ.
    ASSERT_EQ(saved.size(), upright.size());
    cv::Mat inverted;
    cv::bitwise_not(upright, inverted);
    // The sum of absolute differences over pixels times three channels is the mean error per
    // value. For a picture of 100 by 100 that is 30000 values, so the sum has to stay under
    // 240000.
    EXPECT_LT(cv::norm(saved, inverted, cv::NORM_L1) / double(saved.total() * 3), 8.0)
        << "the saved picture is not the inverted one";

    const std::string tags = ExiftoolTags(output_path);
    // Each text is searched for on its own. The last two are parts of the profile's line, so the
    // name need not follow the label directly. Orientation 1 goes with pixels that need no turn;
    // the source's 6 left in place would have viewers turn them again.
    for (const char* line :
         {"[EXIF] Make: Tarvio Test Camera", "[EXIF] Model: TT-1",
          "[EXIF] DateTimeOriginal: 2024:05:06 07:08:09", "[EXIF] GPSLatitude: 48.5",
          "[XMP] Title: Harbour at dawn", "[IPTC] Keywords: boats", "[EXIF] Orientation: 1",
          "[ICC_Profile] ProfileDescription: ", "Adobe RGB (1998)"})
        EXPECT_NE(tags.find(line), std::string::npos) << line << " not in:\n" << tags;
    // The width after the turn, not that of the stored source, which is the other side of the
    // picture.
    const std::string size = "[EXIF] ExifImageWidth: " + std::to_string(upright.cols);
    EXPECT_NE(tags.find(size), std::string::npos) << size << " not in:\n" << tags;

    // Saved, so Ctrl+Q quits without a question.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+q"}));
    WaitForExit();
    EXPECT_TRUE(m_exit_code.has_value());
}

// A photo sent where mail takes at most 300 KB: the limit ticked by its key, the figure typed,
// Return, and the file is under it and near it, at the picture's own size.
TEST_F(E2E, APhotoSavedAtMost300KbFromTheDialogWithReturn) {
    const fs::path input_path = m_dir.path() / "holiday.png";
    const fs::path output_path = m_dir.path() / "to-send.jpg";
    cv::Mat photo;
    // Three million pixels with grain on them cost a JPEG many bytes, which gives the limit
    // something to do. The fixed seed makes the same photo in every run.
    cv::resize(MakePicture(), photo, {2000, 1500}, 0, 0, cv::INTER_CUBIC);
    cv::Mat grain(photo.size(), CV_8UC3);
    // The grain is kept in unsigned bytes, so negative samples are clipped to 0: it brightens some
    // values by a few steps and darkens none. The addition below stops at 255 in the same way.
    cv::RNG(3).fill(grain, cv::RNG::NORMAL, 0, 6);
    photo += grain;
    ASSERT_TRUE(cv::imwrite(input_path.string(), photo));

    m_app = m_desktop->Start({TARVIO_BUILD_DIR "/app/tarvio", input_path.string()},
                             {"QT_QPA_PLATFORM=xcb"}, "tarvio-limit");
    const std::optional<xcb_window_t> main = WaitForMain();
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    ASSERT_TRUE(Activate(*main));
    // Used just for its wait; the grab is not kept. Saving earlier could meet the blank picture
    // instead of the photo.
    GrabUntil([&](const cv::Mat& s) { return !FindSolid(s, {610, 400}, 150); });

    ASSERT_TRUE(Keys({"ctrl+s"}));
    const std::optional<xcb_window_t> save = WaitForWindow("Save As");
    ASSERT_TRUE(save.has_value()) << "Ctrl+S opened no Save As dialog";
    ASSERT_TRUE(Activate(*save));
    ASSERT_TRUE(Type(output_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    const std::optional<xcb_window_t> options = WaitForWindow("Save Option");
    ASSERT_TRUE(options.has_value()) << "no Save Option dialog after Save As";
    ASSERT_TRUE(Activate(*options));
    // Alt+A ticks "At most"; the box beside it takes the figure once it is enabled.
    ASSERT_TRUE(Keys({"alt+a"}));
    // Tab passes over a disabled control, so pressed too soon it would land beyond the box and the
    // figure would be typed elsewhere.
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(Keys({"Tab"}));
    ASSERT_TRUE(Type("300"));
    ASSERT_TRUE(Keys({"Return"}));
    const bool gone = WaitUntilGone("Save Option");
    ASSERT_TRUE(gone) << "Save Option stayed; see " << Shot(m_desktop->Grab(), "limit-stayed");
    const auto save_end = Clock::now() + 30s;
    while (!fs::exists(output_path) && Running() && Clock::now() < save_end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(output_path))
        << "nothing was saved; see " << Shot(m_desktop->Grab(), "limit-saved");
    const std::uintmax_t size = fs::file_size(output_path);
    // A KB counts as 1000 bytes here: 300 allows 300000, not 307200. The lower bound is nine
    // tenths of that, so a file of 250000 bytes fails too, for giving away quality the limit had
    // room for.
    EXPECT_LE(size, 300'000u);
    EXPECT_GE(size, 270'000u);
    const cv::Mat saved = cv::imread(output_path.string());
    // The limit must not be met by shrinking the picture: it stays 2000 by 1500.
    EXPECT_EQ(saved.size(), photo.size());

    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+q"}));
    WaitForExit();
    EXPECT_TRUE(m_exit_code.has_value());
}

// Where the main window's parts are on the screen.
struct MainWindow {
    xcb_window_t window;
    cv::Rect rect;
    cv::Point client; // the top left corner below the menu bar
    // Screen rectangles of the two picture areas, empty until their solid grays are found at the
    // start.
    cv::Rect frame, histogram;

    // Takes dialog units counted from the client corner and gives screen pixels, the form the
    // mouse clicks need.
    cv::Point At(int x, int y) const { return client + Pixels(x, y); }
    // The middle of a control given in dialog units.
    cv::Point Middle(int x, int y, int cx, int cy) const { return At(x, y) + Pixels(cx, cy) / 2; }
};

// One session is driven by keys and mouse as a user would: Alt alone, the bar's items without a
// menu, the histogram's buttons, then a filter whose gray result a colour command must refuse. The
// steps build on each other: the histogram needs the opened picture, and the refusal needs the
// edges applied. Expected pictures are computed here with ImgProcessor and looked for at the
// corners found while both areas were blank.
TEST_F(E2E, MenuBarKeysHistogramButtonsAndAGrayPictureAsAPersonMeetsThem) {
    const fs::path binary = Install();
    ASSERT_TRUE(fs::exists(binary));
    const fs::path input_path = m_dir.path() / "picture.bmp";
    ASSERT_TRUE(cv::imwrite(input_path.string(), MakePicture()));
    const cv::Mat input = cv::imread(input_path.string(), cv::IMREAD_UNCHANGED);

    const std::optional<xcb_window_t> main = Start(binary);
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    MainWindow w{*main, *m_desktop->Rect(*main), {}, {}, {}};
    // The contents are 377 dialog units high, and what the window has beyond that is the menu bar.
    // Were they 754 pixels in a window of 780, the client corner would lie 26 pixels below the
    // window's top.
    w.client = w.rect.tl() + cv::Point(0, w.rect.height - Pixels(0, 377).y);
    std::optional<cv::Rect> frame, histogram;
    // Both areas must be blank in the same grab, so their positions come from one state of the
    // window.
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        frame = FindSolid(s, {610, 400}, 150);
        histogram = FindSolid(s, {220, 180}, 200);
        return frame && histogram;
    });
    ASSERT_TRUE(frame && histogram) << "no blank pictures; see " << Shot(shot, "started");
    w.frame = *frame;
    w.histogram = *histogram;

    // Alt pressed and released alone opens File below its title, as F10 does.
    const cv::Rect below_bar(w.rect.x, w.client.y, 300, 150);
    // A region of a Mat shares its pixels with the whole; the clone keeps the look without a menu
    // apart from later grabs.
    const cv::Mat bare = shot(below_bar).clone();
    ASSERT_TRUE(Keys({"alt"}));
    shot = GrabUntil([&](const cv::Mat& s) { return cv::norm(s(below_bar), bare) > 0; });
    ASSERT_GT(cv::norm(shot(below_bar), bare), 0)
        << "Alt opened no menu; see " << Shot(shot, "alt");
    ASSERT_TRUE(Keys({"Escape"}));
    // Closing the menu must bring back the very same pixels, as the comparison allows no
    // tolerance.
    shot = GrabUntil([&](const cv::Mat& s) { return cv::norm(s(below_bar), bare) == 0; });
    ASSERT_EQ(cv::norm(shot(below_bar), bare), 0)
        << "the menu stayed; see " << Shot(shot, "alt-escape");

    // The bar's own items run from the keyboard: File, Edit, Image, its Mode submenu, Filter,
    // View, then Help; Author is one further.
    struct BarItem {
        // Presses of Right after F10, which starts on File. The third enters Mode inside Image
        // instead of leaving it, so Filter takes 4, View 5, Help 6 and Author 7.
        int rights;
        const char* caption;
    };
    for (const BarItem item : {BarItem{6, "HELP"}, BarItem{7, "Author"}}) {
        SCOPED_TRACE(item.caption);
        std::vector<std::string> keys{"F10"};
        keys.insert(keys.end(), item.rights, "Right");
        keys.push_back("Return");
        ASSERT_TRUE(Keys(keys));
        const std::optional<xcb_window_t> box = WaitForWindow(item.caption);
        ASSERT_TRUE(box.has_value()) << "no box; see " << Shot(m_desktop->Grab(), "no-box");
        // Return has to act on the bar alone. Had it reached the button in the window as well, the
        // file dialog would be up beside the box.
        EXPECT_FALSE(m_desktop->Find("Load Image")) << "Return pressed the Open button";
        ASSERT_TRUE(Activate(*box));
        ASSERT_TRUE(Keys({"Return"}));
        ASSERT_TRUE(WaitUntilGone(item.caption));
        // The next round's F10, or the Ctrl+O after the loop, has to reach the main window again.
        ASSERT_TRUE(Activate(w.window));
    }

    // Open, then View > Histogram: plot 0 shows.
    ASSERT_TRUE(Keys({"ctrl+o"}));
    const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
    ASSERT_TRUE(load.has_value());
    ASSERT_TRUE(Activate(*load));
    ASSERT_TRUE(Type(input_path.string()));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Load Image"));
    ASSERT_TRUE(Activate(w.window));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Right", "Right", "Right", "Down", "Return"}));
    ImgProcessor processor;
    // The first entry copies the blank area found above: 180 rows by 220 columns of gray 200. Mat
    // takes the height first, while FindSolid was given the width first.
    std::vector<cv::Mat> plots{cv::Mat(180, 220, CV_8UC3, cv::Scalar::all(200)), {}, {}};
    processor.DrawHistogram(input, plots);
    auto shows_plot = [&](const cv::Mat& s, int i) { return Shows(s, plots[i], w.histogram.tl()); };
    shot = GrabUntil([&](const cv::Mat& s) { return shows_plot(s, 0); });
    ASSERT_TRUE(shows_plot(shot, 0)) << "no plot 0; see " << Shot(shot, "histogram");

    // The mouse on >> and << inside the Histogram group: plots 2, then 1.
    ASSERT_TRUE(Click(w.Middle(763, 238, 33, 14)));
    shot = GrabUntil([&](const cv::Mat& s) { return shows_plot(s, 2); });
    ASSERT_TRUE(shows_plot(shot, 2)) << ">> took no click; see " << Shot(shot, "next");
    ASSERT_TRUE(Click(w.Middle(728, 238, 33, 14)));
    shot = GrabUntil([&](const cv::Mat& s) { return shows_plot(s, 1); });
    ASSERT_TRUE(shows_plot(shot, 1)) << "<< took no click; see " << Shot(shot, "previous");

    // Filter > Edge Detection, accepted with Return, leaves a gray picture; HSV Color then
    // says in a box that it needs colour.
    ASSERT_TRUE(Keys(
        {"F10", "Right", "Right", "Right", "Right", "Down", "Down", "Down", "Down", "Return"}));
    const std::optional<xcb_window_t> preview = WaitForWindow("Image Preview");
    ASSERT_TRUE(preview.has_value()) << "no Edge Detection preview";
    ASSERT_TRUE(Activate(*preview));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Image Preview"));
    cv::Mat edges;
    // The preview was accepted as it opened, so the expected edges are computed with both settings
    // at 0.
    processor.DetectEdges(input, edges, 0.0, 0.0);
    cv::Mat edges_shown;
    // The edges have one channel and the screen three, so the gray is repeated in each before
    // comparing.
    cv::cvtColor(edges, edges_shown, cv::COLOR_GRAY2BGR);
    shot = GrabUntil([&](const cv::Mat& s) { return Shows(s, edges_shown, w.frame.tl()); });
    ASSERT_TRUE(Shows(shot, edges_shown, w.frame.tl()))
        << "Return did not apply the edges; see " << Shot(shot, "edges");
    ASSERT_TRUE(Activate(w.window));
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Right", "Down", "Return"}));
    const std::optional<xcb_window_t> errors = WaitForWindow("Errors");
    ASSERT_TRUE(errors.has_value())
        << "HSV Color gave no box; see " << Shot(m_desktop->Grab(), "hsv");
    Shot(m_desktop->Grab(), "hsv-refused");
    ASSERT_TRUE(Activate(*errors));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Errors"));
    // One grab is enough here: nothing is expected to change, so there is no new picture to wait
    // for.
    shot = m_desktop->Grab();
    EXPECT_TRUE(Shows(shot, edges_shown, w.frame.tl())) << "the picture changed";
}

// Two runs of the editor share one folder of pictures. The first opens, rotates, saves and opens
// again, giving bare names where the dialogs should already be in the right folder; the second
// checks the recent files it left behind, one of them deleted in between. The order matters, since
// each file opened or saved moves the folder and the list that later steps rely on.
TEST_F(E2E, EnterAcceptsAndFilesGoWherePeopleExpectAcrossRuns) {
    const fs::path binary = Install();
    ASSERT_TRUE(fs::exists(binary));
    const fs::path pictures = m_dir.path() / "Pictures";
    fs::create_directories(pictures);
    const cv::Mat a = MakePicture();
    cv::Mat b;
    // Mirrored left to right, so that the second picture can be told from the first on the screen.
    cv::flip(a, b, 1);
    ASSERT_TRUE(cv::imwrite((pictures / "a.bmp").string(), a));
    ASSERT_TRUE(cv::imwrite((pictures / "b.bmp").string(), b));

    std::optional<xcb_window_t> main = Start(binary);
    ASSERT_TRUE(main.has_value()) << "the main window never appeared";
    std::optional<cv::Rect> frame;
    cv::Mat shot = GrabUntil([&](const cv::Mat& s) {
        frame = FindSolid(s, {610, 400}, 150);
        return frame.has_value();
    });
    ASSERT_TRUE(frame.has_value()) << "no blank picture; see " << Shot(shot, "started");
    const cv::Point corner = frame->tl();

    // A failed ASSERT in here ends the lambda and not the test; the expect_shown after each call
    // then tells whether the picture arrived.
    auto open = [&](const std::string& typed) {
        ASSERT_TRUE(Keys({"ctrl+o"}));
        const std::optional<xcb_window_t> load = WaitForWindow("Load Image");
        ASSERT_TRUE(load.has_value());
        ASSERT_TRUE(Activate(*load));
        ASSERT_TRUE(Type(typed));
        ASSERT_TRUE(Keys({"Return"}));
        ASSERT_TRUE(WaitUntilGone("Load Image"));
        ASSERT_TRUE(Activate(*main));
    };
    auto expect_shown = [&](const cv::Mat& picture, const std::string& name) {
        const cv::Mat s = GrabUntil([&](const cv::Mat& g) { return Shows(g, picture, corner); });
        EXPECT_TRUE(Shows(s, picture, corner)) << "not shown; see " << Shot(s, name);
    };
    open((pictures / "a.bmp").string());
    expect_shown(a, "opened-a");

    // Image > Image Rotation > Arbitrary (after the turns and the flips), 30 steps right,
    // confirmed with Return.
    ASSERT_TRUE(Keys({"F10", "Right", "Right", "Down", "Down", "Right", "Down", "Down", "Down",
                      "Down", "Down", "Return"}));
    const std::optional<xcb_window_t> preview = WaitForWindow("Image Preview");
    ASSERT_TRUE(preview.has_value()) << "no rotation preview";
    ASSERT_TRUE(Activate(*preview));
    // One press of Right is one degree, so 30 of them must match RotateImage at 30.0 below.
    ASSERT_TRUE(Keys(std::vector<std::string>(30, "Right")));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Image Preview"));
    ImgProcessor processor;
    cv::Mat rotated;
    processor.RotateImage(a, rotated, 30.0);
    expect_shown(rotated, "rotated");

    // Save starts beside a.bmp with its name in the box: a bare name goes there too, and
    // Return in Save Option writes it.
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys({"ctrl+s"}));
    const std::optional<xcb_window_t> save = WaitForWindow("Save As");
    ASSERT_TRUE(save.has_value());
    ASSERT_TRUE(Activate(*save));
    // Selects the name offered, so that the typed one replaces it instead of being added to it.
    ASSERT_TRUE(Keys({"ctrl+a"}));
    ASSERT_TRUE(Type("rotated.png"));
    ASSERT_TRUE(Keys({"Return"}));
    const std::optional<xcb_window_t> options = WaitForWindow("Save Option");
    ASSERT_TRUE(options.has_value()) << "no Save Option; see " << Shot(m_desktop->Grab(), "save");
    ASSERT_TRUE(Activate(*options));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Save Option"));
    const fs::path written = pictures / "rotated.png";
    const auto save_end = Clock::now() + 30s;
    while (!fs::exists(written) && Running() && Clock::now() < save_end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(written)) << "nothing written beside the picture";
    // PNG loses nothing, so the largest difference in any channel must be 0, unlike the tolerance
    // a JPEG needs.
    EXPECT_EQ(cv::norm(cv::imread(written.string()), rotated, cv::NORM_INF), 0);

    // Open starts in the folder used last: a bare name is enough.
    ASSERT_TRUE(Activate(*main));
    open("b.bmp");
    expect_shown(b, "opened-b");
    ASSERT_TRUE(Keys({"ctrl+q"}));
    // The first run has to be over before the next starts, so the second one shows what was kept
    // and not what a running editor still holds.
    ASSERT_TRUE(WaitForExit()) << "Ctrl+Q did not end tarvio";

    // The next run offers b.bmp, then rotated.png, the file saved, then a.bmp. b.bmp has gone
    // meanwhile: a box says so, and rotated.png moves up.
    fs::remove(pictures / "b.bmp");
    main = Start(binary);
    ASSERT_TRUE(main.has_value());
    // Used twice unchanged: the keys pick the first recent file both times, so a different result
    // can come only from the list having moved up.
    const std::vector<std::string> first_recent{"F10", "Down", "Down", "Right", "Return"};
    ASSERT_TRUE(Keys(first_recent));
    const std::optional<xcb_window_t> errors = WaitForWindow("Errors");
    ASSERT_TRUE(errors.has_value())
        << "no box for the missing file; see " << Shot(m_desktop->Grab(), "missing");
    ASSERT_TRUE(Activate(*errors));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitUntilGone("Errors"));
    ASSERT_TRUE(Activate(*main));
    ASSERT_TRUE(Keys(first_recent));
    // The corner was measured in the first run, so this also relies on the window opening at the
    // same place in the second.
    expect_shown(rotated, "recent-rotated");
}
