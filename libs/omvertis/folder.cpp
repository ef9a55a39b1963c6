/*
 * Resolves names inside a folder without regard to ASCII letter case, and wraps the files a
 * conversion reads and writes. InputFile opens only regular files, never waits while opening, and
 * reads through a 64 KiB buffer. OutputFile writes to a hidden temporary name through
 * fm::AtomicFile, and Open must come before Write. Then either Commit gives the file its final
 * name, replacing a case-variant entry, or Finish followed by PublishAs does so without ever
 * replacing one.
 */
#include "folder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace omv {
namespace {

constexpr size_t kReadPiece = 64 * 1024;

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Letters beyond ASCII are bytes of double-byte characters and stay as they
// are.
bool SameIgnoringCase(const char *a, const std::string &b)
{
    size_t i = 0;
    for (; a[i] && i < b.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    // Both strings must end at the same index, so "ab" never matches "abc".
    return a[i] == '\0' && i == b.size();
}

} // namespace

bool IsBareName(const char *name)
{
    if (!name || !*name) return false;
    const std::string s(name);
    if (s == ".") return false;
    // Any "..", even inside "a..b", is refused.
    return s.find_first_of("/\\") == std::string::npos && s.find("..") == std::string::npos;
}

std::string FindEntry(const std::string &dir, const std::string &name)
{
    struct stat st{};
    // An exact spelling wins without reading the folder; lstat means a dangling link still counts
    // as present.
    if (::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
    DIR *d = ::opendir(dir.c_str());
    if (!d) return {};
    std::string found;
    // The first case-blind match in readdir order is taken, so with two case variants on disk the
    // winner depends on that order.
    while (const dirent *e = ::readdir(d)) {
        if (SameIgnoringCase(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::string SubFolder(const std::string &dir, const std::string &name)
{
    const std::string entry = FindEntry(dir, name);
    if (entry.empty()) return {};
    const std::string path = dir + "/" + entry;
    struct stat st{};
    // stat follows links, so a link to a folder is accepted as the sub-folder.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return path;
}

InputFile::InputFile(const std::string &path)
{
    // fstat on this descriptor checks the very file that was opened, not whatever the path names
    // later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (::fstat(fd, &st_) != 0 || !S_ISREG(st_.st_mode)) {
        ::close(fd);
        return;
    }
    f_ = ::fdopen(fd, "rb");
    if (!f_) {
        ::close(fd);
        return;
    }
    // Read in large pieces: a file of 10,001 records in 24 reads, not 366.
    std::setvbuf(f_, nullptr, _IOFBF, kReadPiece);
}

InputFile::~InputFile()
{
    if (f_) std::fclose(f_);
}

bool InputFile::ReadExactly(char *buf, size_t n)
{
    return f_ && std::fread(buf, 1, n, f_) == n;
}

bool InputFile::AtEnd()
{
    // A byte that does follow is consumed, so the file must not be read further after a false
    // result.
    return f_ && std::fgetc(f_) == EOF && !std::ferror(f_);
}

namespace {
constexpr const char *kTempStem = ".omvertis-";
constexpr const char *kTempSuffix = ".tmp";
} // namespace

OutputFile::OutputFile(std::string dir) : dir_(std::move(dir)), file_(dir_, kTempStem, kTempSuffix, 0666) {}

OutputFile::~OutputFile() = default;

bool OutputFile::Open()
{
    // What a conversion that was killed left behind goes first; a
    // conversion still running in another process keeps its file.
    fm::RemoveStaleTemps(dir_, kTempStem, kTempSuffix, /*keepLiveOwners=*/true);
    return file_.Open();
}

bool OutputFile::Write(const char *data, size_t n) { return file_.Write(data, n); }

bool OutputFile::Commit(const std::string &name, const struct stat &protect)
{
    if (!file_.Finish()) return false;
    // A case-variant entry is replaced under its own spelling, so no second name appears beside
    // it.
    std::string target = FindEntry(dir_, name);
    if (target.empty()) target = name;
    const std::string path = dir_ + "/" + target;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 &&
        ((st.st_dev == protect.st_dev && st.st_ino == protect.st_ino) || S_ISDIR(st.st_mode))) {
        file_.Discard();
        return false;
    }
    return file_.RenameTo(path);
}

bool OutputFile::Finish() { return file_.Finish(); }

int OutputFile::PublishAs(const std::string &name)
{
    // This check catches a name that is taken in another letter case and reports it as EEXIST.
    if (!FindEntry(dir_, name).empty()) return EEXIST;
    return file_.RenameToNew(dir_ + "/" + name);
}

} // namespace omv
