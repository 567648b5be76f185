// Stepping through the pictures of a folder, full screen, the zoom in the title, the file
// dialogs' entries, the title after a save under another name, printing and the look before the
// changes.

#include "EditorFixture.h"

#include "editor/FolderPictures.h"
#include "editor/RecentFiles.h"

#include <QSettings>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace editor_test;

namespace {

// Each test starts from cleared settings. The editor keeps its recent files and the file dialogs'
// entries there between runs, so without this a test that counts recent files or expects the first
// entry would depend on the tests run before it.
class EditorBrowse : public ::testing::Test {
protected:
    void SetUp() override { QSettings(QStringLiteral("Tarvio"), QStringLiteral("Tarvio")).clear(); }
};

// Qt keeps the "[*]" placeholder in the title as set and replaces it only when drawing, so the
// expected titles contain it for modified and unmodified pictures alike.
std::string Title(const CTarvioDlg& d) {
    return d.GetSafeHwnd()->windowTitle().toStdString();
}

// Waits for the picture read ahead to be decoded.
bool WaitForReadAhead(const CTarvioDlg& d) {
    // At most 500 rounds of 5 ms, so it gives up after about 2.5 s plus the time spent on events.
    // Events are processed by hand because this loop holds the thread.
    for (int i = 0; i < 500 && !d.m_read_ahead.Ready(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more after the loop, so a timeout comes back as false. Callers assert on it
    // before they rely on the picture read ahead.
    return d.m_read_ahead.Ready();
}

} // namespace

TEST(NaturalOrder, NumbersByValueCaseFolded) {
    struct Case {
        const char* a;
        const char* b;
    };
    // Each pair in order.
    const Case cases[] = {
        {"img2.png", "img10.png"},
        {"IMG2.png", "img10.png"},
        {"a.png", "B.png"},
        {"b.png", "C.png"},
        {"x9", "x10"},
        {"x09", "x10"},
        {"x1", "x01"},
        {"photo.jpg", "photo1.jpg"},
        {"2019-3.jpg", "2019-12.jpg"},
        {"Z.png", "z.png"},
        {"a", "a1"},
        {"99999999999999999999", "100000000000000000000"},
    };
    // Both directions are checked because a sort needs a strict order. Names equal by value or by
    // case, such as x1 and x01 or Z.png and z.png, must still not tie. The last pair has 20 and 21
    // digits, more than a 64-bit integer holds, so the digits cannot simply be converted to one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_TRUE(NaturalLess(c.a, c.b));
        EXPECT_FALSE(NaturalLess(c.b, c.a));
    }
    // A name is not less than itself; a comparison that said otherwise would break sorting.
    EXPECT_FALSE(NaturalLess("same.png", "same.png"));
}

TEST_F(EditorBrowse, NextAndPreviousWalkTheFoldersPicturesInOrderAndStopAtEitherEnd) {
    Pictures pictures;
    // By plain bytes these three would come as B3.PNG, a10.png, a2.png, since capitals precede
    // small letters and 1 precedes 2. The walk expected below is a2, a10, B3, c, so it needs both
    // the numbers by value and the folded case.
    const std::string a2 = pictures.Write("a2.png", Varied(20, 10));
    const std::string a10 = pictures.Write("a10.png", Varied(10, 20));
    const std::string b3 = pictures.Write("B3.PNG", Varied(12, 12));
    // A JPEG with no extension counts by its contents; a text file and a folder do not.
    std::vector<uchar> jpeg;
    // JPEG is lossy, so further down only the size of this picture is compared, not its pixels.
    cv::imencode(".jpg", Varied(16, 8), jpeg);
    const std::string c = pictures.WriteBytes("c", std::string(jpeg.begin(), jpeg.end()));
    pictures.WriteBytes("b.txt", "notes");
    // The folder has a picture's extension and would sort among the other names, so counting it
    // would put a wrong step into the walk.
    std::filesystem::create_directory(pictures.Path("b folder.png"));

    CTarvioDlg dlg;
    Drive(dlg, [&] {
        platform::Menu* menu = dlg.GetMenu();
        EXPECT_FALSE(menu->IsItemEnabled(ID_FILE_NEXT_PICTURE)) << "no picture yet";
        OpenFile(dlg, a2);
        EXPECT_FALSE(menu->IsItemEnabled(ID_FILE_PREVIOUS_PICTURE)) << "the first";
        const std::vector<std::string> forwards{a10, b3, c};
        // Asserting that the command is enabled before choosing it ends the walk at the first
        // picture missing from the order. The assertion leaves only this lambda, not the whole
        // test.
        for (const std::string& expected : forwards) {
            ASSERT_TRUE(menu->IsItemEnabled(ID_FILE_NEXT_PICTURE)) << expected;
            Choose(dlg, ID_FILE_NEXT_PICTURE);
            EXPECT_EQ(dlg.m_path, expected);
            EXPECT_EQ(Title(dlg),
                      std::filesystem::path(expected).filename().string() + "[*] \u2013 Tarvio");
        }
        EXPECT_FALSE(menu->IsItemEnabled(ID_FILE_NEXT_PICTURE)) << "the last";
        EXPECT_EQ(dlg.m_image.size(), cv::Size(16, 8));
        Choose(dlg, ID_FILE_PREVIOUS_PICTURE);
        EXPECT_EQ(dlg.m_path, b3);
        // Stepping puts the picture at the front of the recent files, the same as opening it from
        // the dialog.
        EXPECT_EQ(LoadRecentFiles().front(), b3) << "opened as Open does";
    });
}

TEST_F(EditorBrowse, NextOverUnsavedChangesAsksFirst) {
    Pictures pictures;
    const std::string first = pictures.Write("1.png", Varied(20, 10));
    const std::string second = pictures.Write("2.png", Varied(10, 20));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, first);
        Choose(dlg, ID_ADJUST_INVERT);
        // The answer is queued before the command, because the question is modal and the command
        // does not return until it is answered.
        AnswerUnsaved("Cancel");
        Choose(dlg, ID_FILE_NEXT_PICTURE);
        EXPECT_EQ(dlg.m_path, first) << "kept";
        EXPECT_TRUE(dlg.IsModified());
        AnswerUnsaved("Discard");
        Choose(dlg, ID_FILE_NEXT_PICTURE);
        EXPECT_EQ(dlg.m_path, second);
        EXPECT_FALSE(dlg.IsModified());
        // Both queued answers were used. A step that failed to ask would leave one behind.
        EXPECT_EQ(platform::testkit::PendingModalActions(), 0);
    });
}

TEST_F(EditorBrowse, TheNextPictureIsReadAheadShownFromItAndDroppedOnOpen) {
    Pictures pictures;
    const std::string first = pictures.Write("1.png", Varied(20, 10));
    // Kept in memory to compare with what the editor shows; PNG is lossless, so the pixels must
    // match exactly.
    const cv::Mat second_image = Varied(10, 20);
    const std::string second = pictures.Write("2.png", second_image);
    const std::string third = pictures.Write("3.png", Varied(30, 30));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, first);
        // Waiting first means that the step below is taken with the next picture already decoded.
        ASSERT_TRUE(WaitForReadAhead(dlg));
        EXPECT_EQ(dlg.m_read_ahead.Path(), second);
        Choose(dlg, ID_FILE_NEXT_PICTURE);
        EXPECT_EQ(dlg.m_path, second);
        // The infinity norm is the largest difference of any channel of any pixel, so 0 means the
        // pictures are identical.
        EXPECT_EQ(cv::norm(dlg.m_image, second_image, cv::NORM_INF), 0);
        ASSERT_TRUE(WaitForReadAhead(dlg));
        EXPECT_EQ(dlg.m_read_ahead.Path(), third) << "onwards, one picture only";
        // Open drops it; the picture opened then has its own next read, which may be done by now.
        OpenFile(dlg, first);
        // No wait is needed here, as only the path is compared. It must be the neighbour of the
        // picture just opened, not 3.png, which was read ahead before.
        EXPECT_EQ(dlg.m_read_ahead.Path(), second) << "dropped on Open";
    });
}

TEST_F(EditorBrowse, APictureDeletedMeanwhileFailsAsOpenDoesAndTheNextStepGoesPastIt) {
    Pictures pictures;
    const std::string first = pictures.Write("1.png", Varied(20, 10));
    const std::string second = pictures.Write("2.png", Varied(10, 20));
    const std::string third = pictures.Write("3.png", Varied(30, 30));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, first);
        ASSERT_TRUE(WaitForReadAhead(dlg));
        // Removed only after it was decoded, so its pixels are at hand while the file is gone. The
        // step must fail all the same and not show a picture that no longer exists.
        std::filesystem::remove(second);
        const ModalCloser box = OneErrorsBox([&] { Choose(dlg, ID_FILE_NEXT_PICTURE); });
        EXPECT_TRUE(box.text.startsWith(QString::fromStdString("Could not open \"" + second)))
            << box.text.toStdString();
        EXPECT_EQ(dlg.m_path, first) << "the editor stays as it was";
        // The position is still the first picture, and the folder now holds only 1.png and 3.png,
        // so the command stays enabled and the same step leads to the third.
        ASSERT_TRUE(dlg.GetMenu()->IsItemEnabled(ID_FILE_NEXT_PICTURE));
        Choose(dlg, ID_FILE_NEXT_PICTURE);
        EXPECT_EQ(dlg.m_path, third);
    });
}

TEST_F(EditorBrowse, FullScreenShowsThePictureAloneAndEscapeOrF11GoBack) {
    Pictures pictures;
    const std::string first = pictures.Write("1.png", Varied(1200, 800));
    const std::string second = pictures.Write("2.png", Varied(300, 200));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, first);
        QWidget* window = dlg.GetSafeHwnd();
        QWidget* picture = platform::GetWindowHandle(kImageWindow);
        // Remembered before the change: full screen moves the picture widget to another, black
        // parent, and leaving it must put the widget back into this very frame.
        QWidget* frame = picture->parentWidget();
        const QRect geometry = window->geometry();
        // Each round enters full screen from the window and leaves it again, so the second also
        // shows that the first left nothing behind. The F11 round chooses the menu command a
        // second time, which toggles the mode off.
        for (const bool by_escape : {true, false}) {
            SCOPED_TRACE(by_escape ? "Escape" : "F11");
            Choose(dlg, ID_VIEW_FULL_SCREEN);
            ASSERT_TRUE(dlg.IsFullScreen());
            EXPECT_TRUE(window->windowState() & Qt::WindowFullScreen);
            EXPECT_NE(picture->parentWidget(), frame);
            EXPECT_EQ(picture->parentWidget()->palette().color(QPalette::Window), Qt::black);
            // The zoom, Undo and Next work as in the window.
            Choose(dlg, ID_VIEW_ACTUAL_PIXELS);
            EXPECT_EQ(platform::getWindowZoom(kImageWindow), 1);
            Choose(dlg, ID_VIEW_FIT_WINDOW);
            EXPECT_TRUE(platform::isWindowFitted(kImageWindow));
            Choose(dlg, ID_ADJUST_INVERT);
            Choose(dlg, ID_EDIT_UNDO);
            EXPECT_FALSE(dlg.IsModified());
            // In the ordinary window Escape closes the editor when nothing is selected. Here it
            // must end full screen and go no further, hence the check below that the window is
            // still visible.
            if (by_escape)
                QTest::keyClick(window, Qt::Key_Escape);
            else
                Choose(dlg, ID_VIEW_FULL_SCREEN);
            Settle(dlg);
            EXPECT_FALSE(dlg.IsFullScreen());
            EXPECT_FALSE(window->windowState() & Qt::WindowFullScreen);
            EXPECT_EQ(picture->parentWidget(), frame);
            EXPECT_TRUE(window->isVisible()) << "Escape left full screen only";
            EXPECT_EQ(window->geometry(), geometry);
        }
        // Entered once more to step to a picture of another size, and left again before the dialog
        // ends.
        Choose(dlg, ID_VIEW_FULL_SCREEN);
        Choose(dlg, ID_FILE_NEXT_PICTURE);
        EXPECT_EQ(dlg.m_path, second);
        EXPECT_TRUE(dlg.IsFullScreen()) << "the next picture shows full screen too";
        Choose(dlg, ID_VIEW_FULL_SCREEN);
    });
}

TEST_F(EditorBrowse, TheZoomIsInTheTitleAwayFromTheFitAndBesideActualPixels) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(1200, 800));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        QAction* actual = dlg.GetMenu()->FindAction(ID_VIEW_ACTUAL_PIXELS);
        // While the picture is fitted the title carries no zoom, whatever the scale of the fit is.
        EXPECT_EQ(Title(dlg), "photo.png[*] \u2013 Tarvio") << "fitted";
        Choose(dlg, ID_VIEW_ACTUAL_PIXELS);
        EXPECT_EQ(Title(dlg), "photo.png[*] (100 %) \u2013 Tarvio");
        EXPECT_EQ(actual->text().toStdString(), "Actual Pixels (now 100 %)");
        Choose(dlg, ID_VIEW_ZOOM_IN);
        Choose(dlg, ID_ADJUST_INVERT);
        // One step in from 100 % is 200 %. The change by Invert does not alter the title's text;
        // it shows only in the window's modified flag, checked next.
        EXPECT_EQ(Title(dlg), "photo.png[*] (200 %) \u2013 Tarvio");
        EXPECT_TRUE(dlg.GetSafeHwnd()->isWindowModified());
        Choose(dlg, ID_VIEW_FIT_WINDOW);
        EXPECT_EQ(Title(dlg), "photo.png[*] \u2013 Tarvio");
    });
    // 2/3 is 66.67 % and rounds to 67, while the small 1/16 is 6.25 % and keeps one decimal, with
    // the tie going to the even digit: 6.2.
    EXPECT_EQ(ZoomText(2), "200 %");
    EXPECT_EQ(ZoomText(2.0 / 3), "67 %");
    EXPECT_EQ(ZoomText(1.0 / 16), "6.2 %");
}

TEST_F(EditorBrowse, BothFileDialogsOfferAllPicturesAndRememberTheEntryChosen) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(20, 10));
    // Queues a handler for the next file dialog that reports its entries and the one selected,
    // then picks another and cancels. The handler copies the two pointers, so the strings they
    // point to must live until the command has returned.
    const auto choose_entry = [](int entry, QStringList* filters, QString* selected) {
        OnNextModal([=](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            *filters = dialog->nameFilters();
            // Shown without the patterns: the entry that begins with it.
            const QString shown = dialog->selectedNameFilter();
            // For example "image files (*.bmp; *.jpg)" finds "image files (*.bmp; *.jpg) (*.bmp
            // *.jpg)", so the result can be compared with the full entries.
            for (const QString& f : *filters)
                if (f == shown || f.startsWith(shown + " ("))
                    *selected = f;
            // The dialog is cancelled after the entry is picked, so the entry has to be remembered
            // even when no file is chosen.
            dialog->selectNameFilter(dialog->nameFilters().at(entry));
            dialog->reject();
        });
    };
    for (const int command : {ID_FILE_OPEN, ID_FILE_SAVE}) {
        SCOPED_TRACE(command == ID_FILE_OPEN ? "Open" : "Save");
        // The fixture clears the settings once for the whole test, so the second command needs its
        // own clean start.
        QSettings(QStringLiteral("Tarvio"), QStringLiteral("Tarvio")).clear();
        {
            // The inner block destroys this editor before the next one is made, which stands for
            // closing the program and running it again.
            CTarvioDlg dlg;
            Drive(dlg, [&] {
                OpenFile(dlg, path);
                QStringList filters;
                QString selected;
                choose_entry(2, &filters, &selected);
                Choose(dlg, command);
                ASSERT_EQ(filters.size(), 3);
                EXPECT_EQ(filters[0], "image files (*.bmp; *.jpg) (*.bmp *.jpg)");
                EXPECT_EQ(filters[1], "All Files (*.*) (*)");
                for (const char* pattern : {"*.png", "*.heic", "*.avif", "*.jxl", "*.tif"})
                    EXPECT_TRUE(filters[2].contains(QLatin1String(pattern))) << pattern;
                EXPECT_TRUE(filters[2].startsWith("All Pictures ("));
                EXPECT_EQ(selected, filters[0]) << "the first, until one is chosen";
            });
        }
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            OpenFile(dlg, path);
            QStringList filters;
            QString selected;
            choose_entry(0, &filters, &selected);
            Choose(dlg, command);
            // Entry 2 was chosen by the editor before. value() gives an empty string where an
            // entry is missing, so a short list fails the comparison and does not crash the test.
            EXPECT_EQ(selected, filters.value(2)) << "remembered across runs";
            // The other dialog keeps its own.
            choose_entry(0, &filters, &selected);
            Choose(dlg, command == ID_FILE_OPEN ? ID_FILE_SAVE : ID_FILE_OPEN);
            // The other dialog has not been opened since the settings were cleared, so it must
            // still start at its first entry.
            EXPECT_EQ(selected, filters.value(0));
        });
    }
}

TEST_F(EditorBrowse, AfterSavingUnderAnotherNameTheTitleAndRecentFilesNameTheFileWritten) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(20, 10));
    const std::string saved = pictures.Path("rot90.png");
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_ROTATE_90CW);
        // The save brings up a second box after the file dialog, so the handler that presses its
        // OK is queued from within the first answer.
        AnswerFileDialog(saved, [] {
            OnNextModal([](QWidget* w) { platform::testkit::ClickButton(w, "OK"); });
        });
        Choose(dlg, ID_FILE_SAVE);
        ASSERT_TRUE(std::filesystem::exists(saved));
        EXPECT_EQ(Title(dlg), "rot90.png[*] \u2013 Tarvio");
        EXPECT_FALSE(dlg.IsModified());
        EXPECT_EQ(dlg.m_path, saved);
        const std::vector<std::string> recent = LoadRecentFiles();
        // Newest first, and exactly two because the settings began empty. The size is asserted
        // before the entries are indexed.
        ASSERT_EQ(recent.size(), 2u);
        EXPECT_EQ(recent[0], saved);
        EXPECT_EQ(recent[1], path);
        EXPECT_TRUE(dlg.GetMenu()->FindAction(ID_FILE_RECENT_FIRST + 1)->isVisible());
        // Its neighbour in the folder is the picture opened.
        EXPECT_EQ(dlg.PreviousPicture(), path);
    });
}

TEST_F(EditorBrowse, BackslashHeldShowsThePictureAsOpenedAndChangesNothing) {
    Pictures pictures;
    const cv::Mat original = Varied(40, 30);
    const std::string path = pictures.Write("photo.png", original);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        // The history list must be showing, as it receives the key below and its lines are
        // compared before and after.
        Choose(dlg, ID_VIEW_HISTORY);
        Choose(dlg, ID_ADJUST_INVERT);
        // This copy shares the editor's pixels and keeps them alive, so the address compared below
        // cannot have been reused for another buffer.
        const cv::Mat current = dlg.m_image;
        const std::vector<std::string> lines = HistoryLines(dlg);
        QWidget* focus = dlg.GetDlgItem(IDC_HISTORY_LIST);
        focus->setFocus();
        // The key goes to the history list, not to the picture, so it must work wherever the focus
        // is in the window.
        QTest::keyPress(focus, Qt::Key_Backslash);
        EXPECT_EQ(Shown(kImageWindow), AsScreen(Fitted(original))) << "as opened";
        EXPECT_EQ(dlg.m_image.data, current.data);
        QTest::keyRelease(focus, Qt::Key_Backslash);
        EXPECT_EQ(Shown(kImageWindow), AsScreen(Fitted(current))) << "the current one again";
        EXPECT_EQ(HistoryLines(dlg), lines) << "no line";
        EXPECT_TRUE(dlg.IsModified());
        EXPECT_EQ(dlg.m_display.size(), Fitted(current).size());
    });
}

TEST_F(EditorBrowse, PrintRunsThePreviewAndCancelledChangesNothing) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(40, 30));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_FILE_PRINT)) << "nothing to print";
        OpenFile(dlg, path);
        ASSERT_TRUE(dlg.GetMenu()->IsItemEnabled(ID_FILE_PRINT));
        // An equal address afterwards shows that the picture was not even replaced by an identical
        // copy.
        const void* before = dlg.m_image.data;
        ModalCloser closer;
        // Armed before the command, since the preview is modal and would otherwise wait for a
        // user. Closing it counts as cancelling.
        closer.Arm();
        Choose(dlg, ID_FILE_PRINT);
        EXPECT_TRUE(closer.seen);
        EXPECT_EQ(closer.caption, "Print Preview");
        EXPECT_EQ(dlg.m_image.data, before);
        EXPECT_FALSE(dlg.IsModified());
    });
}
