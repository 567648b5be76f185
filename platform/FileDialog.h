#pragma once

// A modal file-open or file-save dialog.

#include <string>
#include <vector>

class QWidget;

namespace platform {

inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
inline constexpr unsigned OFN_HIDEREADONLY = 0x4;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x800;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;

// Deletes the answered file dialogs that still wait to be deleted.
void ReleaseFileDialogs();

class FileDialog {
public:
    // `filter` is a list of "description|patterns|" pairs ended by a second '|', patterns
    // separated by ';'. The first pair is selected when the dialog opens.
    FileDialog(bool open, const std::string& default_ext, const std::string& file_name,
               unsigned flags, const std::string& filter, QWidget* parent = nullptr);
    ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    void SetTitle(const std::string& title) { m_title = title; }
    // The folder the dialog starts in, where a bare file name goes too; ignored unless it
    // exists. Without one, the current folder.
    void SetFolder(const std::string& folder) { m_folder = folder; }
    // The entry of the filter selected when the dialog opens (0: the first); after DoModal, the
    // entry selected when it closed.
    void SetFilterIndex(int index) { m_filter_index = index; }
    int GetFilterIndex() const { return m_filter_index; }
    // IDOK with a chosen file, IDCANCEL otherwise.
    int DoModal();
    std::string GetPathName() const { return m_path; }
    std::string GetFileName() const { return m_file_name; }

    // "a (*.x)|*.x;*.y|All|*.*||" -> "a (*.x) (*.x *.y)" and "All (*.*)", in Qt's notation.
    static std::string ToQtFilters(const std::string& filter);

private:
    bool m_open;
    std::string m_default_ext, m_file_name, m_filter, m_title, m_path, m_folder;
    unsigned m_flags;
    QWidget* m_parent;
    int m_filter_index = 0;
};

// Qt's own dialog for several existing files at once, in the notation of FileDialog's filter;
// none when cancelled.
std::vector<std::string> ChooseFiles(QWidget* parent, const std::string& title,
                                     const std::string& folder, const std::string& filter);
// The same for one existing folder; "" when cancelled.
std::string ChooseFolder(QWidget* parent, const std::string& title, const std::string& folder);

} // namespace platform
