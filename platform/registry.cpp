// The registry operations on $TARQ_PREFIX/hklm.reg: lock-free reads, and
// changes as read-modify-write under the lock file with an atomic replace.
#include "registry.h"

#include "error.h"
#include "prefix.h"
#include "regfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr uint32_t kKeyAllAccess = 0xF003F;

std::string HivePath() { return PrefixFolder() + "/hklm.reg"; }

int WinCodeFor(int errnum)
{
    switch (errnum) {
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case ENOENT:
    case ENOTDIR: return kErrorPathNotFound;
    default: return kErrorRegistryIoFailed;
    }
}

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the result (a close can be the first to see a write error).
    int Close()
    {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// The file's bytes; a missing file is an empty text with `exists` false.
int ReadHiveText(std::string& text, bool& exists)
{
    text.clear();
    Fd fd(::open(HivePath().c_str(), O_RDONLY | O_CLOEXEC));
    exists = fd.get() >= 0;
    if (!exists)
        return errno == ENOENT ? kErrorSuccess : WinCodeFor(errno);
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            return kErrorSuccess;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return WinCodeFor(errno);
        text.append(buffer, static_cast<size_t>(n));
    }
}

// The hive as the file holds it now.
int LoadHive(regfile::Hive& hive, std::string& text, bool& exists)
{
    if (const int rc = ReadHiveText(text, exists); rc != kErrorSuccess)
        return rc;
    if (!exists) {
        hive = {};
        return kErrorSuccess;
    }
    auto parsed = regfile::Parse(text);
    if (!parsed)
        return kErrorInvalidData;
    hive = std::move(*parsed);
    return kErrorSuccess;
}

int LoadHive(regfile::Hive& hive)
{
    std::string text;
    bool exists = false;
    return LoadHive(hive, text, exists);
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The new hive file takes the old one's mode and, where we may give it, its
// owner; a first hive file gets 0666 less the umask, as any new file does.
int KeepModeAndOwner(int fd, const std::string& path)
{
    struct stat old;
    if (::stat(path.c_str(), &old) != 0)
        return 0;
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return errno;
    struct stat made;
    if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid))
        (void)::fchown(fd, old.st_uid, old.st_gid);  // only root may give a file away
    return 0;
}

// hklm.reg.tmp written and flushed, renamed over hklm.reg, the folder flushed.
int ReplaceHiveText(const std::string& text)
{
    const std::string path = HivePath();
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());  // a crash's leftover would lend the new file its mode
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return WinCodeFor(errno);
    int errnum = KeepModeAndOwner(fd.get(), path);
    if (errnum == 0 && (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0))
        errnum = errno;
    if (fd.Close() != 0 && errnum == 0)
        errnum = errno;
    if (errnum == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        errnum = errno;
    if (errnum != 0) {
        ::unlink(temp.c_str());
        return WinCodeFor(errnum);
    }
    Fd folder(::open(PrefixFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return kErrorSuccess;
}

// Holds the exclusive lock on hklm.reg.lock while it lives.
class HiveLock {
public:
    HiveLock() : fd_(-1)
    {
        EnsurePrefixOnce();
        fd_ = ::open((PrefixFolder() + "/hklm.reg.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error_ = WinCodeFor(errno);
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = WinCodeFor(errno);
                return;
            }
        }
    }
    ~HiveLock()
    {
        if (fd_ >= 0)
            ::close(fd_);  // releases the lock
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    int Error() const { return error_; }

private:
    int fd_;
    int error_ = kErrorSuccess;
};

// Runs change(hive) on the hive as it is now, under the lock, and writes the
// result back when it returns 0 and the text differs.
template <typename Change>
int ChangeHive(Change change)
{
    HiveLock lock;
    if (lock.Error() != kErrorSuccess)
        return lock.Error();
    regfile::Hive hive;
    std::string oldText;
    bool exists = false;
    if (const int rc = LoadHive(hive, oldText, exists); rc != kErrorSuccess)
        return rc;
    if (const int rc = change(hive); rc != kErrorSuccess)
        return rc;
    const std::string newText = regfile::Print(hive);
    if (exists && newText == oldText)
        return kErrorSuccess;
    if (exists && ::access(HivePath().c_str(), W_OK) != 0)
        return WinCodeFor(errno);
    return ReplaceHiveText(newText);
}

}  // namespace

std::string RegDwordBytes(uint32_t number)
{
    std::string bytes(4, '\0');
    for (size_t b = 0; b < 4; ++b)
        bytes[b] = static_cast<char>((number >> (8 * b)) & 0xFF);
    return bytes;
}

int RegOpenKey(const std::string& path, uint32_t access, RegKey& key)
{
    key = {};
    if (!regfile::IsValidKeyPath(path))
        return kErrorBadPathname;
    regfile::Hive hive;
    if (const int rc = LoadHive(hive); rc != kErrorSuccess)
        return rc;
    if (!regfile::FindKey(hive, path))
        return kErrorFileNotFound;
    key = RegKey{path, access};
    return kErrorSuccess;
}

int RegCreateKey(const std::string& path, RegKey& key)
{
    key = {};
    if (!regfile::IsValidKeyPath(path))
        return kErrorBadPathname;
    const int rc = ChangeHive([&path](regfile::Hive& hive) {
        // Each level of the path is a key of its own, parents first.
        for (size_t sep = path.find('\\'); ; sep = path.find('\\', sep + 1)) {
            const std::string level = path.substr(0, sep);
            if (!regfile::FindKey(hive, level))
                hive.keys.push_back(regfile::Key{level, {}});
            if (sep == std::string::npos)
                return kErrorSuccess;
        }
    });
    if (rc == kErrorSuccess)
        key = RegKey{path, kKeyAllAccess};
    return rc;
}

int RegQueryValue(const RegKey& key, const std::string& name, RegValue& value)
{
    value = {};
    if ((key.access & kKeyQueryValue) == 0)
        return kErrorAccessDenied;
    regfile::Hive hive;
    if (const int rc = LoadHive(hive); rc != kErrorSuccess)
        return rc;
    regfile::Key* found = regfile::FindKey(hive, key.path);
    const regfile::Value* stored = found ? regfile::FindValue(*found, name) : nullptr;
    if (!stored)
        return kErrorFileNotFound;
    value = stored->data;
    return kErrorSuccess;
}

int RegSetValue(const RegKey& key, const std::string& name, const RegValue& value)
{
    if ((key.access & kKeySetValue) == 0)
        return kErrorAccessDenied;
    if (!regfile::IsValidValueName(name))
        return kErrorInvalidParameter;
    return ChangeHive([&](regfile::Hive& hive) {
        regfile::Key* found = regfile::FindKey(hive, key.path);
        if (!found)
            return static_cast<int>(kErrorFileNotFound);
        if (regfile::Value* stored = regfile::FindValue(*found, name))
            stored->data = value;
        else
            found->values.push_back(regfile::Value{name, value});
        return static_cast<int>(kErrorSuccess);
    });
}

}  // namespace platform
