/*
 * Saves pictures from a live editor and checks the bytes on disk, the editor's state afterwards,
 * and the questions asked before a file is replaced or changes are lost. Answers to dialogs are
 * registered first, in the order the windows will appear, and then the command that opens them is
 * run inside Drive. Successful saves are compared with a separately encoded or decoded copy.
 * Failing and cancelled saves are compared with a snapshot of the editor, a listing of the folder,
 * or both. The closing tests build on the same modified flag that a full save clears.
 */
#include "EditorFixture.h"
#include "imaging/SizeFit.h"
#include "tests/support/ChildProcess.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QFileInfo>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

using namespace editor_test;

namespace {

// Answers the save options dialog: moves the slider to `quality` (or leaves it) and clicks.
void AnswerOptions(const char* button, int quality = -1) {
    // The values are captured by copy because the handler runs later, once the command under test
    // has opened the dialog.
    OnNextModal([button, quality](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Save Option");
        // Quality 0 is a real slider position, so only a negative value means that the slider is
        // left where the dialog put it.
        if (quality >= 0)
            w->findChild<QSlider*>()->setSliderPosition(quality);
        EXPECT_TRUE(platform::testkit::ClickButton(w, button));
    });
}

// Answers a question box with the button of this text and records what it asked.
struct Question {
    // Stays empty if the window that appeared was not a message box, so a check of the wording
    // fails even though `asked` is set.
    QString text;
    bool asked = false;
    // Call this before the command that raises the question. The handler keeps a pointer to this
    // object, so the Question must live until the box has been answered.
    void Answer(const char* button) {
        OnNextModal([this, button](QWidget* w) {
            asked = true;
            if (auto* box = qobject_cast<QMessageBox*>(w))
                text = box->text();
            EXPECT_TRUE(platform::testkit::ClickButton(w, button)) << button;
        });
    }
};

// Every path below `folder`, to see that nothing was left behind.
std::set<std::filesystem::path> Listing(const std::string& folder) {
    // A set compares equal whatever order the directory is read in. It holds paths only, so a
    // changed file content has to be checked separately.
    std::set<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.insert(entry.path());
    return paths;
}

// The members are initialised in the order they are declared: the folder and the image must come
// before `path`, whose initialiser writes one into the other.
struct Loaded {
    Pictures pictures;
    cv::Mat image = Varied(40, 30);
    std::string path = pictures.Write("photo.png", image);
};

} // namespace

// One save by name. `typed` and `written` differ where the editor completes the name: "picture" is
// typed and "picture.bmp" appears.
struct SaveCase {
    const char* name;
    const char* typed;       // into the save dialog
    const char* written;     // the file that appears
    // With -1 the slider is not touched, so the JpegAtFifty case also pins the dialog's start
    // value at 50.
    int quality;             // -1: left at the start value
    // Flag and value pairs as cv::imencode takes them, where 1 is IMWRITE_JPEG_QUALITY. Empty
    // means that the file must hold every sample exactly.
    std::vector<int> params; // what the encoder must have been given, for JPEG
    // Follows the order of names in the folder: "out.png" comes before "photo.png", so Next
    // becomes available, while "picture.bmp" comes after it, so Previous does.
    int neighbour;           // the step from the file written to photo.png, its one neighbour
    // Lets GoogleTest print the case by its name in failure messages.
    friend std::ostream& operator<<(std::ostream& os, const SaveCase& c) { return os << c.name; }
};

// The instantiated tests are registered with the prefix "Formats/", so the plain TESTs below can
// use the same suite name without sharing this fixture.
class EditorSave : public ::testing::TestWithParam<SaveCase> {};

// Turns a snapshot from before the save into the state expected after it, then saves twice, by
// menu and by button, against that one expectation.
TEST_P(EditorSave, WritesTheImageByItsExtensionAndChangesNothingButThePicturesFile) {
    const SaveCase& c = GetParam();
    Loaded file;
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, file.path);
        Choose(dlg, ID_VIEW_HISTORY);
        Choose(dlg, ID_ADJUST_INVERT);
        // Taken after the inversion, so everything but the fields adjusted below must survive the
        // save unchanged.
        Snapshot before = Take(dlg);
        before.modified = false; // saved
        // The picture is now the file written, whose neighbour in the folder is the one opened.
        before.path = file.pictures.Path(c.written);
        before.file_name = c.written;
        std::vector<int> enabled;
        // Rebuilt in the order of kAllCommands rather than by appending the neighbour, so that the
        // list can be compared with the one in a new snapshot. Before the save photo.png is alone
        // in its folder and has no neighbour to step to.
        for (const int id : kAllCommands)
            if (id == c.neighbour || std::ranges::count(before.enabled, id))
                enabled.push_back(id);
        before.enabled = enabled;
        // A deep copy, so that the comparison with the file does not depend on what a save does to
        // the editor's own buffer.
        const cv::Mat saved = dlg.m_image.clone();
        for (const bool by_button : {false, true}) {
            SCOPED_TRACE(by_button ? "button" : "menu");
            const std::string target = file.pictures.Path(c.written);
            // In the second round this deletes the file the menu wrote. Its return then proves
            // that the button saved too, and no question about replacing it comes up, for which no
            // answer is registered.
            std::filesystem::remove(target);
            AnswerFileDialog(file.pictures.Path(c.typed));
            // The slider is moved for the lossless formats as well: PNG at 100 and BMP at 0 must
            // still keep every sample.
            AnswerOptions("OK", c.quality);
            if (by_button)
                Click(dlg, IDC_SAVE);
            else
                Choose(dlg, ID_FILE_SAVE);
            ASSERT_TRUE(std::filesystem::exists(target));
            const cv::Mat read = cv::imread(target, cv::IMREAD_UNCHANGED);
            ASSERT_EQ(read.size(), saved.size());
            if (c.params.empty()) {
                EXPECT_EQ(cv::norm(read, saved, cv::NORM_INF), 0) << "lossless";
            } else {
                // JPEG loses detail, so the check is on the bytes: the same image encoded at the
                // expected quality must give the identical file. A quality off by one would show
                // here.
                std::vector<uchar> expected;
                cv::imencode(".jpg", saved, expected, c.params);
                EXPECT_EQ(ReadAll(target), std::string(expected.begin(), expected.end()));
            }
            EXPECT_EQ(Take(dlg), before) << "a save changes nothing else in the editor";
            EXPECT_FALSE(dlg.IsModified());
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EditorSave,
    ::testing::Values(
        SaveCase{"JpegAtFifty", "out.jpg", "out.jpg", -1, {1, 50}, ID_FILE_NEXT_PICTURE},
        SaveCase{"JpegUpperCase", "OUT.JPG", "OUT.JPG", 90, {1, 90}, ID_FILE_NEXT_PICTURE},
        SaveCase{"PngAtHundred", "out.png", "out.png", 100, {}, ID_FILE_NEXT_PICTURE},
        SaveCase{"Bitmap", "out.bmp", "out.bmp", 0, {}, ID_FILE_NEXT_PICTURE},
        SaveCase{"NoExtensionGetsBmp", "picture", "picture.bmp", -1, {}, ID_FILE_PREVIOUS_PICTURE}),
    [](const auto& info) { return std::string(info.param.name); });

// With a size limit the file written is the one the options dialog found. A copy made smaller
// to fit leaves the picture as it was: changed, under its own name, at its own size.
TEST(EditorSave, ALimitWritesTheFileFoundAndASmallerCopyLeavesThePicture) {
    // Smooth ramps in blue and green with a busy pattern in red. x ^ y reaches 511 (319 ^ 192) and
    // wraps to a byte, which gives hard edges.
    cv::Mat photo(240, 320, CV_8UC3);
    for (int y = 0; y < photo.rows; ++y)
        for (int x = 0; x < photo.cols; ++x)
            photo.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 255 / 320), uchar(y), uchar(x ^ y));
    cv::Mat grain(photo.size(), CV_8UC3);
    // The fixed seed gives the same grain on each run. Grain compresses badly, which keeps the
    // file large enough for the limits to matter. Negative values are clipped to 0 in this
    // unsigned image, so the grain can only brighten.
    cv::RNG(5).fill(grain, cv::RNG::NORMAL, 0, 8);
    photo += grain;
    // The two limits take the two paths: at 30 kB the picture fits at full size by quality alone,
    // at 1 kB it must also be scaled down.
    for (const int kb : {30, 1}) {
        SCOPED_TRACE(kb);
        Pictures pictures;
        const std::string opened = pictures.Write("photo.png", photo);
        const std::string target = pictures.Path("small.jpg");
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            OpenFile(dlg, opened);
            Choose(dlg, ID_ADJUST_INVERT);
            const cv::Mat inverted = dlg.m_image.clone();
            AnswerFileDialog(target);
            OnNextModal([&](QWidget* w) {
                for (QCheckBox* box : w->findChildren<QCheckBox*>())
                    if (box->text() == "&At most")
                        box->click();
                // Set after the box is ticked and before Return, so the search starts with the
                // limit of this round.
                w->findChild<QSpinBox*>()->setValue(kb);
                platform::testkit::PressKey(w, Qt::Key_Return);
                // A smaller copy is told first, and taken by a second Return.
                QElapsedTimer timer;
                timer.start();
                // The result may take a while, and the dialog may close by itself when the full
                // size fits. The loop ends on either outcome, or after 20 seconds so that a stuck
                // dialog cannot spin here for ever.
                while (w->isVisible() && timer.elapsed() < 20000) {
                    // Runs the event loop between looks, which lets the dialog update its labels
                    // or close.
                    QTest::qWait(10);
                    for (auto* label : w->findChildren<QLabel*>())
                        if (label->text().startsWith("Saved at ") && w->isVisible()) {
                            // The label tells of the smaller copy, and this second Return accepts
                            // it. Returning at once keeps a third Return from being sent.
                            platform::testkit::PressKey(w, Qt::Key_Return);
                            return;
                        }
                }
            });
            Choose(dlg, ID_FILE_SAVE);
            ASSERT_TRUE(std::filesystem::exists(target));
            // The same search on the same image, name and metadata gives the reference. The limit
            // counts 1000 bytes to the kB, so 30 means 30,000 bytes.
            const FittedFile expected =
                FitFileSize(inverted, target, std::uint64_t(kb) * 1000, &dlg.m_metadata);
            ASSERT_TRUE(expected.fits);
            EXPECT_EQ(ReadAll(target), std::string(expected.bytes.begin(), expected.bytes.end()));
            EXPECT_LE(std::filesystem::file_size(target), std::uint64_t(kb) * 1000);
            // Both directions are checked: full size at 30 kB and a reduced size at 1 kB. If a
            // change to the encoder or the test picture breaks this, the two branches below are no
            // longer both covered.
            EXPECT_EQ(expected.percent == 100, kb == 30);
            EXPECT_EQ(cv::norm(dlg.m_image, inverted, cv::NORM_INF), 0);
            // At full size the save counts: the changes are saved and the picture takes the new
            // path. A reduced copy is only an export, so the picture stays modified under the path
            // it was opened from.
            EXPECT_EQ(dlg.IsModified(), expected.percent < 100);
            EXPECT_EQ(dlg.m_path, expected.percent < 100 ? opened : target);
        });
    }
}

// First declines the replacement and checks that the old bytes are intact, then accepts it and
// checks that the new picture is there.
TEST(EditorSave, AsksBeforeReplacingAFile) {
    Loaded file;
    const std::string target = file.pictures.WriteBytes("old.png", "old contents");
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, file.path);
        // Declined: the dialog stays for another name; cancelling it writes nothing.
        Question question;
        // The file dialog is worked by hand here because it has to stay open after the refusal.
        OnNextModal([&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setText(QString::fromStdString(target));
            // Registered before Return is pressed, since the question comes up while that key
            // press is still being handled.
            question.Answer("No");
            QTest::keyClick(edit, Qt::Key_Return);
            EXPECT_TRUE(w->isVisible()) << "still asking for a name";
            // Leaves the file dialog without a name, so the save ends here and no options dialog
            // needs an answer.
            static_cast<QDialog*>(w)->reject();
        });
        Choose(dlg, ID_FILE_SAVE);
        EXPECT_TRUE(question.asked);
        EXPECT_TRUE(question.text.contains("old.png")) << question.text.toStdString();
        EXPECT_EQ(ReadAll(target), "old contents");

        Question again;
        // Three windows follow one another: the file dialog, the question about replacing, and the
        // options. The answers are registered in that order.
        AnswerFileDialog(target);
        again.Answer("Yes");
        AnswerOptions("OK");
        Choose(dlg, ID_FILE_SAVE);
        EXPECT_TRUE(again.asked);
        EXPECT_EQ(cv::norm(cv::imread(target), file.image, cv::NORM_INF), 0) << "replaced";
    });
}

// Saves over the same file twice, first by its own name and then through a symbolic link to it,
// and expects mode, link and folder listing to stay as they were.
TEST(EditorSave, OverAnOldFileKeepsItsPermissionsAndWritesThroughALink) {
    namespace fs = std::filesystem;
    Loaded file;
    const std::string target = file.pictures.WriteBytes("old.png", "old contents");
    fs::permissions(target, fs::perms(0640));
    const std::string link = file.pictures.Path("link.png");
    // The target is relative to the link's own folder, and the check below expects exactly this
    // text back.
    fs::create_symlink("old.png", link);
    // Taken once the file and the link both exist, so any extra path after a save, such as a
    // leftover temporary file, makes the listings differ.
    const std::set<fs::path> files = Listing(file.pictures.Path(""));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, file.path);
        for (const std::string& chosen : {target, link}) {
            SCOPED_TRACE(chosen);
            // Inverting again before each save makes the picture differ from what the previous
            // round wrote, so the second round cannot pass on the first round's file.
            Choose(dlg, ID_ADJUST_INVERT);
            Question replace;
            AnswerFileDialog(chosen);
            replace.Answer("Yes");
            AnswerOptions("OK");
            Choose(dlg, ID_FILE_SAVE);
            EXPECT_TRUE(replace.asked);
            // Read from the real file in both rounds: when the link was chosen, the new picture
            // must have arrived behind it.
            EXPECT_EQ(cv::norm(cv::imread(target), dlg.m_image, cv::NORM_INF), 0) << "written";
            EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
            EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
            EXPECT_EQ(fs::read_symlink(link), "old.png");
            EXPECT_EQ(Listing(file.pictures.Path("")), files) << "nothing beside";
        }
    });
}

// Backs out at the file dialog once and at the options dialog twice, by button and by key. After
// all three the chosen file must not exist and the inversion must still count as unsaved.
TEST(EditorSave, CancelAtEitherDialogWritesNothing) {
    Loaded file;
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, file.path);
        Choose(dlg, ID_ADJUST_INVERT);
        const std::string target = file.pictures.Path("out.png");
        CancelFileDialog();
        Choose(dlg, ID_FILE_SAVE);
        EXPECT_EQ(platform::testkit::PendingModalActions(), 0) << "no options dialog";
        for (const char* how : {"Cancel", "Escape"}) {
            SCOPED_TRACE(how);
            AnswerFileDialog(target);
            if (std::string(how) == "Escape")
                OnNextModal([](QWidget* w) { platform::testkit::PressKey(w, Qt::Key_Escape); });
            else
                AnswerOptions("Cancel");
            Click(dlg, IDC_SAVE);
        }
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_TRUE(dlg.IsModified()) << "still unsaved";
    });
}

// One way for a save to fail: how the obstacle is set up, and a piece of the message that must
// name it.
struct FailedSave {
    const char* name;
    // Runs before the editor opens anything. It may create files or change permissions, and
    // returns the path to be chosen in the dialog.
    std::function<std::string(const Pictures&)> target; // an old file there is kept
    const char* reason;
    // Runs once the save dialog has taken the name, before anything is written.
    std::function<void(const std::string&)> after_choosing = nullptr;
    // Run in a child process, just before the save: takes away what the save needs.
    std::function<bool()> constrain = nullptr;
    friend std::ostream& operator<<(std::ostream& os, const FailedSave& c) { return os << c.name; }
};

class EditorSaveFailure : public ::testing::TestWithParam<FailedSave> {};

// Checks each failure alike: one error box that names the path and the reason, the editor
// unchanged and still modified, and the folder as it was just before the write.
TEST_P(EditorSaveFailure, OneErrorsBoxAndTheOldFileIsKeptAndNothingLeftBehind) {
    const FailedSave& c = GetParam();
    // What `constrain` takes away would also be missing for later tests in this process. The
    // parent therefore only checks that the child passed, and the child runs the body below.
    if (c.constrain && !child_process::InChild()) {
        child_process::ExpectChildPasses();
        return;
    }
    Loaded file;
    const std::string folder = file.pictures.Path("");
    const std::string target = c.target(file.pictures);
    // False for a folder, a pipe or a missing path. That also keeps ReadAll away from the pipe,
    // where a read would wait for a writer.
    const bool had_file = std::filesystem::is_regular_file(target);
    // Anything of that name makes the dialog ask before replacing it.
    const bool asks = std::filesystem::exists(std::filesystem::symlink_status(target));
    const std::string old_contents = had_file ? ReadAll(target) : "";
    const auto old_permissions =
        had_file ? std::filesystem::status(target).permissions() : std::filesystem::perms::none;
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, file.path);
        Choose(dlg, ID_ADJUST_INVERT);
        const Snapshot before = Take(dlg);
        std::set<std::filesystem::path> files_before;
        std::filesystem::file_type old_kind{};
        AnswerFileDialog(target, [&] {
            // The obstacle is put in place before the listing is taken, so the folder made in the
            // FolderTakesTheNameMeanwhile case belongs to the expected state.
            if (c.after_choosing)
                c.after_choosing(target);
            files_before = Listing(folder);
            old_kind = std::filesystem::symlink_status(target).type();
        });
        Question replace;
        if (asks)
            replace.Answer("Yes");
        AnswerOptions("OK");
        const ModalCloser box = OneErrorsBox([&] {
            // Applied last, after the test files are written and the picture is open, because that
            // setup needs the very thing being taken away.
            if (c.constrain) {
                ASSERT_TRUE(c.constrain());
            }
            Choose(dlg, ID_FILE_SAVE);
        });
        EXPECT_FALSE(box.busy_cursor);
        EXPECT_TRUE(box.text.contains(QString::fromStdString(target))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(c.reason)) << box.text.toStdString();
        EXPECT_EQ(Take(dlg), before);
        EXPECT_TRUE(dlg.IsModified()) << "nothing was saved";
        EXPECT_EQ(Listing(folder), files_before) << "no file made, none left behind";
        EXPECT_EQ(std::filesystem::is_regular_file(target), had_file);
        // Catches a target replaced by something of another kind: the pipe must still be a pipe,
        // and the folder still a folder.
        EXPECT_EQ(std::filesystem::symlink_status(target).type(), old_kind);
        if (had_file) {
            EXPECT_EQ(ReadAll(target), old_contents);
            EXPECT_EQ(std::filesystem::status(target).permissions(), old_permissions);
        }
    });
    // So that the folder can be removed.
    std::error_code error;
    // The read-only folder gets its owner's write permission back. The overload with an error code
    // does not throw where the parent does not exist, as in the MissingFolder case.
    std::filesystem::permissions(std::filesystem::path(target).parent_path(),
                                 std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, EditorSaveFailure,
    ::testing::Values(
        FailedSave{"UnknownExtensionOverAnOldFile",
                   [](const Pictures& p) { return p.WriteBytes("notes.xyz", "keep me"); },
                   "names no format"},
        FailedSave{"MissingFolder",
                   [](const Pictures& p) { return p.Path("no-such-folder/out.png"); },
                   "folder does not exist"},
        // Nothing can be created there, not even by root.
        FailedSave{"UnwritableFolder", [](const Pictures&) { return "/proc/tarvio-out.png"; },
                   "no new file can be made in that folder"},
        FailedSave{"ReadOnlyFolderOverAnOldFile",
                   [](const Pictures& p) {
                       std::filesystem::create_directory(p.Path("locked"));
                       // The old file must be written before the folder becomes read-only on the
                       // next line, or it could not be created.
                       const std::string path = p.WriteBytes("locked/old.png", "keep me");
                       std::filesystem::permissions(p.Path("locked"), std::filesystem::perms(0555));
                       return path;
                   },
                   "there is no permission to write there", nullptr,
                   child_process::DropFilePermissionOverride},
        FailedSave{"FolderTakesTheNameMeanwhile",
                   [](const Pictures& p) { return p.Path("taken.png"); }, "a folder of that name",
                   [](const std::string& path) { std::filesystem::create_directory(path); }},
        // A limit on the file's size, the nearest a test comes to a disk that fills up.
        FailedSave{"FullDiskOverAnOldFile",
                   [](const Pictures& p) { return p.WriteBytes("old.png", "keep me"); },
                   "the file is too large to be written there", nullptr,
                   [] { return child_process::LimitFileSize(1000); }},
        // A format of its own library is no unknown extension.
        FailedSave{"FullDiskOverAnOldHeic",
                   [](const Pictures& p) { return p.WriteBytes("old.heic", "keep me"); },
                   "the file is too large to be written there", nullptr,
                   [] { return child_process::LimitFileSize(200); }},
        // Replacing a pipe with a file would take it from whoever reads it.
        FailedSave{"OverANamedPipe",
                   [](const Pictures& p) {
                       // The pipe exists but is no regular file: the replace question is expected,
                       // while the checks on old contents and permissions are skipped.
                       const std::string path = p.Path("pipe.png");
                       EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
                       return path;
                   },
                   "a named pipe of that name is in the way"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditorSave, EmptyImageIsReportedAndNothingElseHappens) {
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        // Sets the flags of a loaded picture while m_image stays empty, so that Save is offered
        // and its own check for an empty image is reached.
        dlg.m_loaded = dlg.m_mode_bgr = true;
        dlg.RefreshMenu();
        for (const bool by_button : {false, true}) {
            QString caption, text;
            // Starts at a value the box must not have, so the NoIcon check below cannot pass
            // unless the handler ran.
            QMessageBox::Icon icon = QMessageBox::Critical;
            OnNextModal([&](QWidget* w) {
                auto* box = static_cast<QMessageBox*>(w);
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
                platform::testkit::ClickButton(box, "OK");
            });
            if (by_button)
                Click(dlg, IDC_SAVE);
            else
                Choose(dlg, ID_FILE_SAVE);
            EXPECT_EQ(caption, "Errors");
            EXPECT_EQ(text, "Error: Empty Image");
            EXPECT_EQ(icon, QMessageBox::NoIcon);
            EXPECT_EQ(platform::testkit::PendingModalActions(), 0) << "no file dialog";
        }
    });
}

// One way to close the editor and the result its run must end with: IDOK for Return in the history
// list, IDCANCEL for the others.
struct CloseWay {
    const char* name;
    std::function<void(CTarvioDlg&)> act;
    int result; // of the run when the changes are discarded
    friend std::ostream& operator<<(std::ostream& os, const CloseWay& c) { return os << c.name; }
};

class EditorCloseOverChanges : public ::testing::TestWithParam<CloseWay> {};

// Each round uses a new editor with one unsaved rotation. Cancel must leave it open and unchanged,
// and Discard must close it with the result for this way of closing.
TEST_P(EditorCloseOverChanges, AsksOnceAndCancelKeepsEverything) {
    Loaded file;
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "Discard" : "Cancel");
        CTarvioDlg dlg;
        Question question;
        Snapshot before;
        bool still_open = false;
        const int result = Drive(dlg, [&] {
            OpenFile(dlg, file.path);
            Choose(dlg, ID_ROTATE_180);
            before = Take(dlg);
            question.Answer(discard ? "Discard" : "Cancel");
            GetParam().act(dlg);
            // Read inside the run, straight after the attempt to close, while it still shows
            // whether the answer kept the window open.
            still_open = dlg.GetSafeHwnd()->isVisible();
            if (still_open) {
                EXPECT_EQ(Take(dlg), before);
            }
        });
        EXPECT_TRUE(question.asked);
        EXPECT_TRUE(question.text.contains("photo.png")) << question.text.toStdString();
        EXPECT_EQ(still_open, !discard);
        // After Cancel the close attempt gives the run no result of its own, and Drive returns -1.
        EXPECT_EQ(result, discard ? GetParam().result : -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllWays, EditorCloseOverChanges,
    ::testing::Values(
        CloseWay{"FileExit", [](CTarvioDlg& d) { Choose(d, ID_FILE_EXIT); }, platform::IDCANCEL},
        CloseWay{"ExitButton", [](CTarvioDlg& d) { Click(d, IDC_EXIT); }, platform::IDCANCEL},
        CloseWay{
            "Escape",
            [](CTarvioDlg& d) { platform::testkit::PressKey(d.GetSafeHwnd(), Qt::Key_Escape); },
            platform::IDCANCEL},
        CloseWay{"CloseBox", [](CTarvioDlg& d) { d.GetSafeHwnd()->close(); }, platform::IDCANCEL},
        CloseWay{"EnterInHistoryList",
                 [](CTarvioDlg& d) {
                     // The list must have the focus before Return is pressed: this case is about
                     // Enter while the user is in the list.
                     d.m_history_list.GetSafeHwnd()->setFocus();
                     platform::testkit::PressKey(d.GetSafeHwnd(), Qt::Key_Return);
                 },
                 platform::IDOK}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows the modified flag through one session. Views and cancelled dialogs leave it clear, an
// edit sets it, and New, opening a picture and a completed save each leave it clear again. The
// steps depend on one another, so their order matters.
TEST(EditorCloseOverChanges, WhatMarksTheImageChanged) {
    Loaded file;
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        EXPECT_FALSE(dlg.IsModified());
        OpenFile(dlg, file.path);
        for (const int id : {ID_VIEW_HISTOGRAM, ID_VIEW_HISTORY, ID_VIEW_INFO})
            Choose(dlg, id);
        Click(dlg, IDC_HIST_NEXT);
        CancelFileDialog();
        Choose(dlg, ID_FILE_OPEN);
        // The brightness dialog is opened and cancelled, so even an adjustment that was begun must
        // not count as a change.
        OnNextModal([](QWidget* w) { platform::testkit::ClickButton(w, "Cancel"); });
        Choose(dlg, ID_ADJUST_BRIGHTNESS);
        EXPECT_FALSE(dlg.IsModified()) << "views, buttons and cancelled dialogs";

        Choose(dlg, ID_MODE_RGB);
        EXPECT_TRUE(dlg.IsModified());
        Question question;
        // The mode change above left unsaved changes, so New has to ask. Once they are discarded,
        // the next open needs an answer for its file dialog alone.
        question.Answer("Discard");
        Choose(dlg, ID_FILE_NEW);
        EXPECT_TRUE(question.asked) << "New asks first";
        EXPECT_FALSE(dlg.IsModified()) << "New starts over";
        OpenFile(dlg, file.path);
        EXPECT_FALSE(dlg.IsModified()) << "a fresh image";
        Choose(dlg, ID_ADJUST_INVERT);
        AnswerFileDialog(file.pictures.Path("saved.png"));
        AnswerOptions("OK");
        Choose(dlg, ID_FILE_SAVE);
        EXPECT_FALSE(dlg.IsModified()) << "saved";
    });
    // Nothing to lose any more: Exit closes at once.
    EXPECT_EQ(Drive(dlg, [&] { Choose(dlg, ID_FILE_EXIT); }), platform::IDCANCEL);
}
