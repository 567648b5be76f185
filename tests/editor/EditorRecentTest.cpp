// File > Recent Files, where the file dialogs start, and the path in the information panel.

#include "EditorFixture.h"

#include "editor/RecentFiles.h"

#include <QLabel>
#include <QSettings>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace editor_test;

namespace {

// Every test starts as a new user: nothing recent, no last folder.
class EditorRecent : public ::testing::Test {
protected:
    // Clears the settings kept under this organisation and application name, so a list or folder
    // left by an earlier test or run cannot leak in. The test that loops over replaced pictures
    // also calls it by hand.
    void SetUp() override { QSettings(QStringLiteral("Tarvio"), QStringLiteral("Tarvio")).clear(); }
};

// Walks the command ids in ascending order and keeps the captions of items that are both visible
// and enabled, so the result is the list as a user sees it, top to bottom. Each id in the range
// must have an action in the menu, as the pointer is used unchecked.
std::vector<std::string> RecentCaptions(const CTarvioDlg& d) {
    std::vector<std::string> captions;
    for (int id = ID_FILE_RECENT_FIRST; id <= ID_FILE_RECENT_LAST; ++id) {
        QAction* action = d.GetMenu()->FindAction(id);
        if (action->isVisible() && action->isEnabled())
            captions.push_back(action->text().toStdString());
    }
    return captions;
}

} // namespace

TEST(RecentFilesList, NewestFirstOnceEachAndTenAtMost) {
    using List = std::vector<std::string>;
    EXPECT_EQ(WithRecentFile({}, "/a"), List{"/a"});
    // A path already in the list moves to the front instead of being added twice: "/c" goes from
    // third to first, the other two keep their order, and the length stays three.
    EXPECT_EQ(WithRecentFile({"/a", "/b", "/c"}, "/c"), (List{"/c", "/a", "/b"}));
    List ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(std::to_string(i));
    // The list runs from "0", the newest, to "9", the oldest. Adding an eleventh name pushes "9"
    // off the end, which leaves "8" last.
    const List eleven = WithRecentFile(ten, "new");
    ASSERT_EQ(eleven.size(), 10u);
    EXPECT_EQ(eleven.front(), "new");
    EXPECT_EQ(eleven.back(), "8") << "the oldest goes";

    // The index counts from zero and the caption from one. The ampersand marks the key that picks
    // the item, so the tenth entry puts it before the 0 of "10", since 1 already belongs to the
    // first. An ampersand in the path itself is doubled, or the menu would take it for such a
    // mark.
    EXPECT_EQ(RecentFileCaption(0, "/p/a.png"), "&1 /p/a.png");
    EXPECT_EQ(RecentFileCaption(9, "/p/b.png"), "1&0 /p/b.png");
    EXPECT_EQ(RecentFileCaption(1, "/p/Fish & Chips.png"), "&2 /p/Fish && Chips.png");
}

TEST_F(EditorRecent, OpenedPicturesAreOfferedNewestFirstAcrossRunsAndOpenAsFileOpenDoes) {
    Pictures pictures;
    const std::string first = pictures.Write("first.png", Varied(30, 20));
    const std::string second = pictures.Write("second.png", Varied(20, 30));
    {
        // This dialog is destroyed at the end of the block, so the one made after it can know the
        // list only from what was stored.
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_FILE_RECENT)) << "nothing yet";
            OpenFile(dlg, first);
            OpenFile(dlg, second);
            AnswerFileDialog(pictures.Path("notes.png"));
            pictures.WriteBytes("notes.png", "not a picture");
            // The file exists but does not decode, so opening it gives one error box and must
            // leave the list as it was.
            OneErrorsBox([&] { Choose(dlg, ID_FILE_OPEN); });
            EXPECT_TRUE(dlg.GetMenu()->IsItemEnabled(ID_FILE_RECENT));
            EXPECT_EQ(RecentCaptions(dlg),
                      (std::vector<std::string>{"&1 " + second, "&2 " + first}))
                << "only what opened";
        });
    }
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        EXPECT_EQ(RecentCaptions(dlg), (std::vector<std::string>{"&1 " + second, "&2 " + first}));
        // The second entry is the older picture. Opening it from the list moves it to the front,
        // so the two captions change places.
        Choose(dlg, ID_FILE_RECENT_FIRST + 1);
        EXPECT_TRUE(dlg.m_loaded);
        EXPECT_EQ(dlg.m_path, first);
        EXPECT_EQ(dlg.m_file_name, "first.png");
        EXPECT_EQ(cv::norm(dlg.m_image, cv::imread(first), cv::NORM_INF), 0);
        EXPECT_EQ(RecentCaptions(dlg), (std::vector<std::string>{"&1 " + first, "&2 " + second}));
    });
}

// What stands at a recent picture's path now: nothing, or something that is not a file. It is
// taken off with one box that gives the reason Open gives, and nothing else changes.
TEST_F(EditorRecent, APictureGoneOrReplacedIsTakenOffWithTheReasonAndNothingElseChanges) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> replace;
        const char* reason; // after the quoted path
    } cases[] = {
        {"missing", [](const std::string& p) { std::filesystem::remove(p); },
         " is no longer there"},
        {"pipe",
         [](const std::string& p) {
             // A blocking open of a pipe for reading waits for a writer, and none comes here, so a
             // loader that opened it that way would hang the test.
             std::filesystem::remove(p);
             mkfifo(p.c_str(), 0600);
         },
         " as an image: it is not a regular file"},
        {"device",
         [](const std::string& p) {
             std::filesystem::remove(p);
             // The link leads to a device that yields zeros without end, so reading it to its end
             // would never finish.
             std::filesystem::create_symlink("/dev/zero", p);
         },
         " as an image: it is not a regular file"},
        {"folder",
         [](const std::string& p) {
             std::filesystem::remove(p);
             std::filesystem::create_directory(p);
         },
         " as an image: it is a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs this once per test, not once per case. Without the call, pictures
        // from the previous case would still be listed and the single caption expected at the end
        // would not match.
        SetUp();
        Pictures pictures;
        const std::string kept = pictures.Write("kept.png", Varied(30, 20));
        const std::string gone = pictures.Write("gone.png", Varied(20, 30));
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            OpenFile(dlg, kept);
            OpenFile(dlg, gone);
            // An edit made before the snapshot means the comparison covers an edited picture with
            // its history, not just a freshly opened one.
            Choose(dlg, ID_ROTATE_180);
            // Replaced only after it was opened, since a picture has to open to be listed. It was
            // opened last, so it is the first entry.
            c.replace(gone);
            const Snapshot before = Take(dlg);
            const ModalCloser box = OneErrorsBox([&] { Choose(dlg, ID_FILE_RECENT_FIRST); });
            const std::string opening = std::string(c.name) == "missing" ? "" : "Could not open ";
            EXPECT_EQ(box.text.toStdString(), opening + "\"" + gone + "\"" + c.reason +
                                                  ", so it was taken off Recent Files.");
            EXPECT_EQ(Take(dlg), before);
            EXPECT_EQ(RecentCaptions(dlg), std::vector<std::string>{"&1 " + kept});
        });
    }
}

TEST_F(EditorRecent, SaveStartsBesideThePictureWithItsNameAndABareNameGoesThere) {
    Pictures pictures;
    const std::string photo = pictures.Write("photo.png", Varied(30, 20));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, photo);
        QString folder, name;
        // Runs while the file dialog is up, inside the Choose call below. The folder and the
        // suggested name are read before the name is overwritten.
        OnNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            folder = dialog->directory().absolutePath();
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name = edit->text();
            edit->setText(QStringLiteral("copy.png"));
            QTest::keyClick(edit, Qt::Key_Return);
            // If Return did not close the dialog, it is cancelled here; otherwise its modal loop
            // would keep Choose from returning.
            if (dialog->isVisible())
                dialog->reject();
        });
        // Answers the box that follows the save. It is armed beforehand because Choose returns
        // only once the modal windows are closed.
        OnNextModal([](QWidget* w) { platform::testkit::ClickButton(w, "OK"); });
        Choose(dlg, ID_FILE_SAVE);
        EXPECT_EQ(folder.toStdString(), pictures.Path(""));
        EXPECT_EQ(name, "photo.png");
        EXPECT_EQ(cv::norm(cv::imread(pictures.Path("copy.png")), dlg.m_image, cv::NORM_INF), 0);
    });
}

TEST_F(EditorRecent, OpenStartsInTheLastFolderUsed) {
    // Two separate folders, so that the folder of the last open and that of the last save can be
    // told apart.
    Pictures opened, saved;
    const std::string photo = opened.Write("photo.png", Varied(30, 20));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        // Opens the file dialog, notes where it starts and cancels it, so asking does not choose a
        // file.
        auto folder_of_next_open = [&] {
            QString folder;
            OnNextModal([&](QWidget* w) {
                folder = static_cast<QFileDialog*>(w)->directory().absolutePath();
                static_cast<QDialog*>(w)->reject();
            });
            Choose(dlg, ID_FILE_OPEN);
            return folder.toStdString();
        };
        OpenFile(dlg, photo);
        EXPECT_EQ(folder_of_next_open(), opened.Path(""));
        AnswerFileDialog(saved.Path("copy.png"));
        OnNextModal([](QWidget* w) { platform::testkit::ClickButton(w, "OK"); });
        Choose(dlg, ID_FILE_SAVE);
        // Saving counts as using a folder too: the next Open starts beside the saved copy, not
        // beside the picture that was opened.
        EXPECT_EQ(folder_of_next_open(), saved.Path(""));
    });
}

TEST_F(EditorRecent, ALongPathLosesItsMiddleInThePanelAndShowsWholeAsItsTooltip) {
    Pictures pictures;
    // Sixty letters in one folder name make the path too wide for the panel whatever the temporary
    // folder is called.
    const std::string deep = pictures.Path(std::string(60, 'd'));
    std::filesystem::create_directory(deep);
    const std::string photo = deep + "/photo.png";
    cv::imwrite(photo, Varied(30, 20));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, photo);
        Choose(dlg, ID_VIEW_INFO);
        auto* label = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_INFO_PATH));
        // The control still gives the whole path as its text, while the label below it holds the
        // shortened one that is drawn.
        EXPECT_EQ(dlg.m_info_path.GetWindowText(), photo);
        EXPECT_EQ(label->toolTip().toStdString(), photo);
        // Measured in the label's own font, so the check holds for whatever font and width the
        // panel has.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        EXPECT_TRUE(label->text().startsWith(QStringLiteral("/")));
        EXPECT_TRUE(label->text().endsWith(QStringLiteral("photo.png")));
        // The ellipsis character, which stands where the middle was taken out.
        EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
    });
}
