// Find-first-file, attributes, folder creation, file copy (replacing or
// not) and appending, on host files reached through the path mapping.
#include "files.h"

#include "ascii.h"
#include "error.h"
#include "foldercache.h"
#include "winpath.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

struct Split {
    std::string folder;
    std::string name;
};

Split SplitHostPath(const std::string& host)
{
    const auto slash = host.rfind('/');
    if (slash == std::string::npos)
        return {".", host};
    return {slash == 0 ? std::string("/") : host.substr(0, slash), host.substr(slash + 1)};
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// "*" any run of characters, "?" exactly one; ASCII case ignored.
bool Matches(std::string_view pattern, std::string_view name)
{
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// As on Windows, a pattern ending in ".*" also matches names without an
// extension ("*.*" matches every name, "LOG.*" matches "LOG").
bool MatchesDos(std::string_view pattern, std::string_view name)
{
    if (Matches(pattern, name))
        return true;
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           Matches(pattern.substr(0, pattern.size() - 2), name);
}

bool NoCaseLess(const std::string& a, const std::string& b)
{
    const std::string la = LowerAscii(a), lb = LowerAscii(b);
    return la != lb ? la < lb : a < b;
}

std::optional<EntryInfo> InfoOf(const std::string& host, const std::string& name)
{
    struct stat st;
    if (::stat(host.c_str(), &st) != 0)
        return std::nullopt;
    EntryInfo info;
    info.name = name;
    info.folder = S_ISDIR(st.st_mode);
    info.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    info.lastWriteUtc = static_cast<int64_t>(st.st_mtim.tv_sec);
    return info;
}

std::vector<std::string> NamesMatching(const std::string& folder, std::string_view pattern)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && MatchesDos(pattern, name))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), NoCaseLess);
    return names;
}

std::string Describe(std::string_view winPath, const std::string& host)
{
    return std::string(winPath) + " (" + host + ")";
}

// The host path of a Windows path, or Error naming it ("Q:\x.log: The system
// cannot find the path specified.").
std::string HostOrThrow(std::string_view winPath)
{
    const HostPath mapped = MapWindowsPath(winPath);
    if (!mapped.ok())
        throw Error(mapped.error, std::string(winPath) + ": " + WinErrorText(mapped.error));
    return mapped.path;
}

// 0, or the error number of the failed write.
int WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

bool CopyContents(int from, int to)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (WriteAll(to, std::string_view(buf, static_cast<size_t>(n))) != 0)
            return false;
    }
}

// Writes a copy of `source` (open, with status `st`) into a new temporary
// file in `folder`; its name is returned, or nothing on failure.
std::optional<std::string> WriteTemporaryCopy(int source, const struct stat& st, const Split& target)
{
    std::string temp = target.folder + "/." + target.name + ".XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        return std::nullopt;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    bool ok = CopyContents(source, out) && ::fchmod(out, st.st_mode & 07777) == 0 &&
              ::futimens(out, times) == 0 && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return std::nullopt;
    }
    return temp;
}

// A copy of the source file written beside the target (WriteTemporaryCopy);
// nothing when the source is no readable plain file or the copy failed.
std::optional<std::string> TemporaryCopyBeside(const std::string& sourceHost, const Split& target)
{
    const int in = ::open(sourceHost.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return std::nullopt;
    struct stat st;
    std::optional<std::string> temp;
    if (::fstat(in, &st) == 0 && S_ISREG(st.st_mode))
        temp = WriteTemporaryCopy(in, st, target);
    ::close(in);
    return temp;
}

// The errors with which link() says the file system has no hard links
// (EOPNOTSUPP is ENOTSUP on Linux).
bool NoHardLinks(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK; }

// For a file system without hard links: the temporary copy takes the
// target's name when no entry has it. A file made between the check and the
// rename would be replaced. The temporary is gone afterwards.
CopyOutcome RenameIfFree(const std::string& temp, const std::string& target)
{
    struct stat st;
    CopyOutcome outcome = CopyOutcome::kFailed;
    if (::lstat(target.c_str(), &st) == 0)
        outcome = CopyOutcome::kTargetExists;
    else if (errno == ENOENT && ::rename(temp.c_str(), target.c_str()) == 0)
        return CopyOutcome::kCopied;
    ::unlink(temp.c_str());
    return outcome;
}

// The temporary copy takes the target's name unless an entry has it: a
// second link to the copy is made under that name, which never replaces, and
// the temporary name is dropped. The temporary is gone afterwards.
CopyOutcome LinkIfFree(const std::string& temp, const std::string& target)
{
    if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        return CopyOutcome::kCopied;
    }
    const int err = errno;
    if (NoHardLinks(err))
        return RenameIfFree(temp, target);
    ::unlink(temp.c_str());
    return err == EEXIST ? CopyOutcome::kTargetExists : CopyOutcome::kFailed;
}

}  // namespace

std::optional<EntryInfo> FindFirstEntry(std::string_view winPath)
{
    if (winPath.empty() || IsSeparator(winPath.back()))
        return std::nullopt;
    size_t start = winPath.find_last_of("\\/");
    start = start == std::string_view::npos ? 0 : start + 1;
    if (start == 0 && winPath.size() >= 2 && winPath[1] == ':')
        start = 2;  // "C:*.inv" searches the current folder of drive C
    const std::string_view last = winPath.substr(start);

    if (!HasWildcard(last)) {
        const HostPath mapped = MapWindowsPath(winPath);
        if (!mapped.ok())
            return std::nullopt;
        return InfoOf(mapped.path, SplitHostPath(mapped.path).name);
    }
    const HostPath folder = MapWindowsPath(winPath.substr(0, start));
    if (!folder.ok())
        return std::nullopt;
    for (const std::string& name : NamesMatching(folder.path, last)) {
        const std::string host = folder.path == "/" ? "/" + name : folder.path + "/" + name;
        if (auto info = InfoOf(host, name))
            return info;  // a dangling link is passed over
    }
    return std::nullopt;
}

void ClearReadOnly(std::string_view winPath)
{
    const std::string host = HostOrThrow(winPath);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || ::chmod(host.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
        const int err = errno;
        throw Error(err, HostErrorText(Describe(winPath, host), err));
    }
}

bool FolderWritable(std::string_view winPath)
{
    const HostPath host = MapWindowsPath(winPath);
    struct stat st {};
    if (!host.ok() || ::stat(host.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The permissions that count are those of the user we run as (AT_EACCESS);
    // a read-only mount refuses even root.
    return ::faccessat(AT_FDCWD, host.path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool CreateFolder(std::string_view winPath)
{
    const HostPath mapped = MapWindowsPath(winPath);
    if (!mapped.ok() || ::mkdir(mapped.path.c_str(), 0777) != 0)
        return false;
    const Split parts = SplitHostPath(mapped.path);
    NoteEntryCreated(parts.folder, parts.name);
    return true;
}

bool CopyFileOver(std::string_view sourceWinPath, std::string_view targetWinPath)
{
    const HostPath source = MapWindowsPath(sourceWinPath);
    const HostPath target = MapWindowsPath(targetWinPath);
    if (!source.ok() || !target.ok())
        return false;
    const Split parts = SplitHostPath(target.path);
    const std::optional<std::string> temp = TemporaryCopyBeside(source.path, parts);
    if (!temp)
        return false;
    if (::rename(temp->c_str(), target.path.c_str()) != 0) {
        ::unlink(temp->c_str());
        return false;
    }
    NoteEntryCreated(parts.folder, parts.name);
    return true;
}

CopyOutcome CopyFileNew(std::string_view sourceWinPath, std::string_view targetWinPath)
{
    const HostPath source = MapWindowsPath(sourceWinPath);
    const HostPath target = MapWindowsPath(targetWinPath);
    if (!source.ok() || !target.ok())
        return CopyOutcome::kFailed;
    const Split parts = SplitHostPath(target.path);
    const std::optional<std::string> temp = TemporaryCopyBeside(source.path, parts);
    if (!temp)
        return CopyOutcome::kFailed;
    const CopyOutcome outcome = LinkIfFree(*temp, target.path);
    if (outcome == CopyOutcome::kCopied)
        NoteEntryCreated(parts.folder, parts.name);
    return outcome;
}

AppendFile::AppendFile(std::string_view winPath)
{
    const std::string host = HostOrThrow(winPath);
    name_ = Describe(winPath, host);
    // Creating exclusively first tells, without a race, whether this open made the file.
    fd_ = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created_ = fd_ >= 0;
    if (fd_ < 0 && errno == EEXIST)
        fd_ = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) {
        const int err = errno;
        throw Error(err, HostErrorText(name_, err));
    }
    if (created_) {
        const Split parts = SplitHostPath(host);
        NoteEntryCreated(parts.folder, parts.name);
    }
}

AppendFile::~AppendFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void AppendFile::Write(std::string_view text)
{
    if (const int err = WriteAll(fd_, text); err != 0)
        throw Error(err, HostErrorText(name_, err));
}

void AppendFile::Close()
{
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) {
        const int err = errno;
        throw Error(err, HostErrorText(name_, err));
    }
}

}  // namespace platform
