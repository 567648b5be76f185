/*
 * Checks the ways into the editor that a desktop offers besides its own buttons: a file named at
 * start, files dropped on the window, and the keyboard. Temporary files are made first, then a
 * dialog is run by Drive, and the body compares the dialog's state before and after each action.
 * Good input must end in a loaded picture. Bad input must give an error box and leave everything
 * as it was.
 */
#include "EditorFixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace editor_test;

namespace {

// Drops `data` on the window as a file manager does: enter, move, drop. True if it was taken.
bool Drop(CTarvioDlg& d, QMimeData* data) {
    // The events only point to the data, so it stays the caller's and must live until this
    // returns. As with a real drag, a window that refuses the enter event gets no move or drop.
    // The result tells only whether the enter was accepted, not whether a picture was opened.
    QWidget* window = d.GetSafeHwnd();
    const QPoint at(200, 200);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return true;
}

// The caller owns the result; the tests put it in a unique_ptr, since no event takes it over.
QMimeData* Urls(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

QUrl Local(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

} // namespace

TEST(EditorStartFile, OpensAsOpenDoesOnceTheWindowIsUp) {
    Pictures pictures;
    const cv::Mat image = Varied(1200, 300);
    // Spaces, letters beyond ASCII and a leading dash are all just part of a name.
    for (const char* name : {"photo.png", "my holiday.png", "k\xc3\xa4rhi.png", "-dash.png"}) {
        SCOPED_TRACE(name);
        const std::string path = pictures.Write(name, image);
        CTarvioDlg dlg;
        // Registered before the run starts, so the file is opened by the dialog itself once it is
        // showing. By the time the body below runs, the picture must already be there.
        dlg.RunAfterShow([&] { dlg.OpenFile(path); });
        Drive(dlg, [&] {
            EXPECT_TRUE(dlg.m_loaded);
            EXPECT_TRUE(dlg.m_mode_bgr);
            EXPECT_EQ(dlg.m_path, path);
            EXPECT_EQ(dlg.m_file_name, name);
            // The picture is 1200 wide and is shown 900 wide, a factor of 0.75, so its height of
            // 300 becomes 225.
            EXPECT_EQ(dlg.m_display.size(), cv::Size(900, 225));
            EXPECT_TRUE(SaveButtonEnabled(dlg));
            EXPECT_TRUE(dlg.GetMenu()->IsItemEnabled(ID_ADJUST_INVERT));
            // Opening is the starting point and not a step, so there is nothing to list yet.
            EXPECT_TRUE(HistoryLines(dlg).empty());
        });
    }
}

TEST(EditorStartFile, ARelativeNameBecomesTheFullPath) {
    Pictures pictures;
    pictures.Write("relative.png", Varied(20, 10));
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(
        std::filesystem::path(pictures.Path("relative.png")).parent_path());
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        dlg.OpenFile("./relative.png");
        EXPECT_TRUE(dlg.m_loaded);
        // The full path has to be worked out while the folder is still current; a stored
        // "./relative.png" would point elsewhere after the folder changes back.
        EXPECT_EQ(dlg.m_path, pictures.Path("relative.png"));
        EXPECT_EQ(dlg.m_file_name, "relative.png");
    });
    std::filesystem::current_path(here);
}

TEST(EditorStartFile, BadNamesGiveOneErrorsBoxAndTheBlankWindow) {
    Pictures pictures;
    const std::string fifo = pictures.Path("pipe.png");
    // Nothing ever writes to this pipe, so an ordinary open for reading would wait forever. The
    // loader has to look at the kind of file before it opens it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(pictures.Path("folder.png"));
    // The last entry has the right extension but the wrong content, so the name alone must not
    // decide. Each reason is a piece of the text the box has to show.
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {pictures.Path("missing.png"), "does not exist"},
        {pictures.Path("folder.png"), "folder"},
        {fifo, "not a regular file"},
        {pictures.WriteBytes("text.png", "not a picture"), "not an image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CTarvioDlg dlg;
        ModalCloser box;
        Drive(dlg, [&] {
            // Armed before the call, because OpenFile does not return while its box is open.
            box.Arm();
            dlg.OpenFile(c.path); // what a file named at start goes through
            EXPECT_TRUE(box.seen);
            EXPECT_EQ(box.caption, "Errors");
            EXPECT_TRUE(box.text.contains(QString::fromStdString(c.path)));
            EXPECT_TRUE(box.text.contains(c.reason)) << box.text.toStdString();
            EXPECT_FALSE(dlg.m_loaded);
            // A failed open must leave the blank picture on the screen and not just the flag
            // unset.
            EXPECT_EQ(Shown(kImageWindow), AsScreen(dlg.m_blank_image));
        });
    }
}

TEST(EditorDrop, OneImageFileOpensAsAtStart) {
    Pictures pictures;
    const cv::Mat image = Varied(64, 48);
    const std::string path = pictures.Write("dropped image.png", image);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        const std::unique_ptr<QMimeData> data(Urls({Local(path)}));
        ASSERT_TRUE(Drop(dlg, data.get()));
        EXPECT_TRUE(dlg.m_loaded);
        EXPECT_EQ(dlg.m_path, path);
        // Compares the pixels as well, as the path alone would not show that the picture was
        // really read.
        EXPECT_EQ(cv::norm(dlg.m_image, image, cv::NORM_INF), 0);
    });
}

TEST(EditorDrop, AnythingElseChangesNothingAndSaysWhy) {
    Pictures pictures;
    const std::string a = pictures.Write("a.png", Varied(8, 8));
    const std::string b = pictures.Write("b.png", Varied(8, 8));
    std::filesystem::create_directory(pictures.Path("folder"));
    // Each entry builds its data only when called, so every round gets a fresh object which the
    // loop then owns and deletes.
    const struct {
        const char* name;
        std::function<QMimeData*()> data;
        const char* reason;
    } cases[] = {
        {"two files",
         [&] {
             return Urls({Local(a), Local(b)});
         },
         "one image file at a time"},
        {"a folder", [&] { return Urls({Local(pictures.Path("folder"))}); }, "is a folder"},
        {"a remote address",
         [] { return Urls({QUrl(QStringLiteral("https://example.invalid/photo.png"))}); },
         "not a file on this computer"},
        {"text",
         [] {
             auto* data = new QMimeData;
             data->setText(QStringLiteral("hello"));
             return data;
         },
         "text was dropped"},
    };
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        // A picture is open beforehand so that a refused drop has something it could wrongly
        // replace.
        OpenFile(dlg, a);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const Snapshot before = Take(dlg);
            std::unique_ptr<QMimeData> data(c.data());
            // These drops are accepted by the window and only then turned down with a box, so that
            // the user learns the reason. That differs from the unknown type at the end, which is
            // refused on entering.
            const ModalCloser box = OneErrorsBox([&] { EXPECT_TRUE(Drop(dlg, data.get())); });
            EXPECT_TRUE(box.text.contains(c.reason)) << box.text.toStdString();
            EXPECT_EQ(Take(dlg), before);
        }
        // Data without a file or text is not taken at all.
        auto* image_only = new QMimeData;
        // Neither a file nor text, so Drop must return false at its first event.
        image_only->setData(QStringLiteral("application/x-tarvio-test"), "x");
        std::unique_ptr<QMimeData> owned(image_only);
        EXPECT_FALSE(Drop(dlg, image_only));
    });
}

TEST(EditorKeyboard, ShortcutsRunTheirItemsAndNothingWhileGreyed) {
    Pictures pictures;
    const std::string path = pictures.Write("a.png", Varied(8, 8));
    CTarvioDlg dlg;
    const int result = Drive(dlg, [&] {
        QWidget* w = dlg.GetSafeHwnd();
        // Shortcuts go to the active window, as they do on a desktop.
        const auto press = [w](int key) {
            w->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(w));
            platform::testkit::PressKey(w, key, Qt::ControlModifier);
        };
        // Matches captions below entry by entry; the loop counts to 4 for both. The captions are
        // checked without the key because the shortcut is held by the action and must not become
        // part of its text.
        const std::pair<int, const char*> shortcuts[] = {{ID_FILE_OPEN, "Ctrl+O"},
                                                         {ID_FILE_NEW, "Ctrl+N"},
                                                         {ID_FILE_SAVE, "Ctrl+S"},
                                                         {ID_FILE_EXIT, "Ctrl+Q"}};
        const char* captions[] = {"&Open", "&New", "&Save", "&Exit"};
        for (int i = 0; i < 4; ++i) {
            QAction* action = dlg.GetMenu()->FindAction(shortcuts[i].first);
            EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), shortcuts[i].second);
            EXPECT_EQ(action->text(), captions[i]) << "the caption stays";
        }
        // Save is greyed without an image: Ctrl+S opens nothing.
        ModalCloser nothing;
        // The closer would note any dialog that opened. Since none should, it is still waiting
        // afterwards and has to be cleared, or it would answer the file dialog of the next step.
        nothing.Arm();
        press(Qt::Key_S);
        EXPECT_FALSE(nothing.seen);
        platform::testkit::ClearModalActions();

        // The answer is queued first because the key press opens a dialog that blocks. A count of
        // 0 afterwards proves that the dialog really came and used it.
        AnswerFileDialog(path);
        press(Qt::Key_O);
        EXPECT_EQ(platform::testkit::PendingModalActions(), 0);
        platform::testkit::ClearModalActions();
        EXPECT_TRUE(dlg.m_loaded) << "Ctrl+O opened through the file dialog";
        press(Qt::Key_N);
        EXPECT_FALSE(dlg.m_loaded) << "Ctrl+N is New";
        // Comes last because it ends the run, which gives the result checked below.
        press(Qt::Key_Q);
    });
    EXPECT_EQ(result, platform::IDCANCEL) << "Ctrl+Q is Exit";
}

TEST(EditorKeyboard, FTenAndAltReachTheMenuBar) {
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        QWidget* w = dlg.GetSafeHwnd();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QMenuBar* bar = dlg.GetMenu()->menuBar();
        platform::testkit::PressKey(w, Qt::Key_F10);
        // An ASSERT, since the next line reads the action's text through this pointer.
        ASSERT_NE(bar->activeAction(), nullptr);
        EXPECT_EQ(bar->activeAction()->text(), "File");
        // Arrows go on through the menus.
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr) << "F10 opened the File menu";
        QTest::keyClick(popup, Qt::Key_Right);
        ASSERT_NE(bar->activeAction(), nullptr);
        EXPECT_EQ(bar->activeAction()->text(), "Edit");
        // Escape goes to whichever popup is open at the time, and the loop repeats until none is
        // left, since an open menu would receive the keys of the next part.
        while (QWidget* open = QApplication::activePopupWidget())
            QTest::keyClick(open, Qt::Key_Escape);
        // Clears the highlighted entry, so that the check after Alt cannot pass on what F10 left
        // behind.
        bar->setActiveAction(nullptr);

        // Alt pressed and released alone opens the first menu too.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_Alt);
        ASSERT_NE(bar->activeAction(), nullptr);
        EXPECT_EQ(bar->activeAction()->text(), "File");
        while (QWidget* open = QApplication::activePopupWidget())
            QTest::keyClick(open, Qt::Key_Escape);
        // Alt as part of a shortcut does not.
        bar->setActiveAction(nullptr);
        // Alt goes down, X is typed and Alt comes up again. The key in between makes it a
        // shortcut, so the release must not open a menu as it did above.
        QTest::keyPress(w, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(w, Qt::Key_X, Qt::AltModifier);
        QTest::keyRelease(w, Qt::Key_Alt, Qt::NoModifier);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    });
}
