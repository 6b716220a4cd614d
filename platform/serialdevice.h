// The host side of the serial control: one terminal device opened with
// termios, raw, non-blocking and exclusive. Only serialport.cpp uses it; the
// rest of the program sees the control (commcontrol.h). Calls return 0 or the
// errno of the failure; the control turns that into its error.
#pragma once

#include "serialsettings.h"

#include <optional>
#include <string>

namespace platform {

// The modem-control inputs, where the device reports them.
struct ModemLines {
    bool cts = false;
    bool dsr = false;
    bool cd = false;
    bool ring = false;
};

// Running counts of line errors, where the device counts them.
struct LineErrorCounts {
    int brk = 0;
    int frame = 0;
    int overrun = 0;
    int parity = 0;
    int bufferOverrun = 0;
};

class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device close-on-exec and non-blocking, takes the advisory lock
    // (EWOULDBLOCK when someone holds it) and the terminal's exclusive mode
    // (EBUSY when another program has it already: root could open it anyway).
    int Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }

    // Raw line with the given settings; the modem lines are ignored for
    // reading (CLOCAL), and DTR drops when the device is closed (HUPCL).
    int Apply(const LineSettings& settings, bool rtsCts);

    // Raise or drop DTR / RTS. A device without modem lines (a
    // pseudo-terminal) ignores the request.
    int SetDtr(bool on);
    int SetRts(bool on);

    int QueuedInput(int& count) const;
    // Appends up to `max` waiting bytes (0: all waiting) to `out`; none waiting is not a failure.
    int Read(std::string& out, size_t max);
    // Writes every byte, waiting for room up to `timeoutMs` in all (ETIMEDOUT after that).
    int Write(const std::string& bytes, int timeoutMs);

    // Nothing where the device has no such report (a pseudo-terminal).
    std::optional<ModemLines> Lines() const;
    std::optional<LineErrorCounts> ErrorCounts() const;

    // Lets queued output leave (for at most `drainMs`), drops DTR, clears the
    // exclusive mode we set and the advisory lock, and closes. Failures are
    // ignored: the device is closed afterwards whatever happened.
    void Close(int drainMs);

private:
    int fd_ = -1;
    bool exclusiveSet_ = false;  // by us, so ours to clear
};

// For a signal handler that ends the program at once: drops DTR on the
// device that is open (a modem hangs up), clears the exclusive mode we set,
// which a pseudo-terminal would otherwise keep after our end, and removes our
// UUCP lock file. Only async-signal-safe calls; the advisory lock goes with
// the process.
void HangUpOpenDeviceInSignal();

}  // namespace platform
