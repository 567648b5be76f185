#pragma once

// What the editor keeps between runs: the pictures opened last, newest first, and the folder
// a file was last opened from or saved to. Kept with QSettings.

#include <string>
#include <vector>

inline constexpr std::size_t kRecentFilesMax = 10;

std::vector<std::string> LoadRecentFiles();
// Puts `path` first, once, and keeps the newest kRecentFilesMax.
void AddRecentFile(const std::string& path);
void RemoveRecentFile(const std::string& path);
// The list with `path` first, once, and at most kRecentFilesMax long.
std::vector<std::string> WithRecentFile(std::vector<std::string> list, const std::string& path);

// The folder of the last file opened or saved; "" before the first.
std::string LastFolder();
void RememberFolderOf(const std::string& file_path);

// The caption of item `index` (0: the newest) of File > Recent Files: its number as mnemonic,
// then the path, with '&' kept as it is.
std::string RecentFileCaption(std::size_t index, const std::string& path);
