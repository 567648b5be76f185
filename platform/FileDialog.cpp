#include "platform/FileDialog.h"

#include "platform/ModalHook.h"
#include "platform/Types.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>

namespace platform {

namespace {

// Qt's dialog appends its default suffix to every typed name without a dot, even to the name
// of a file that exists, and then reports that file as missing. This one appends the suffix
// only to a name that has none and names nothing yet.
class TarvioFileDialog : public QFileDialog {
public:
    TarvioFileDialog(QWidget* parent, const QString& title, QString suffix)
        : QFileDialog(parent, title), m_suffix(std::move(suffix)) {}

    void accept() override {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (edit && !m_suffix.isEmpty()) {
            const QString typed = edit->text();
            // A quoted list names several files; those are taken as they are.
            if (!typed.isEmpty() && !typed.contains(u'"')) {
                const QFileInfo info(QDir(directory()), typed);
                if (!info.exists() && !info.fileName().contains(u'.'))
                    edit->setText(typed + u'.' + m_suffix);
            }
        }
        QFileDialog::accept();
    }

private:
    QString m_suffix;
};

} // namespace

FileDialog::FileDialog(bool open, const std::string& default_ext, const std::string& file_name,
                       unsigned flags, const std::string& filter, QWidget* parent)
    : m_open(open), m_default_ext(default_ext), m_file_name(file_name), m_filter(filter),
      m_flags(flags), m_parent(parent) {}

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
    TarvioFileDialog dialog(m_parent, QString::fromStdString(m_title), suffix);
    // Qt's own dialog: the same on every desktop, and drivable by tests.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode((m_open && (m_flags & OFN_FILEMUSTEXIST)) ? QFileDialog::ExistingFile
                                                                 : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(m_flags & OFN_OVERWRITEPROMPT));
    dialog.setOption(QFileDialog::ReadOnly, false);
    // The descriptions already name their patterns; Qt would repeat them.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QString filters = QString::fromStdString(ToQtFilters(m_filter));
    if (!filters.isEmpty())
        dialog.setNameFilters(filters.split(QStringLiteral(";;")));
    if (!m_file_name.empty())
        dialog.selectFile(QString::fromStdString(m_file_name));

    testkit::detail::ModalStarting(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return IDCANCEL;
    const QString path = dialog.selectedFiles().constFirst();
    m_path = QFile::encodeName(path).toStdString();
    m_file_name = QFile::encodeName(QFileInfo(path).fileName()).toStdString();
    return IDOK;
}

} // namespace platform
