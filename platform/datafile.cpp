// Files written or read whole, a file's length, renaming and deleting a
// file and the files of a folder, on host files reached through the path
// mapping.
#include "datafile.h"

#include "error.h"
#include "foldercache.h"
#include "winpath.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The host path of a Windows path, or Error naming it.
std::string HostOrThrow(std::string_view winPath)
{
    const HostPath mapped = MapWindowsPath(winPath);
    if (!mapped.ok())
        throw Error(mapped.error, std::string(winPath) + ": " + WinErrorText(mapped.error));
    return mapped.path;
}

// The name that every raised message in this file uses: the Windows path, then its host path in
// parentheses.
std::string Describe(std::string_view winPath, const std::string& host)
{
    return std::string(winPath) + " (" + host + ")";
}

[[noreturn]] void ThrowErrno(const std::string& name)
{
    // Copied before the message strings are built, since that work may change errno.
    const int err = errno;
    throw Error(err, HostErrorText(name, err));
}

// Raises EBADF for a file that has been closed.
void RequireOpen(int fd, const std::string& name)
{
    // Close leaves fd_ at -1, so any later use raises EBADF here, naming the file.
    if (fd < 0)
        throw Error(EBADF, HostErrorText(name, EBADF));
}

// A host path split at its last slash into its folder and final name, the form the folder cache is
// told about.
struct Entry {
    std::string folder;
    std::string name;
};

Entry EntryOf(const std::string& host)
{
    const auto slash = host.rfind('/');
    if (slash == std::string::npos)
        return {".", host};
    // Example: "/a/b" gives ("/a", "b"), "/b" gives ("/", "b"), and "b" with no slash gives (".",
    // "b").
    return {slash == 0 ? "/" : host.substr(0, slash), host.substr(slash + 1)};
}

void NoteCreated(const std::string& host)
{
    const Entry e = EntryOf(host);
    NoteEntryCreated(e.folder, e.name);
}

}  // namespace

OutputFile::OutputFile(std::string_view winPath)
{
    const std::string host = HostOrThrow(winPath);
    name_ = Describe(winPath, host);
    // O_TRUNC empties an existing file of that name; the 0666 mode is narrowed by the process
    // umask.
    fd_ = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        ThrowErrno(name_);
    NoteCreated(host);
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void OutputFile::Write(std::string_view bytes)
{
    RequireOpen(fd_, name_);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        // An interrupted write is retried; after a short write the loop sends the rest from where
        // it stopped.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno(name_);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void OutputFile::Close()
{
    const int fd = fd_;
    // Marked closed before close() so that a failing close still leaves the object closed: the
    // destructor and a second Close then do nothing.
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0)
        ThrowErrno(name_);
}

InputFile::InputFile(std::string_view winPath)
{
    const std::string host = HostOrThrow(winPath);
    name_ = Describe(winPath, host);
    fd_ = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        ThrowErrno(name_);
    struct stat st;
    // An fstat failure gives its errno; a folder, which can be opened read-only, is refused as
    // EISDIR.
    const int err = ::fstat(fd_, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (err != 0) {
        ::close(fd_);  // the destructor does not run for a constructor that raises
        fd_ = -1;
        throw Error(err, HostErrorText(name_, err));
    }
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string InputFile::Read(size_t count)
{
    RequireOpen(fd_, name_);
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd_, bytes.data() + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno(name_);
        // A read of 0 bytes is the end of the file; the string is then cut to what was read.
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

bool InputFile::AtEnd()
{
    RequireOpen(fd_, name_);
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0)
        ThrowErrno(name_);
    // Measured against the length now, so a file that grows after being read to its end is no
    // longer at its end.
    return position >= Length();
}

int64_t InputFile::Length()
{
    RequireOpen(fd_, name_);
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        ThrowErrno(name_);
    return static_cast<int64_t>(st.st_size);
}

void InputFile::Close()
{
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0)
        ThrowErrno(name_);
}

std::optional<int64_t> FileLength(std::string_view winPath)
{
    const HostPath mapped = MapWindowsPath(winPath);
    struct stat st;
    if (!mapped.ok() || ::stat(mapped.path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

bool RemoveFile(std::string_view winPath)
{
    const HostPath mapped = MapWindowsPath(winPath);
    if (!mapped.ok() || ::unlink(mapped.path.c_str()) != 0)
        return false;
    const Entry e = EntryOf(mapped.path);
    NoteEntryRemoved(e.folder, e.name);
    return true;
}

void RenameFile(std::string_view fromWinPath, std::string_view toWinPath)
{
    const std::string from = HostOrThrow(fromWinPath);
    const std::string to = HostOrThrow(toWinPath);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        throw Error(err, HostErrorText(Describe(fromWinPath, from) + " to " + std::string(toWinPath), err));
    }
    const Entry old = EntryOf(from);
    NoteEntryRemoved(old.folder, old.name);
    // The old name leaves the cache and the new one is noted, also when it replaced an existing
    // file.
    NoteCreated(to);
}

std::vector<std::string> FileNamesIn(std::string_view winFolder)
{
    std::vector<std::string> names;
    const HostPath folder = MapWindowsPath(winFolder);
    DIR* dir = folder.ok() ? ::opendir(folder.path.c_str()) : nullptr;
    // A path that does not map, or a folder that cannot be opened, gives the same empty list as an
    // empty folder.
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st;
        // Checked within the open folder without following links: links, folders, "." and ".." are
        // left out, as is an entry gone since readdir listed it.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace platform
