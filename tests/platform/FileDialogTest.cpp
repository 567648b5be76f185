/*
 * Drives the modal file dialog through the QFileDialog beneath it, to check what a typed name
 * resolves to and what a filter lists. A test hands OnNextModal its callback before calling
 * DoModal, which does not return until the dialog ends. The callback points the dialog at a fresh
 * Folder, acts on it and copies what it sees into locals, and the test compares those afterwards.
 */
#include "platform/FileDialog.h"
#include "platform/Testing.h"
#include "platform/Types.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <set>

using platform::FileDialog;
using platform::testkit::OnNextModal;

namespace {

// Caption and patterns alternate between the bars. Of the files in Folder, the first entry matches
// only photo.jpg.
constexpr const char* kFilter = "image files (*.bmp; *.jpg) |*.bmp;*.jpg|All Files (*.*)|*.*||";
constexpr unsigned kOpenFlags =
    platform::OFN_HIDEREADONLY | platform::OFN_PATHMUSTEXIST | platform::OFN_FILEMUSTEXIST;

// A folder with a dotless file, a file with the default extension and a picture.
class Folder {
public:
    Folder() {
        for (const char* name : {"ab", "cd.bitmap", "photo.jpg"}) {
            // The QFile goes out of scope on each pass, which closes the file and flushes its byte
            // before the next one is made.
            QFile file(m_dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
    }
    QString path() const { return m_dir.path(); }
    std::string File(const char* name) const { return m_dir.filePath(name).toStdString(); }

private:
    // Deletes the folder when destroyed, so a Folder must outlive the dialog that browses it.
    QTemporaryDir m_dir;
};

// The names the dialog's list shows, once `count` of them have loaded (or a while has passed).
std::set<QString> ListedNames(QFileDialog* dialog, std::size_t count) {
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    std::set<QString> names;
    (void)QTest::qWaitFor(
        [&] {
            // Rows arrive while the event loop runs, so each poll rebuilds the set instead of
            // adding to an outdated one.
            names.clear();
            const QModelIndex root = view->rootIndex();
            QAbstractItemModel* model = view->model();
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QModelIndex index = model->index(row, 0, root);
                if (model->flags(index) & Qt::ItemIsEnabled)
                    names.insert(index.data().toString());
            }
            // Stops at the first poll with enough names. A timeout is not reported here: the
            // incomplete set goes back and the caller's comparison fails.
            return names.size() >= count;
        },
        3000);
    return names;
}

} // namespace

struct TypedName {
    const char* typed;
    const char* chosen; // the file the dialog must give back
    friend std::ostream& operator<<(std::ostream& os, const TypedName& c) { return os << c.typed; }
};

class FileDialogTypedName : public ::testing::TestWithParam<TypedName> {};

TEST_P(FileDialogTypedName, AddsTheDefaultExtensionOnlyToANameThatNamesNothing) {
    Folder folder;
    FileDialog dialog(true, "*.bitmap", "", kOpenFlags, kFilter);
    dialog.SetTitle("Load Image");
    QString title;
    OnNextModal([&](QWidget* w) {
        auto* qt_dialog = static_cast<QFileDialog*>(w);
        title = qt_dialog->windowTitle();
        // Must come before the typing, since a bare name such as "cd" is looked up in the current
        // directory.
        qt_dialog->setDirectory(folder.path());
        auto* edit = qt_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        edit->setText(GetParam().typed);
        QTest::keyClick(edit, Qt::Key_Return);
        // If Return did not accept the name, the dialog is still open. Rejecting it lets DoModal
        // return, so the test fails on IDOK instead of hanging.
        if (qt_dialog->isVisible())
            qt_dialog->reject();
    });
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(title, "Load Image");
    EXPECT_EQ(dialog.GetPathName(), folder.File(GetParam().chosen));
    EXPECT_EQ(dialog.GetFileName(), GetParam().chosen);
}

// "ab" exists and stays as it is; "cd" names nothing, so the default extension makes it
// "cd.bitmap"; "photo.jpg" exists and keeps its own extension.
INSTANTIATE_TEST_SUITE_P(Open, FileDialogTypedName,
                         ::testing::Values(TypedName{"ab", "ab"}, TypedName{"cd", "cd.bitmap"},
                                           TypedName{"photo.jpg", "photo.jpg"}),
                         [](const auto& info) {
                             std::string name = info.param.typed;
                             // Test names may not contain dots, so "photo.jpg" becomes
                             // "photo_jpg".
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(FileDialog, AllFilesShowsEveryFileAndTheDescriptionsAsGiven) {
    Folder folder;
    FileDialog dialog(true, "*.bitmap", "", kOpenFlags, kFilter);
    std::set<QString> first, all;
    QStringList captions;
    OnNextModal([&](QWidget* w) {
        auto* qt_dialog = static_cast<QFileDialog*>(w);
        qt_dialog->setDirectory(folder.path());
        auto* combo = qt_dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; i < combo->count(); ++i)
            captions << combo->itemText(i);
        first = ListedNames(qt_dialog, 1);
        // Index 1 is the "All Files" entry, under which all three files must appear.
        qt_dialog->selectNameFilter(qt_dialog->nameFilters().at(1));
        all = ListedNames(qt_dialog, 3);
        qt_dialog->reject();
    });
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(captions, QStringList({"image files (*.bmp; *.jpg)", "All Files (*.*)"}));
    EXPECT_EQ(first, std::set<QString>{"photo.jpg"});
    EXPECT_EQ(all, (std::set<QString>{"ab", "cd.bitmap", "photo.jpg"}));
}
