#include "platform/FileDialog.h"

#include "platform/ModalHook.h"
#include "platform/Types.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace platform {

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
        for (QString& p : patterns)
            p = p.trimmed();
        filters << parts[i].trimmed() + " (" + patterns.join(u' ') + ")";
    }
    return filters.join(QStringLiteral(";;")).toStdString();
}

int FileDialog::DoModal() {
    QFileDialog dialog(m_parent, QString::fromStdString(m_title));
    // Qt's own dialog: the same on every desktop, and drivable by tests.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode((m_open && (m_flags & OFN_FILEMUSTEXIST)) ? QFileDialog::ExistingFile
                                                                 : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(m_flags & OFN_OVERWRITEPROMPT));
    dialog.setOption(QFileDialog::ReadOnly, false);
    const QString filters = QString::fromStdString(ToQtFilters(m_filter));
    if (!filters.isEmpty())
        dialog.setNameFilters(filters.split(QStringLiteral(";;")));
    QString suffix = QString::fromStdString(m_default_ext);
    while (suffix.startsWith(u'*') || suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    if (!m_file_name.empty())
        dialog.selectFile(QString::fromStdString(m_file_name));

    testkit::detail::ModalStarting(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return IDCANCEL;
    const QString path = dialog.selectedFiles().constFirst();
    m_path = path.toStdString();
    m_file_name = QFileInfo(path).fileName().toStdString();
    return IDOK;
}

} // namespace platform
