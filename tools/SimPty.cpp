// Opening the pseudo-terminal and linking its device.
#include "SimPty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zelsim {

namespace {

// The message uses errno as it is at the call, which is why callers that close a descriptor first
// restore errno.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string ReadLink(const std::string& path)
{
    char buffer[4096];
    // readlink writes no terminating zero, so the returned length builds the string; an error
    // gives an empty string, the same as no link.
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Makes `path` a link to `target` in one step, whatever link stood there.
void PlaceLink(const std::string& path, const std::string& target)
{
    // The temporary link sits beside the final one, so the rename stays within one folder and
    // replaces any link already there in one step.
    const std::string temporary = path + ".zelsim-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        Fail("cannot make link " + temporary);
    // A failed rename would leave the temporary link behind; errno is saved because unlink may
    // change it.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        Fail("cannot make link " + path);
    }
}

}  // namespace

Pty::Pty()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0)
        Fail("cannot open a pseudo-terminal");
    char name[128];
    // grantpt and unlockpt must succeed before the slave device can be opened, and ptsname_r gives
    // its path.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        const int saved = errno;
        ::close(master_);
        errno = saved;
        Fail("cannot set up the pseudo-terminal");
    }
    device_ = name;
    // This descriptor is kept open for the whole run; MakeRaw, Speed and DiscardUnread all act
    // through it.
    slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        const int saved = errno;
        ::close(master_);
        errno = saved;
        Fail("cannot open " + device_);
    }
    MakeRaw();
}

Pty::~Pty()
{
    ::close(slave_);
    ::close(master_);
}

void Pty::MakeRaw()
{
    termios settings{};
    // When the settings cannot be read, they are left as they were.
    if (::tcgetattr(slave_, &settings) != 0)
        return;
    ::cfmakeraw(&settings);
    ::tcsetattr(slave_, TCSANOW, &settings);
}

void Pty::ClearExclusive()
{
    ::ioctl(slave_, TIOCNXCL);
}

int Pty::Speed() const
{
    termios settings{};
    // Unreadable settings are reported the same way as a rate that is not in the table.
    if (::tcgetattr(slave_, &settings) != 0)
        return 0;
    struct Rate {
        speed_t code;
        int bps;
    };
    static constexpr Rate kRates[] = {{B300, 300},     {B1200, 1200},     {B2400, 2400},   {B4800, 4800},
                                      {B9600, 9600},   {B19200, 19200},   {B38400, 38400}, {B57600, 57600},
                                      {B115200, 115200}, {B230400, 230400}};
    // Only the output speed is compared; a rate missing from the table gives 0.
    for (const Rate& rate : kRates)
        if (rate.code == ::cfgetospeed(&settings))
            return rate.bps;
    return 0;
}

void Pty::DiscardUnread()
{
    ::tcflush(slave_, TCIFLUSH);
}

PortWatch::PortWatch(const std::string& device)
{
    // Non-blocking, so the read loop in Changes stops when the queue is empty instead of waiting.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        Fail("cannot watch " + device);
    // IN_CLOSE covers closings after writing and after read-only use alike.
    if (::inotify_add_watch(fd_, device.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        const int saved = errno;
        ::close(fd_);
        errno = saved;
        Fail("cannot watch " + device);
    }
}

PortWatch::~PortWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::vector<int> PortWatch::Changes()
{
    std::vector<int> changes;
    // The buffer is aligned for inotify_event, and one read may return several events.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // A failed read, which includes an empty queue of the non-blocking descriptor, ends the
        // call with what has been gathered.
        if (n <= 0)
            return changes;
        for (ssize_t at = 0; at < n;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            // A lost-events event is checked first, so a 0 is never taken as an opening or a
            // closing.
            if (event.mask & IN_Q_OVERFLOW)
                changes.push_back(0);
            else if (event.mask & IN_OPEN)
                changes.push_back(+1);
            else if (event.mask & IN_CLOSE)
                changes.push_back(-1);
            // Each event has a name of event.len bytes after its fixed part, so the next event
            // starts past both.
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
}

DeviceLink::DeviceLink(std::string path, const std::string& target) : path_(std::move(path)), target_(target)
{
    struct stat info {};
    // lstat does not follow a link, so an existing link is found even when its target is gone;
    // with nothing there, previous_ stays empty.
    if (::lstat(path_.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode))
            throw std::runtime_error("cannot link " + path_ + ": something other than a link stands there");
        previous_ = ReadLink(path_);
    }
    std::error_code ignored;
    // Errors are ignored here; a missing folder then makes PlaceLink throw.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    PlaceLink(path_, target_);
}

DeviceLink::~DeviceLink()
{
    // The link is restored only while it still points at our target.
    if (ReadLink(path_) != target_)
        return;  // someone else has changed it since: leave theirs
    // With no earlier link, ours is simply removed.
    if (previous_.empty()) {
        ::unlink(path_.c_str());
        return;
    }
    // A destructor must not throw; if the old link cannot be put back, ours is removed instead.
    try {
        PlaceLink(path_, previous_);
    } catch (const std::exception&) {
        ::unlink(path_.c_str());
    }
}

}  // namespace zelsim
