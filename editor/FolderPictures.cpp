/*
 * Orders file names the way people read them and finds the nearest picture on either side of a
 * given name. The search lists the folder, keeps the names on the wanted side, sorts them nearest
 * first and returns the first that is a picture. From "2" among "1", "2" and "10", forwards gives
 * "10" and backwards "1".
 */
#include "editor/FolderPictures.h"

#include "loader/PictureFiles.h"

#include <QString>
#include <algorithm>
#include <filesystem>

namespace {

// Compares the digit runs a[i..] and b[j..], moving past them: by value, then by length.
int CompareNumbers(const QString& a, qsizetype& i, const QString& b, qsizetype& j) {
    // Returns the digits without leading zeros and the full length of the run: "007" gives "7" and
    // 3, while "000" keeps one "0".
    const auto run = [](const QString& s, qsizetype& at) {
        const qsizetype start = at;
        while (at < s.size() && s[at].isDigit())
            ++at;
        qsizetype first = start;
        while (first + 1 < at && s[first] == u'0')
            ++first;
        return std::pair(s.mid(first, at - first), at - start);
    };
    const auto [x, x_length] = run(a, i);
    const auto [y, y_length] = run(b, j);
    // Without leading zeros, more digits mean a larger number. Comparing text also lets runs of
    // any length through without overflow.
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    if (const int c = x.compare(y); c != 0)
        return c < 0 ? -1 : 1;
    // The same value: fewer leading zeros first.
    return x_length == y_length ? 0 : (x_length < y_length ? -1 : 1);
}

int NaturalCompare(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            if (const int c = CompareNumbers(a, i, b, j); c != 0)
                return c;
            // CompareNumbers has already moved both indices past the runs.
            continue;
        }
        const char16_t x = a[i].toCaseFolded().unicode();
        const char16_t y = b[j].toCaseFolded().unicode();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is the start of the other: the shorter comes first.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

} // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    const int c = NaturalCompare(QString::fromStdString(a), QString::fromStdString(b));
    // Names equal but for case fall back to their bytes, so different names never tie.
    return c != 0 ? c < 0 : a < b;
}

std::string NeighbourPicture(const std::string& path, bool forwards) {
    namespace fs = std::filesystem;
    const fs::path here(path);
    const std::string name = here.filename().string();
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be listed gives no names, and so "".
    for (fs::directory_iterator it(here.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string other = it->path().filename().string();
        if (other != name && (forwards ? NaturalLess(name, other) : NaturalLess(other, name)))
            names.push_back(other);
    }
    // Only the nearest names are looked into, one by one.
    const auto nearer = [forwards](const std::string& a, const std::string& b) {
        return forwards ? NaturalLess(a, b) : NaturalLess(b, a);
    };
    std::sort(names.begin(), names.end(), nearer);
    for (const std::string& other : names) {
        const std::string candidate = (here.parent_path() / other).string();
        if (IsPictureFile(candidate))
            return candidate;
    }
    return {};
}
