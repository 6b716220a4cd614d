// The serial control's properties: storing, checking and applying them, and
// opening and closing the port.
#include "serialport.h"

#include "error.h"
#include "eventsources.h"
#include "prefix.h"
#include "program.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace platform {

namespace {

bool ValidPortNumber(int64_t port) { return port >= 1 && port <= std::numeric_limits<int16_t>::max(); }

std::string PortName(int64_t port) { return "COM" + std::to_string(port); }

// The device itself, through any links (/dev/serial/by-id/... to /dev/ttyUSB0);
// the path as given where it leads nowhere.
std::string ResolvedDevice(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Milliseconds a line at `baud` needs for `bytes` bytes (10 bits each).
int LineTimeMs(size_t bytes, int baud) { return static_cast<int>(bytes * 10000 / static_cast<size_t>(baud)); }

// Output gives up when the line has taken nothing for this long beyond the
// time its bytes need.
constexpr int kOutputGraceMs = 5000;
// Closing lets queued output leave for at most this long.
constexpr int kCloseDrainMs = 2000;

}  // namespace

SerialPort::SerialPort()
{
    eventSource_ = AddEventSource([this] { PollEvents(); });
}

SerialPort::~SerialPort()
{
    RemoveEventSource(eventSource_);
    Close();
}

std::string SerialPort::DeviceFor(int64_t port)
{
    const std::string entry = PrefixFolder() + "/dosdevices/com" + std::to_string(port);
    struct stat st{};
    if (::lstat(entry.c_str(), &st) != 0)
        return "/dev/ttyS" + std::to_string(port - 1);
    if (!S_ISLNK(st.st_mode))
        return entry;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(entry.c_str(), target.data(), target.size());
    if (n < 0)
        return entry;
    target.resize(static_cast<size_t>(n));
    return target.front() == '/' ? target : PrefixFolder() + "/dosdevices/" + target;
}

std::string SerialPort::Label() const
{
    if (PortOpen())
        return PortName(commPort_) + " (" + devicePath_ + ")";
    if (!ValidPortNumber(commPort_))
        return PortName(commPort_);
    return PortName(commPort_) + " (" + DeviceFor(commPort_) + ")";
}

void SerialPort::Raise(int number, const std::string& what) const { throw Error(number, Label() + ": " + what); }

void SerialPort::RequireOpen() const
{
    if (!PortOpen())
        throw Error(comPortNotOpen, PortName(commPort_) + ": Port not open");
}

void SerialPort::FailOnDeviceError(int err, int number)
{
    if (err != 0)
        Raise(number, std::strerror(err));
}

void SerialPort::SetCommPort(int64_t port)
{
    if (PortOpen())
        Raise(comPortOpen, "Operation not valid while the port is opened");
    commPort_ = port;
}

void SerialPort::SetSettings(const std::string& settings)
{
    const std::optional<LineSettings> parsed = ParseLineSettings(settings);
    if (!parsed)
        Raise(comInvalidPropertyValue, "Invalid property value");
    settingsText_ = settings;
    line_ = *parsed;
    if (PortOpen())
        ApplyLine();
}

void SerialPort::SetDTREnable(bool on)
{
    dtrEnable_ = on;
    if (PortOpen())
        ApplyDtr();
}

void SerialPort::SetRTSEnable(bool on)
{
    rtsEnable_ = on;
    if (PortOpen())
        ApplyRts();
}

void SerialPort::SetHandshaking(int16_t mode)
{
    if (mode != comNone && mode != comRTS)
        Raise(comInvalidPropertyValue, "Invalid property value");
    handshaking_ = mode;
    if (PortOpen()) {
        ApplyLine();
        ApplyRts();
    }
}

void SerialPort::SetRThreshold(int16_t count)
{
    if (count < 0)
        Raise(comInvalidPropertyValue, "Invalid property value");
    rThreshold_ = count;
}

void SerialPort::SetInputMode(int16_t mode)
{
    if (mode != comInputModeText && mode != comInputModeBinary)
        Raise(comInvalidPropertyValue, "Invalid property value");
    inputMode_ = mode;
}

void SerialPort::SetInputLen(int16_t length)
{
    if (length < 0)
        Raise(comInvalidPropertyValue, "Invalid property value");
    inputLen_ = length;
}

void SerialPort::SetPortOpen(bool open)
{
    if (open)
        Open();
    else
        Close();
}

void SerialPort::Open()
{
    if (PortOpen())
        Raise(comPortAlreadyOpen, "Port already open");
    if (!ValidPortNumber(commPort_))
        throw Error(comPortInvalid, PortName(commPort_) + ": Invalid port number");
    const std::string path = ResolvedDevice(DeviceFor(commPort_));
    const std::string where = PortName(commPort_) + " (" + path + "): ";
    TakeUucpLock(path, where);
    const int err = device_.Open(path);
    if (err != 0) {
        uucpLock_.Release();
        if (err == EWOULDBLOCK || err == EBUSY)
            throw Error(comPortAlreadyOpen, where + "Port already open");
        const bool missing = err == ENOENT || err == ENXIO || err == ENODEV || err == ENOTDIR;
        // Serial devices belong to the group dialout on Debian.
        const char* hint = err == EACCES ? " (is the user in the dialout group?)" : "";
        throw Error(missing ? comPortInvalid : comDeviceUnavailable, where + std::strerror(err) + hint);
    }
    devicePath_ = path;
    try {
        ApplyLine();
        ApplyDtr();
        ApplyRts();
    } catch (...) {
        device_.Close(0);
        uucpLock_.Release();
        throw;
    }
    lastQueued_ = 0;
    device_.QueuedInput(lastQueued_);
    lastLines_ = device_.Lines();
    lastErrors_ = device_.ErrorCounts();
    pending_.clear();
}

// minicom, C-Kermit and picocom mark a port they hold with a lock file: a
// live one refuses the port, a stale one is removed. Where no lock file can
// be written, the port still opens under its other two locks.
void SerialPort::TakeUucpLock(const std::string& device, const std::string& where)
{
    switch (uucpLock_.Take(device)) {
    case UucpLock::Outcome::Taken:
        return;
    case UucpLock::Outcome::Held:
        throw Error(comPortAlreadyOpen, where + "Port already open (locked by PID " +
                                            std::to_string(uucpLock_.Owner()) + ")");
    case UucpLock::Outcome::Unreadable:
        throw Error(comPortAlreadyOpen, where + "Port already open (locked by " + uucpLock_.Path() + ")");
    case UucpLock::Outcome::NotWritable: {
        static bool said = false;  // once a run, not at every try
        if (!std::exchange(said, true))
            std::fprintf(stderr, "%s: %scannot write the lock file %s (%s); opening the port without it\n",
                         ProgramName().c_str(), where.c_str(), uucpLock_.Path().c_str(),
                         std::strerror(uucpLock_.Error()));
        return;
    }
    }
}

void SerialPort::Close()
{
    if (!PortOpen())
        return;
    device_.Close(kCloseDrainMs);
    uucpLock_.Release();  // after the hang-up, so that no one else takes the line while it is up
    pending_.clear();
}

void SerialPort::ApplyLine() { FailOnDeviceError(device_.Apply(line_, handshaking_ == comRTS), comSetCommStateFailed); }

void SerialPort::ApplyDtr() { FailOnDeviceError(device_.SetDtr(dtrEnable_), comSetCommStateFailed); }

void SerialPort::ApplyRts()
{
    // With RTS/CTS handshaking the driver drives RTS itself.
    if (handshaking_ != comRTS)
        FailOnDeviceError(device_.SetRts(rtsEnable_), comSetCommStateFailed);
}

int32_t SerialPort::InBufferCount()
{
    RequireOpen();
    int count = 0;
    FailOnDeviceError(device_.QueuedInput(count), comIoError);
    return count;
}

std::string SerialPort::Input()
{
    RequireOpen();
    std::string bytes;
    FailOnDeviceError(device_.Read(bytes, static_cast<size_t>(inputLen_)), comIoError);
    device_.QueuedInput(lastQueued_);
    return bytes;
}

void SerialPort::Output(const std::string& bytes)
{
    RequireOpen();
    FailOnDeviceError(device_.Write(bytes, LineTimeMs(bytes.size(), line_.baud) + kOutputGraceMs), comIoError);
}

bool SerialPort::CTSHolding()
{
    RequireOpen();
    const std::optional<ModemLines> lines = device_.Lines();
    return lines && lines->cts;
}

}  // namespace platform
