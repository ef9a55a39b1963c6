/*
 * Turns Windows-style paths into native ones by matching each component against the entries on
 * disk without regard to case, so a path written as "AppDir\Send" finds a folder stored as "send".
 * NativePath walks the components left to right and asks findEntry for each, which falls back to
 * ListFolder and SameName. FolderIndex lists one folder once and then resolves names against that
 * listing without further reads.
 */
#include "platform/paths.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fm {
namespace {

bool isDir(const std::string &p)
{
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char FoldCase(char c)
{
    // Only ASCII letters are folded; other bytes, such as CP949 lead and trail bytes, compare as
    // they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string FoldedName(std::string_view name)
{
    std::string out(name);
    for (char &c : out) c = FoldCase(c);
    return out;
}

// Every ListFolder call counts here, so FolderReadCount shows how often folders were actually
// listed.
std::atomic<unsigned long long> g_folderReads{0};

// The entry of `dir` whose name equals `name` without regard to case; an
// exact match wins. Empty when there is none.
std::string findEntry(const std::string &dir, const std::string &name)
{
    // The root gives "/name" rather than "//name". The lstat check on the exact name avoids
    // listing the folder in the common case.
    const std::string exact = (dir == "/" ? "" : dir) + "/" + name;
    struct stat st{};
    if (::lstat(exact.c_str(), &st) == 0) return name;
    for (const std::string &entry : ListFolder(dir.empty() ? "/" : dir))
        if (SameName(entry, name)) return entry;
    return {};
}

} // namespace

std::string NativePath(const std::string &windowsStylePath)
{
    std::string p = windowsStylePath;
    for (char &c : p)
        if (c == '\\') c = '/';
    const bool absolute = !p.empty() && p[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    // Empty components are skipped, so "a//b" and a trailing slash add no parts; e.g. "\Send\"
    // gives the parts {"Send"}.
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) parts.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    // A relative path starts at "." so its first component is looked up in the current folder; the
    // "./" is removed again below, e.g. "Send" becomes "./Send" and then "Send".
    std::string out = absolute ? "" : ".";
    bool resolving = true;
    for (const auto &part : parts) {
        std::string name = part;
        // "." and ".." are copied as written and never looked up.
        if (resolving && part != "." && part != "..") {
            const std::string dir = out.empty() ? "/" : out;
            std::string hit = isDir(dir) ? findEntry(dir, part) : std::string();
            if (!hit.empty())
                name = hit;
            else
                resolving = false; // nothing below a missing component exists
        }
        out += "/" + name;
    }
    // A path of "/" alone has no parts and would otherwise come out empty.
    if (out.empty()) out.push_back('/');
    if (!absolute && out.rfind("./", 0) == 0) out = out.substr(2);
    // A trailing slash is kept; the size check keeps "/" from becoming "//".
    if (p.size() > 1 && p.back() == '/' && out.back() != '/') out += '/';
    return out;
}

std::string CurrentFolder()
{
    std::vector<char> buf(4096);
    // ERANGE means the buffer was too short, so it is doubled until the path fits; any other
    // failure gives ".".
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return ".";
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

bool FileExists(const std::string &windowsStylePath)
{
    struct stat st{};
    return ::stat(NativePath(windowsStylePath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string &windowsStylePath)
{
    return isDir(NativePath(windowsStylePath));
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

std::vector<std::string> ListFolder(const std::string &nativeFolder)
{
    std::vector<std::string> names;
    ++g_folderReads;
    DIR *d = ::opendir(nativeFolder.c_str());
    if (!d) return names;
    while (dirent *e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    return names;
}

unsigned long long FolderReadCount() { return g_folderReads; }

FolderIndex::FolderIndex(const std::string &nativeFolder)
{
    for (const std::string &name : ListFolder(nativeFolder)) Add(name);
}

std::string FolderIndex::Resolve(const std::string &name) const
{
    // An exact entry wins; a name with no entry at all comes back unchanged.
    if (exact_.count(name)) return name;
    const auto it = byFoldedName_.find(FoldedName(name));
    return it == byFoldedName_.end() ? name : it->second;
}

void FolderIndex::Add(const std::string &name)
{
    exact_.insert(name);
    // emplace keeps an existing key, so among names differing only in case the first one listed is
    // the one a folded lookup returns.
    byFoldedName_.emplace(FoldedName(name), name); // the first one listed stays
}

} // namespace fm
