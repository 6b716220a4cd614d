// The serial control: our stand-in for the MSComm control, over a Linux
// terminal device.
//
// How it works. Properties set while the port is closed are only stored;
// setting PortOpen true resolves the port number to a device
// ($TARQ_PREFIX/dosdevices/com<N>, else /dev/ttyS<N-1>, followed through its
// links), opens it raw, non-blocking and exclusive, and applies what was
// stored. Exclusive means three locks, so that a modem is shared fairly with
// minicom, C-Kermit, picocom and a second run of ours: a UUCP lock file
// (/run/lock/LCK..ttyUSB0 with our PID; a live owner's refuses the port, a
// dead owner's is removed), an advisory lock on the device, and the
// terminal's exclusive mode (a terminal already in it is refused, even as
// root; we clear only the mode we set). Properties set
// while it is open take effect at once. Input and InBufferCount look at the
// device's own receive queue: nothing is buffered here, so bytes pass
// unchanged and nothing is lost between polls. Output writes every byte
// before it returns (bounded: a line that takes nothing for seconds raises an
// error). Setting PortOpen false drops DTR before the device is closed, which
// is how a modem is hung up; the port is closed by whoever opened it, and the
// destructor closes it too.
//
// Events. The control registers with the event pump (eventsources.h): each
// DoEvents looks for news on the open port (bytes arrived while RThreshold is
// above 0; CTS, DSR, CD and ring changes where the device reports its lines;
// break, framing, overrun, parity and buffer-overflow counts where the device
// counts them) and calls the OnComm handler once per event with CommEvent
// set. Nothing is delivered from another thread or outside DoEvents. A
// pseudo-terminal reports neither lines nor line errors; the requests that
// need them (DTR, RTS, CTS, flow control, counters) are ignored there.
//
// Errors are platform::Error with a CommError number and a description that
// names the port and its device: "COM3 (/dev/ttyS2): No such file or
// directory", "COM0: Invalid port number", "COM1 (/dev/ttyUSB0): Port
// already open (locked by PID 1234)".
#pragma once

#include "commcontrol.h"
#include "serialdevice.h"
#include "serialsettings.h"
#include "uucplock.h"

#include <deque>
#include <functional>
#include <memory>

namespace platform {

class SerialPort final : public CommControl {
public:
    SerialPort();
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int64_t CommPort() const override { return commPort_; }
    void SetCommPort(int64_t port) override;
    std::string Settings() const override { return settingsText_; }
    void SetSettings(const std::string& settings) override;
    bool DTREnable() const override { return dtrEnable_; }
    void SetDTREnable(bool on) override;
    bool RTSEnable() const override { return rtsEnable_; }
    void SetRTSEnable(bool on) override;
    int16_t Handshaking() const override { return handshaking_; }
    void SetHandshaking(int16_t mode) override;
    int16_t RThreshold() const override { return rThreshold_; }
    void SetRThreshold(int16_t count) override;
    bool PortOpen() const override { return device_.IsOpen(); }
    void SetPortOpen(bool open) override;
    int16_t InputMode() const override { return inputMode_; }
    void SetInputMode(int16_t mode) override;
    int32_t InBufferCount() override;
    int16_t InputLen() const override { return inputLen_; }
    void SetInputLen(int16_t length) override;
    std::string Input() override;
    void Output(const std::string& bytes) override;
    int16_t CommEvent() const override { return commEvent_; }
    bool CTSHolding() override;

    // The OnComm event's handler; runs from DoEvents with CommEvent set.
    void SetOnComm(std::function<void()> handler) { onComm_ = std::move(handler); }

    // Looks for new events on the open port and delivers the waiting ones.
    // The event pump calls it; it does nothing while a delivery runs.
    void PollEvents();

    // The device that port `port` opens: the target of
    // $TARQ_PREFIX/dosdevices/com<port> when that entry exists, else
    // /dev/ttyS<port-1>.
    static std::string DeviceFor(int64_t port);

private:
    void Open();
    void TakeUucpLock(const std::string& device, const std::string& where);
    void Close();
    [[noreturn]] void Raise(int number, const std::string& what) const;
    std::string Label() const;  // "COM1 (/dev/ttyS0)", or "COM0" for a port number that has no device
    void RequireOpen() const;
    void ApplyLine();
    void ApplyDtr();
    void ApplyRts();
    void FailOnDeviceError(int err, int number);
    void DetectEvents();
    void DetectReceive();
    void DetectLineChanges();
    void DetectLineErrors();

    SerialDevice device_;
    UucpLock uucpLock_;
    std::string devicePath_;  // of the open port, resolved
    int64_t commPort_ = 1;
    std::string settingsText_ = "9600,N,8,1";
    LineSettings line_;
    bool dtrEnable_ = true;
    bool rtsEnable_ = false;
    int16_t handshaking_ = comNone;
    int16_t rThreshold_ = 0;
    int16_t inputMode_ = comInputModeText;
    int16_t inputLen_ = 0;
    int16_t commEvent_ = 0;

    std::function<void()> onComm_;
    std::deque<int16_t> pending_;
    bool delivering_ = false;
    int lastQueued_ = 0;
    std::optional<ModemLines> lastLines_;
    std::optional<LineErrorCounts> lastErrors_;
    int eventSource_ = 0;
};

}  // namespace platform
