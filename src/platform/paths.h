#pragma once
// File names the way the programs write them: the working folder followed by
// a suffix that uses "\" as separator, matched without regard to case.
//
// NativePath() turns such a path into a real one on this machine: every "\"
// becomes "/", and each component that exists in any letter case is replaced
// by its spelling on disk ("\Data\" finds "data", "\SBack" finds "sback").
// Components that do not exist are kept as written. Doubled separators (a
// working folder at the root gives "/" + "\data") are harmless.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fm {

std::string NativePath(const std::string &windowsStylePath);

// The process's current folder, as the programs take it at start-up (no
// trailing separator except at the root).
std::string CurrentFolder();

bool FileExists(const std::string &windowsStylePath);   // a regular file
bool FolderExists(const std::string &windowsStylePath); // a directory

// True when two file names are the same without regard to letter case, the
// way every file and folder name is matched (ASCII letters, byte by byte).
bool SameName(std::string_view a, std::string_view b);

// The names in a folder (a native path), "." and ".." left out, in the order
// the system lists them; none when it cannot be read. Every case-insensitive
// lookup here reads its folder through this.
std::vector<std::string> ListFolder(const std::string &nativeFolder);
// How many times ListFolder has read a folder so far in this process: what
// tests count to see how often a piece of work reads its folders.
unsigned long long FolderReadCount();

// The names of one folder, read once and then kept up to date by its user,
// for work that looks up many names in the same folder.
class FolderIndex {
public:
    explicit FolderIndex(const std::string &nativeFolder);
    // The name on disk that `name` stands for, as NativePath finds it: `name`
    // itself when that exact name is there, else the first listed name that
    // is the same without regard to case, else `name` as it is.
    std::string Resolve(const std::string &name) const;
    // Records a name that has been created in the folder since.
    void Add(const std::string &name);

private:
    std::unordered_set<std::string> exact_;
    std::unordered_map<std::string, std::string> byFoldedName_;
};

} // namespace fm
