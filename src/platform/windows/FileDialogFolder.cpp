/*
 * Lists a folder for the dialogs and decides which names pass the chosen file type. ListFolder
 * reads the entries, lets visible subfolders through unfiltered, puts the files through
 * MatchesFilePattern, sorts the result and then sets the parent entry in front.
 */
#include "platform/windows/FileDialogFolder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

char Lower(char c) {
    // tolower is undefined for a negative char, which a UTF-8 byte can be, hence the cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Iterative with one backtrack point per '*': linear in practice, and no
// recursion depth to exhaust on a long name.
bool MatchOne(std::string_view name, std::string_view pattern) {
    std::size_t n = 0, p = 0;
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string_view::npos) {
            // Lets the last '*' swallow one more character and tries the rest of the pattern
            // again. With "*.mp3" on "a.b.mp3" the first dot matches but 'b' fails against 'm', so
            // the retries move on until the second dot, where the rest fits.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool LessIgnoringCase(const FolderEntry& a, const FolderEntry& b) {
    if (a.folder != b.folder) return a.folder;
    const bool less =
        std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                     [](char x, char y) { return Lower(x) < Lower(y); });
    if (less) return true;
    const bool greater =
        std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
                                     [](char x, char y) { return Lower(x) < Lower(y); });
    return !greater && a.name < b.name;  // names that differ only in case keep one order
}

}  // namespace

bool MatchesFilePattern(std::string_view name, std::string_view patterns) {
    while (true) {
        std::size_t end = patterns.find(';');
        std::string_view pattern = patterns.substr(0, end);
        while (!pattern.empty() && pattern.front() == ' ') pattern.remove_prefix(1);
        while (!pattern.empty() && pattern.back() == ' ') pattern.remove_suffix(1);
        if (!pattern.empty() && MatchOne(name, pattern)) return true;
        if (end == std::string_view::npos) return false;
        patterns.remove_prefix(end + 1);
    }
}

std::vector<FolderEntry> ListFolder(const std::string& folder, std::string_view patterns) {
    namespace fs = std::filesystem;
    std::vector<FolderEntry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        // A failed query, as for a dangling link, gives false: the entry then counts as a file and
        // must match the patterns.
        std::error_code statError;
        const bool isFolder = it->is_directory(statError);  // follows links
        if (!isFolder && !MatchesFilePattern(name, patterns)) continue;
        entries.push_back({std::move(name), isFolder});
    }
    // The parent entry is added after the sort, since a folder such as "!new" would otherwise come
    // before it.
    std::sort(entries.begin(), entries.end(), LessIgnoringCase);
    const fs::path path = fs::path(folder).lexically_normal();
    // "/" has no relative part and gets no parent entry, while "/music" does.
    if (path.has_relative_path() && path.relative_path() != ".") {
        entries.insert(entries.begin(), FolderEntry{"..", true});
    }
    return entries;
}

}  // namespace platform
