// The serial communications control as the program sees it: the properties of
// the MSComm control that the line code uses, the event codes it reports and
// the error numbers it raises. The real control (serialport.h) and the tests'
// scripted port both implement it; the line code takes a CommControl&.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Values of CommEvent.
enum CommEventCode : int16_t {
    comEvSend = 1,         // transmit buffer below its threshold
    comEvReceive = 2,      // bytes received while RThreshold > 0
    comEvCTS = 3,          // CTS line changed
    comEvDSR = 4,          // DSR line changed
    comEvCD = 5,           // carrier detect changed
    comEvRing = 6,         // ring indicator
    comEvEOF = 7,          // end-of-file character received
    comEventBreak = 1001,  // break received
    comEventCTSTO = 1002,  // CTS time-out
    comEventDSRTO = 1003,  // DSR time-out
    comEventFrame = 1004,  // framing error
    comEventOverrun = 1006,  // receive overrun (the UART lost bytes)
    comEventCDTO = 1007,   // carrier-detect time-out
    comEventRxOver = 1008,   // receive buffer overflow
    comEventRxParity = 1009,  // parity error
    comEventTxFull = 1010,    // transmit buffer full
    comEventDCB = 1011,       // unexpected device error
};

// Values of Handshaking that the control accepts. XON/XOFF is refused: it
// would swallow bytes 17 and 19, and every byte value must pass unchanged.
enum Handshake : int16_t {
    comNone = 0,
    comRTS = 2,
};

// Values of InputMode. Input yields one character per byte in both.
enum InputModeValue : int16_t {
    comInputModeText = 0,
    comInputModeBinary = 1,
};

// Numbers of the errors the control raises (platform::Error::Number()).
enum CommError : int {
    comInvalidPropertyValue = 380,  // a Settings text or property value it cannot take
    comPortOpen = 8000,             // CommPort changed while the port is open
    comPortInvalid = 8002,          // no such port or device
    comPortAlreadyOpen = 8005,      // opened already, by us or by another program
    comDeviceUnavailable = 8010,    // the device refused to open for another reason
    comSetCommStateFailed = 8015,   // the line settings could not be applied
    comPortNotOpen = 8018,          // Input, Output, InBufferCount, CTSHolding on a closed port
    comIoError = 8020,              // reading or writing the device failed
};

class CommControl {
public:
    virtual ~CommControl() = default;

    // Port number; stored as given and checked when the port is opened.
    virtual int64_t CommPort() const = 0;
    virtual void SetCommPort(int64_t port) = 0;
    // "baud,parity,data bits,stop bits", e.g. "38400,N,8,1".
    virtual std::string Settings() const = 0;
    virtual void SetSettings(const std::string& settings) = 0;
    virtual bool DTREnable() const = 0;
    virtual void SetDTREnable(bool on) = 0;
    virtual bool RTSEnable() const = 0;
    virtual void SetRTSEnable(bool on) = 0;
    virtual int16_t Handshaking() const = 0;
    virtual void SetHandshaking(int16_t mode) = 0;
    // Receive events are raised while this is above 0.
    virtual int16_t RThreshold() const = 0;
    virtual void SetRThreshold(int16_t count) = 0;
    // Setting true opens the port, false closes it (dropping DTR first).
    virtual bool PortOpen() const = 0;
    virtual void SetPortOpen(bool open) = 0;
    virtual int16_t InputMode() const = 0;
    virtual void SetInputMode(int16_t mode) = 0;
    // Bytes waiting to be read.
    virtual int32_t InBufferCount() = 0;
    // How many bytes Input takes at most; 0 takes everything waiting.
    virtual int16_t InputLen() const = 0;
    virtual void SetInputLen(int16_t length) = 0;
    // Takes and returns the waiting bytes (one character per byte); empty when none wait.
    virtual std::string Input() = 0;
    // Sends the bytes as they are.
    virtual void Output(const std::string& bytes) = 0;
    // The code of the event being delivered (CommEventCode).
    virtual int16_t CommEvent() const = 0;
    virtual bool CTSHolding() = 0;
};

}  // namespace platform
