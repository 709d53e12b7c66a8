#pragma once

// What the open and save dialogs list: a folder's entries filtered by the
// chosen file type.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True when the name matches one of the patterns, separated by ';' ("*.mp3;*.wav").
// '*' stands for any run of characters, '?' for one; letters match in either
// case, as file types are written in either.
bool MatchesFilePattern(std::string_view name, std::string_view patterns);

struct FolderEntry {
    std::string name;
    bool folder = false;
};

// The entries a dialog shows for the folder: ".." unless it is the root, then
// the subfolders, then the files that match the patterns, each group sorted
// without regard to case. Hidden entries (a leading '.') are left out. Empty
// when the folder cannot be read.
std::vector<FolderEntry> ListFolder(const std::string& folder, std::string_view patterns);

}  // namespace platform
