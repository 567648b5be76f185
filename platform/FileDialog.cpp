#include "platform/FileDialog.h"

#include "platform/MessageBox.h"
#include "platform/ModalHook.h"
#include "platform/Types.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <memory>
#include <vector>

namespace platform {

namespace {

// The first concrete extension of a Qt name filter such as "Images (*.bmp *.jpg)", or "".
QString FirstExtension(const QString& name_filter) {
    const qsizetype open = name_filter.lastIndexOf(u'(');
    const QString patterns = name_filter.mid(open + 1).chopped(name_filter.endsWith(u')') ? 1 : 0);
    for (const QString& pattern :
         patterns.split(QRegularExpression(QStringLiteral("[ ;]")), Qt::SkipEmptyParts)) {
        if (!pattern.startsWith(QStringLiteral("*.")))
            continue;
        const QString extension = pattern.mid(2);
        if (!extension.isEmpty() && !extension.contains(u'*') && !extension.contains(u'?'))
            return extension;
    }
    return {};
}

// Qt's dialog appends its default suffix to every typed name without a dot, even to the name
// of a file that exists, and then reports that file as missing. This one appends a suffix only
// to a name that has none and names nothing yet. It also asks before replacing a file through
// the framework's own message box, like every other question the program asks.
class TarvioFileDialog : public QFileDialog {
public:
    TarvioFileDialog(QWidget* parent, const QString& title, QString default_suffix,
                     bool confirm_overwrite)
        : QFileDialog(parent, title), m_default_suffix(std::move(default_suffix)),
          m_confirm_overwrite(confirm_overwrite) {}

    void accept() override {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // A quoted list names several files; those are taken as they are.
        if (edit && !edit->text().isEmpty() && !edit->text().contains(u'"')) {
            QFileInfo info(Chosen());
            const QString suffix = Suffix();
            if (!info.exists() && !info.fileName().contains(u'.') && !suffix.isEmpty()) {
                edit->setText(edit->text() + u'.' + suffix);
                info = QFileInfo(Chosen());
            }
            if (m_confirm_overwrite && acceptMode() == AcceptSave && info.exists() &&
                !info.isDir()) {
                const std::string question = QFile::encodeName(info.fileName()).toStdString() +
                                             " already exists.\nDo you want to replace it?";
                if (MessageBox(this, question, windowTitle().toStdString(),
                               MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
                    return;
            }
        }
        QFileDialog::accept();
    }

private:
    // A file being saved takes the extension of the chosen file type, else of the first one
    // that names an extension; a file being opened takes the default extension.
    QString Suffix() const {
        if (acceptMode() == AcceptSave) {
            QString extension = FirstExtension(selectedNameFilter());
            for (qsizetype i = 0; extension.isEmpty() && i < nameFilters().size(); ++i)
                extension = FirstExtension(nameFilters().at(i));
            if (!extension.isEmpty())
                return extension;
        }
        return m_default_suffix;
    }

    // The file the dialog would give back now, resolved as Qt resolves it.
    QString Chosen() const {
        const QStringList files = selectedFiles();
        return files.isEmpty() ? QString() : files.constFirst();
    }

    QString m_default_suffix;
    bool m_confirm_overwrite;
};

// Qt's dialog waits on its folder-reading thread when it is deleted, up to some 15 ms. Hidden
// at once, it is deleted when the work its answer starts is under way on another thread, or
// before the next window opens, or when the FileDialog goes, whichever comes first.
std::vector<QPointer<QFileDialog>>& Hidden() {
    static std::vector<QPointer<QFileDialog>> hidden;
    return hidden;
}

void ReleaseLater(QFileDialog* dialog) {
    dialog->hide();
    Hidden().emplace_back(dialog);
}

} // namespace

void ReleaseFileDialogs() {
    std::vector<QPointer<QFileDialog>> hidden;
    hidden.swap(Hidden());
    for (const QPointer<QFileDialog>& dialog : hidden)
        delete dialog.data();
}

FileDialog::FileDialog(bool open, const std::string& default_ext, const std::string& file_name,
                       unsigned flags, const std::string& filter, QWidget* parent)
    : m_open(open), m_default_ext(default_ext), m_file_name(file_name), m_filter(filter),
      m_flags(flags), m_parent(parent) {}

FileDialog::~FileDialog() {
    ReleaseFileDialogs();
}

std::string FileDialog::ToQtFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break; // the closing "||"
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            // "*.*" means every file; taken literally it would hide names without a dot.
            if (p == QStringLiteral("*.*"))
                p = QStringLiteral("*");
        }
        filters << parts[i].trimmed() + " (" + patterns.join(u' ') + ")";
    }
    return filters.join(QStringLiteral(";;")).toStdString();
}

int FileDialog::DoModal() {
    QString suffix = QString::fromStdString(m_default_ext);
    while (suffix.startsWith(u'*') || suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    QString title = QString::fromStdString(m_title);
    if (title.isEmpty())
        title = m_open ? QStringLiteral("Open") : QStringLiteral("Save As");
    ReleaseFileDialogs();
    const std::unique_ptr<TarvioFileDialog, void (*)(QFileDialog*)> owned(
        new TarvioFileDialog(m_parent, title, suffix, (m_flags & OFN_OVERWRITEPROMPT) != 0),
        ReleaseLater);
    TarvioFileDialog& dialog = *owned;
    // Qt's own dialog: the same on every desktop, and drivable by tests.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode((m_open && (m_flags & OFN_FILEMUSTEXIST)) ? QFileDialog::ExistingFile
                                                                 : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true); // asked in accept()
    dialog.setOption(QFileDialog::ReadOnly, false);
    // The descriptions already name their patterns; Qt would repeat them.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QString filters = QString::fromStdString(ToQtFilters(m_filter));
    const QStringList name_filters =
        filters.isEmpty() ? QStringList() : filters.split(QStringLiteral(";;"));
    if (!name_filters.isEmpty()) {
        dialog.setNameFilters(name_filters);
        if (m_filter_index > 0 && m_filter_index < name_filters.size())
            dialog.selectNameFilter(name_filters.at(m_filter_index));
    }
    const QString folder = QFile::decodeName(m_folder.c_str());
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
    if (!m_file_name.empty()) {
        dialog.selectFile(QFile::decodeName(m_file_name.c_str()));
        // The name goes in the box only: a file left selected in the list would win over
        // another name put in the box later.
        for (const char* name : {"listView", "treeView"})
            if (auto* view = dialog.findChild<QAbstractItemView*>(QLatin1String(name)))
                if (view->selectionModel())
                    view->selectionModel()->clearSelection();
    }

    testkit::detail::ModalStarting(&dialog);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Without its details the entry reads as its description alone.
    const QString selected = dialog.selectedNameFilter();
    for (qsizetype i = 0; i < name_filters.size(); ++i)
        if (name_filters[i] == selected ||
            name_filters[i].startsWith(selected + QStringLiteral(" ("))) {
            m_filter_index = int(i);
            break;
        }
    if (!accepted || dialog.selectedFiles().isEmpty())
        return IDCANCEL;
    const QString path = dialog.selectedFiles().constFirst();
    m_path = QFile::encodeName(path).toStdString();
    m_file_name = QFile::encodeName(QFileInfo(path).fileName()).toStdString();
    return IDOK;
}

namespace {

// Runs one of Qt's own file dialogs set up by `mode`; the chosen paths, none when cancelled.
std::vector<std::string> RunChooser(QWidget* parent, const std::string& title,
                                    const std::string& folder, QFileDialog::FileMode mode,
                                    const std::string& filter) {
    ReleaseFileDialogs();
    // Deleted at once: its owner is a dialog that takes keys again the moment it closes.
    const std::unique_ptr<QFileDialog> owned(
        new QFileDialog(parent, QString::fromStdString(title)));
    QFileDialog& dialog = *owned;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QString filters = QString::fromStdString(FileDialog::ToQtFilters(filter));
    if (!filters.isEmpty())
        dialog.setNameFilters(filters.split(QStringLiteral(";;")));
    const QString start = QFile::decodeName(folder.c_str());
    if (!start.isEmpty() && QFileInfo(start).isDir())
        dialog.setDirectory(start);
    testkit::detail::ModalStarting(&dialog);
    std::vector<std::string> chosen;
    if (dialog.exec() != QDialog::Accepted)
        return chosen;
    for (const QString& path : dialog.selectedFiles())
        chosen.push_back(QFile::encodeName(path).toStdString());
    return chosen;
}

} // namespace

std::vector<std::string> ChooseFiles(QWidget* parent, const std::string& title,
                                     const std::string& folder, const std::string& filter) {
    return RunChooser(parent, title, folder, QFileDialog::ExistingFiles, filter);
}

std::string ChooseFolder(QWidget* parent, const std::string& title, const std::string& folder) {
    const std::vector<std::string> chosen =
        RunChooser(parent, title, folder, QFileDialog::Directory, "");
    return chosen.empty() ? std::string() : chosen.front();
}

} // namespace platform
