/*
 * Writes new file content into a temporary file named stem + "<pid>-<n>" + suffix in the target's
 * folder, then moves it to its final name. The required order is Open, then Write or SetMode, then
 * Finish, then RenameTo or RenameToNew; Commit combines the last two. ok_ is a sticky failure
 * flag: once a step fails, every later step fails too. Discard, which the destructor also calls,
 * closes the file and removes it. RenameNoReplace and RemoveStaleTemps work on the same naming
 * scheme without needing an AtomicFile.
 */
#include "common/atomicfile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fm {
namespace {

// A single Write of at least this size bypasses the buffer.
constexpr size_t kBufferSize = 64 * 1024;

// write may accept fewer bytes than asked, so the loop continues from where it stopped. EINTR is
// retried; any other error returns false and leaves partial content in the file.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void syncFolder(const std::string &folder)
{
    // If the folder cannot be opened, it is not synced and no error is reported.
    const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// For example, "a/b" gives "a", "/x" gives "/" and "x" gives ".".
std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The 18-digit cap keeps the value that IsAtomicTempName parses below 10^18.
bool allDigits(std::string_view s)
{
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

// An empty folder becomes ".", so folder_.back() in Open never reads from an empty string.
AtomicFile::AtomicFile(std::string folder, std::string stem, std::string suffix, mode_t mode)
    : folder_(folder.empty() ? std::string(".") : std::move(folder)), stem_(std::move(stem)),
      suffix_(std::move(suffix)), mode_(mode)
{
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open()
{
    // Removes any temporary file left from an earlier Open on this object.
    Discard();
    // O_EXCL gives EEXIST when the name is taken, for example by a stale file of the same pid, so
    // the next counter is tried: "x1234-0.tmp", then "x1234-1.tmp". Any other error stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Formatted by hand: the conversion library must stay free of symbols
        // that would keep it loaded after it is unloaded.
        char middle[48];
        std::snprintf(middle, sizeof middle, "%ld-%d", long(::getpid()), attempt);
        const std::string tmp = folder_ + (folder_.back() == '/' ? "" : "/") + stem_ + middle + suffix_;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        fd_ = fd;
        tmp_ = tmp;
        ok_ = true;
        return true;
    }
    return false;
}

bool AtomicFile::flush()
{
    // Once ok_ is false, buffered bytes are dropped without being written.
    if (!buf_.empty() && ok_) ok_ = writeAll(fd_, buf_.data(), buf_.size());
    buf_.clear();
    return ok_;
}

bool AtomicFile::Write(const char *data, size_t size)
{
    if (!ok_ || fd_ < 0) return false;
    // Flushing first keeps the order of the bytes. For example, 60 KiB buffered plus 8 KiB more
    // would exceed 64 KiB, so the 60 KiB go out before anything else.
    if (buf_.size() + size > kBufferSize && !flush()) return false;
    if (size >= kBufferSize) {
        ok_ = writeAll(fd_, data, size);
        return ok_;
    }
    if (buf_.capacity() < kBufferSize) buf_.reserve(kBufferSize);
    buf_.append(data, size);
    return true;
}

bool AtomicFile::SetMode(mode_t mode)
{
    if (!ok_ || fd_ < 0) return false;
    // Unlike the mode given to open, fchmod is not reduced by the umask.
    if (::fchmod(fd_, mode) != 0) ok_ = false;
    return ok_;
}

bool AtomicFile::Finish()
{
    if (fd_ < 0) return false;
    // A failed flush, fsync or close all count as failure and remove the temporary file. The fsync
    // is skipped for scratch files.
    bool good = flush() && (!durable_ || ::fsync(fd_) == 0);
    if (::close(fd_) != 0) good = false;
    fd_ = -1;
    ok_ = good;
    if (!good) Discard();
    return good;
}

bool AtomicFile::RenameTo(const std::string &target)
{
    // Requires a successful Finish: ok_ still true and the file already closed. On any failure the
    // temporary file is removed, and the target is left untouched.
    if (!ok_ || fd_ >= 0 || tmp_.empty() || ::rename(tmp_.c_str(), target.c_str()) != 0) {
        Discard();
        return false;
    }
    tmp_.clear();
    ok_ = false;
    if (durable_) syncFolder(folder_);
    return true;
}

int AtomicFile::RenameToNew(const std::string &target)
{
    if (!ok_ || fd_ >= 0 || tmp_.empty()) {
        Discard();
        return EINVAL;
    }
    const int err = RenameNoReplace(tmp_, target);
    // The temporary file and ok_ are kept, so the caller can retry with another name.
    if (err == EEXIST) return err;
    if (err != 0) {
        Discard();
        return err;
    }
    tmp_.clear();
    ok_ = false;
    return 0;
}

void AtomicFile::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tmp_.empty()) {
        ::unlink(tmp_.c_str());
        tmp_.clear();
    }
    buf_.clear();
    ok_ = false;
}

int RenameNoReplace(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // EINVAL or ENOSYS mean the flag is unsupported here. In the fallback, link fails with
        // EEXIST when the target exists.
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // No such rename here: a second name, which never replaces a file,
        // then the old name goes.
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        ::unlink(from.c_str());
    }
    // The folder is synced even for scratch files.
    syncFolder(folderOf(to));
    return 0;
}

bool SyncFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool good = ::fsync(fd) == 0;
    if (::close(fd) != 0) good = false;
    return good;
}

bool IsAtomicTempName(std::string_view name, std::string_view stem, std::string_view suffix, long *pid)
{
    // The three extra bytes are the shortest possible middle, "d-d".
    if (name.size() < stem.size() + suffix.size() + 3 || name.substr(0, stem.size()) != stem ||
        name.substr(name.size() - suffix.size()) != suffix)
        return false;
    const std::string_view middle = name.substr(stem.size(), name.size() - stem.size() - suffix.size());
    // "<pid>-<n>".
    const size_t sep = middle.find('-');
    if (sep == std::string_view::npos || !allDigits(middle.substr(0, sep)) ||
        !allDigits(middle.substr(sep + 1)))
        return false;
    if (pid) {
        long v = 0;
        for (char c : middle.substr(0, sep)) v = v * 10 + (c - '0');
        *pid = v;
    }
    return true;
}

int RemoveStaleTemps(const std::string &folder, std::string_view stem, std::string_view suffix,
                     bool keepLiveOwners)
{
    DIR *d = ::opendir(folder.empty() ? "." : folder.c_str());
    // If the folder cannot be read, the function reports that nothing was removed.
    if (!d) return 0;
    int removed = 0;
    while (const dirent *e = ::readdir(d)) {
        long pid = 0;
        if (!IsAtomicTempName(e->d_name, stem, suffix, &pid)) continue;
        // A process that is still running (or one we may not signal) may be
        // writing it right now.
        if (keepLiveOwners && pid > 0 && pid <= 0x7fffffffL &&
            (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            continue;
        // kill with signal 0 only checks that the process exists; EPERM means it exists but
        // belongs to someone else. Pids outside the positive int range are never skipped.
        std::string path = folder.empty() ? std::string(".") : folder;
        if (path.back() != '/') path += '/';
        path += e->d_name;
        struct stat st;
        // lstat ensures that only regular files are removed; symlinks and folders with matching
        // names stay.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}

} // namespace fm
