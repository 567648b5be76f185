/*
 * Keeps the recent picture paths and the last folder as QSettings values, and goes to the store
 * again on each call, so no list stays in memory between calls. Paths are byte strings for the
 * callers and QString in the store, with Encode and Decode as the crossing. Adding or removing a
 * path loads the list, edits that copy and writes the whole of it back.
 */
#include "editor/RecentFiles.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <filesystem>

namespace {

constexpr const char* kRecentKey = "RecentFiles";
constexpr const char* kFolderKey = "LastFolder";

// Lives for one statement in each caller; its destructor writes out what setValue left pending.
QSettings Settings() {
    return QSettings(QStringLiteral("Tarvio"), QStringLiteral("Tarvio"));
}

QString Decode(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

std::string Encode(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

void SaveRecentFiles(const std::vector<std::string>& list) {
    QStringList paths;
    for (const std::string& path : list)
        paths.append(Decode(path));
    Settings().setValue(kRecentKey, paths);
}

} // namespace

std::vector<std::string> LoadRecentFiles() {
    std::vector<std::string> list;
    // A settings file edited by hand may hold anything; only non-empty paths count, once each.
    for (const QString& path : Settings().value(kRecentKey).toStringList())
        if (!path.isEmpty() && list.size() < kRecentFilesMax &&
            std::find(list.begin(), list.end(), Encode(path)) == list.end())
            list.push_back(Encode(path));
    return list;
}

std::vector<std::string> WithRecentFile(std::vector<std::string> list, const std::string& path) {
    // Erasing before inserting moves a known path up: a, b, c with c gives c, a, b.
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > kRecentFilesMax)
        list.resize(kRecentFilesMax);
    return list;
}

void AddRecentFile(const std::string& path) {
    SaveRecentFiles(WithRecentFile(LoadRecentFiles(), path));
}

void RemoveRecentFile(const std::string& path) {
    std::vector<std::string> list = LoadRecentFiles();
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    SaveRecentFiles(list);
}

std::string LastFolder() {
    return Encode(Settings().value(kFolderKey).toString());
}

void RememberFolderOf(const std::string& file_path) {
    // A bare name such as a.png has no parent, so the folder stored before stays.
    const std::string folder = std::filesystem::path(file_path).parent_path().string();
    if (!folder.empty())
        Settings().setValue(kFolderKey, Decode(folder));
}

std::string RecentFileCaption(std::size_t index, const std::string& path) {
    const std::string number = std::to_string(index + 1);
    // The last digit is the mnemonic: 1 to 9, then 0 for the tenth.
    std::string caption = number.substr(0, number.size() - 1) + "&" + number.back() + " ";
    // A doubled '&' shows as one and makes no second mnemonic: index 9 with /a&b gives 1&0 /a&&b.
    for (const char c : path) {
        caption += c;
        if (c == '&')
            caption += '&';
    }
    return caption;
}
