// Taking, checking and removing UUCP lock files.
#include "uucplock.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The lock file this process holds, kept where a signal handler or an exit
// handler can remove it without allocating.
char g_heldPath[PATH_MAX] = {};
std::atomic<bool> g_holding{false};
pid_t g_holder = 0;

// What an existing lock file says.
enum class Found { Nothing, Live, Stale, Unreadable };

// The PID in a lock file's text: the HDB form ("      1234\n"), blanks
// around the digits allowed; older programs wrote it as a binary int.
pid_t PidFromLockText(const char* text, size_t size)
{
    size_t at = 0;
    while (at < size && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    long pid = 0;
    size_t digits = 0;
    for (; at < size && text[at] >= '0' && text[at] <= '9' && digits < 10; ++at, ++digits)
        pid = pid * 10 + (text[at] - '0');
    while (at < size && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    if (digits > 0 && at == size)
        return static_cast<pid_t>(pid);
    if (size == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        return binary;
    }
    return 0;
}

Found LookAt(const std::string& path, pid_t& owner)
{
    owner = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? Found::Nothing : Found::Unreadable;
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0)
        return Found::Unreadable;
    owner = PidFromLockText(text, static_cast<size_t>(n));
    if (owner <= 0)
        return Found::Unreadable;
    if (owner == ::getpid())  // ours only while we hold it; else left by an earlier process with our number
        return g_holding && path == g_heldPath ? Found::Live : Found::Stale;
    if (::kill(owner, 0) == 0 || errno != ESRCH)
        return Found::Live;
    return Found::Stale;
}

// A file holding our PID in the HDB form, under a temporary name in
// `folder`; its path, or empty with errno set.
std::string WriteOurLockFile(const std::string& folder)
{
    std::string path = folder + "/LTMP.XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text, static_cast<size_t>(length)) == length;
    const int saved = errno;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        errno = saved;
        return {};
    }
    return path;
}

extern "C" void RemoveHeldLockAtExit()
{
    if (g_holding && g_holder == ::getpid())
        ::unlink(g_heldPath);
}

void RememberHeld(const std::string& path)
{
    static const bool registered = std::atexit(RemoveHeldLockAtExit) == 0;
    (void)registered;
    std::snprintf(g_heldPath, sizeof g_heldPath, "%s", path.c_str());
    g_holder = ::getpid();
    g_holding = true;
}

}  // namespace

std::string UucpLockFolder()
{
    struct stat info {};
    return ::stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode) ? "/run/lock" : "/var/lock";
}

std::string UucpLockPath(const std::string& folder, const std::string& device)
{
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    while (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    for (char& c : name)
        if (c == '/')
            c = '_';
    return folder + "/LCK.." + name;
}

UucpLock::Outcome UucpLock::Take(const std::string& device, const std::string& folder)
{
    Release();
    path_ = UucpLockPath(folder, device);
    owner_ = 0;
    error_ = 0;
    // C-Kermit names the lock of a device in a subfolder after its last
    // part alone (/dev/pts/3: LCK..3): a live one of those holds the port too.
    const std::string kermitStyle = folder + "/LCK.." + device.substr(device.rfind('/') + 1);
    pid_t kermitOwner = 0;
    if (kermitStyle != path_ && LookAt(kermitStyle, kermitOwner) == Found::Live) {
        owner_ = kermitOwner;
        return Outcome::Held;
    }
    // A few rounds: another program may make or remove its lock between our steps.
    for (int round = 0; round < 3; ++round) {
        // Looked at before anything is written: where we may not write, a
        // live owner still refuses the port.
        switch (LookAt(path_, owner_)) {
        case Found::Live:
            return Outcome::Held;
        case Found::Unreadable:
            return Outcome::Unreadable;
        case Found::Stale:
            if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
                error_ = errno;
                return Outcome::NotWritable;
            }
            break;
        case Found::Nothing:
            break;
        }
        const std::string ours = WriteOurLockFile(folder);
        if (ours.empty()) {
            error_ = errno;
            return Outcome::NotWritable;
        }
        const int linked = ::link(ours.c_str(), path_.c_str());
        const int saved = errno;
        ::unlink(ours.c_str());
        if (linked == 0) {
            held_ = true;
            RememberHeld(path_);
            return Outcome::Taken;
        }
        if (saved != EEXIST) {
            error_ = saved;
            return Outcome::NotWritable;
        }
    }
    return LookAt(path_, owner_) == Found::Unreadable ? Outcome::Unreadable : Outcome::Held;
}

void UucpLock::Release()
{
    if (!held_)
        return;
    held_ = false;
    g_holding = false;
    pid_t owner = 0;
    // Another program may have taken it over as stale while we were stopped: leave theirs.
    if (LookAt(path_, owner) != Found::Unreadable && owner == ::getpid())
        ::unlink(path_.c_str());
}

void RemoveUucpLockInSignal()
{
    if (g_holding)
        ::unlink(g_heldPath);
}

}  // namespace platform
