// termios, modem-control ioctls and the exclusive open behind the serial control.
#include "serialdevice.h"

#include "uucplock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// The device that is open, for HangUpOpenDeviceInSignal; the program opens
// one at a time. And whether we put it in exclusive mode.
std::atomic<int> g_openDevice{-1};
// Set together with g_openDevice once Open succeeds, and cleared by Close before it touches the
// descriptor. HangUpOpenDeviceInSignal reads it to decide whether to clear TIOCEXCL.
std::atomic<bool> g_openDeviceExclusive{false};

// errno values with which a device says "I have no such thing" (a
// pseudo-terminal has no modem lines and counts no line errors).
bool Unsupported(int err)
{
    return err == ENOTTY || err == EINVAL || err == ENOTSUP || err == ENOSYS || err == ENODEV;
}

// Rates not listed, such as 115200, 230400 or 0, all fall to B115200.
speed_t SpeedFor(int baud)
{
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
    }
}

// Any size other than 5, 6 or 7 gives 8 data bits.
tcflag_t DataBitsFlag(int bits)
{
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// Any other letter, such as 'N', gives no parity. With CMSPAR, PARODD makes the sticky parity bit
// 1 (mark); without PARODD it is 0 (space).
tcflag_t ParityFlags(char parity)
{
    switch (parity) {
    case 'E': return PARENB;
    case 'O': return PARENB | PARODD;
    case 'M': return PARENB | CMSPAR | PARODD;
    case 'S': return PARENB | CMSPAR;
    default: return 0;
    }
}

// Sets or clears one modem bit. An errno that Unsupported accepts counts as success, so a
// pseudo-terminal returns 0 here.
int ModemBit(int fd, int bit, bool on)
{
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0)
        return 0;
    return Unsupported(errno) ? 0 : errno;
}

}  // namespace

// A drain of 0 means queued output is not waited for.
SerialDevice::~SerialDevice() { Close(0); }

int SerialDevice::Open(const std::string& path)
{
    // O_NONBLOCK keeps open from waiting for carrier. It also makes read and write return EAGAIN,
    // which Read and Write rely on.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    int exclusive = 0;
    // The checks run in order, and the first failure closes the descriptor and returns its errno.
    // If the TIOCGEXCL query itself fails, the code goes on to set TIOCEXCL.
    if (!::isatty(fd))
        err = ENOTTY;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        err = errno;
    else if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        err = EBUSY;  // another program holds it; root got in all the same
    else if (::ioctl(fd, TIOCEXCL) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        return err;
    }
    // Members and globals change only after every check has passed. exclusiveSet_ tells Close to
    // clear TIOCEXCL.
    fd_ = fd;
    exclusiveSet_ = true;
    g_openDevice = fd;
    g_openDeviceExclusive = true;
    return 0;
}

int SerialDevice::Apply(const LineSettings& settings, bool rtsCts)
{
    // Starts from the current attributes and clears every bit it may set. Switching from odd
    // parity to 'N' therefore leaves no PARODD behind.
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0)
        return errno;
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | HUPCL | DataBitsFlag(settings.dataBits) | ParityFlags(settings.parity);
    if (settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    if (rtsCts)
        tio.c_cflag |= CRTSCTS;
    // VMIN 0 with VTIME 0 makes read return at once with whatever is waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = SpeedFor(settings.baud);
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)
        return errno;
    if (::tcsetattr(fd_, TCSANOW, &tio) == 0)
        return 0;
    // The retry happens only for an errno that Unsupported accepts. Otherwise, or if the retry
    // fails, that errno is returned.
    if (rtsCts && Unsupported(errno)) {  // a device without hardware flow control
        tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        if (::tcsetattr(fd_, TCSANOW, &tio) == 0)
            return 0;
    }
    return errno;
}

int SerialDevice::SetDtr(bool on) { return ModemBit(fd_, TIOCM_DTR, on); }
int SerialDevice::SetRts(bool on) { return ModemBit(fd_, TIOCM_RTS, on); }

int SerialDevice::QueuedInput(int& count) const
{
    count = 0;
    return ::ioctl(fd_, FIONREAD, &count) == 0 ? 0 : errno;
}

int SerialDevice::Read(std::string& out, size_t max)
{
    char buffer[4096];
    size_t taken = 0;
    // With max 5000, the first read asks for 4096 and the second for 904. Bytes already appended
    // stay in out even when an error is returned.
    while (max == 0 || taken < max) {
        const size_t want = max == 0 ? sizeof buffer : std::min(sizeof buffer, max - taken);
        const ssize_t n = ::read(fd_, buffer, want);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
            taken += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EAGAIN)
            return 0;
        return errno;
    }
    return 0;
}

int SerialDevice::Write(const std::string& bytes, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return errno;
        // One deadline covers the whole call. On EAGAIN or a zero-byte write, the loop polls at
        // most 100 ms at a time and then retries. Some bytes may already be sent when ETIMEDOUT is
        // returned.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return ETIMEDOUT;
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
    return 0;
}

std::optional<ModemLines> SerialDevice::Lines() const
{
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0)
        return std::nullopt;
    // The TIOCMGET bits map to cts, dsr, cd and ring, in the struct's field order.
    return ModemLines{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CD) != 0,
                      (bits & TIOCM_RI) != 0};
}

std::optional<LineErrorCounts> SerialDevice::ErrorCounts() const
{
    serial_icounter_struct counts{};
    if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0)
        return std::nullopt;
    // The kernel's buf_overrun goes to bufferOverrun, and the fields follow LineErrorCounts'
    // order.
    return LineErrorCounts{counts.brk, counts.frame, counts.overrun, counts.parity, counts.buf_overrun};
}

void SerialDevice::Close(int drainMs)
{
    if (fd_ < 0)
        return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(drainMs);
    int queued = 0;
    // Checks TIOCOUTQ every 5 ms until output is empty, the deadline passes, or the ioctl fails. A
    // drainMs of 0 skips the wait.
    while (Clock::now() < deadline && ::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The globals are cleared before the descriptor is closed, so the signal handler will not use
    // a closed descriptor.
    g_openDevice = -1;
    g_openDeviceExclusive = false;
    SetDtr(false);  // a modem hangs up when DTR drops
    if (exclusiveSet_)
        ::ioctl(fd_, TIOCNXCL);
    exclusiveSet_ = false;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

void HangUpOpenDeviceInSignal()
{
    // Uses only an atomic load and ioctl on the descriptor that Open published.
    const int fd = g_openDevice.load();
    if (fd >= 0) {
        const int dtr = TIOCM_DTR;
        ::ioctl(fd, TIOCMBIC, &dtr);
        if (g_openDeviceExclusive)
            ::ioctl(fd, TIOCNXCL);
    }
    RemoveUucpLockInSignal();  // last, once the line is hung up
}

}  // namespace platform
