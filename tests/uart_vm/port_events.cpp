// uart_port_events: opens a COM port through the serial control and prints every OnComm event and the bytes received, one a line.
//
// Usage: uart_port_events PORT SECONDS [TEXT]
//   PORT     the COM port number (its device as ZELComms finds it)
//   SECONDS  how long to hold the port open and pump events
//   TEXT     sent once the port is open (\r stands for a carriage return)
// Lines: "open <label>" once the port is open, "event <CommEvent code>" for
// each event, "bytes <received bytes, C-escaped>" after a receive event,
// "closed" at the end; "error <number> <description>" and status 1 when the
// control raises an error. The line is 38400,N,8,1 with RTS/CTS handshaking,
// as ZELComms opens it, and RThreshold 1, so every arrival raises an event.
#include "error.h"
#include "hooks.h"
#include "serialport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Escaped(const std::string& bytes)
{
    std::string out;
    for (const unsigned char c : bytes) {
        char buffer[8];
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 32 || c >= 127 || c == '\\') {
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

std::string Unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
            out += '\r';
            ++i;
        } else
            out += text[i];
    }
    return out;
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);  // the host watches this file while the program runs
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: uart_port_events PORT SECONDS [TEXT]\n");
        return 2;
    }
    const long port = std::strtol(argv[1], nullptr, 10);
    const long seconds = std::strtol(argv[2], nullptr, 10);
    platform::SerialPort control;
    try {
        control.SetCommPort(port);
        control.SetSettings("38400,N,8,1");
        control.SetRTSEnable(true);
        control.SetDTREnable(true);
        control.SetHandshaking(platform::comRTS);
        control.SetRThreshold(1);
        control.SetInputMode(platform::comInputModeBinary);
        control.SetOnComm([&control] {
            const int16_t code = control.CommEvent();
            Say("event " + std::to_string(code));
            if (code == platform::comEvReceive)
                Say("bytes " + Escaped(control.Input()));
        });
        control.SetPortOpen(true);
        Say("open COM" + std::to_string(port) + " (" + platform::SerialPort::DeviceFor(port) + ")");
        if (argc == 4)
            control.Output(Unescaped(argv[3]));
        const int64_t end = platform::MonotonicMs() + seconds * 1000;
        while (platform::MonotonicMs() < end) {
            platform::DoEvents();
            platform::SleepMs(10);
        }
        control.SetPortOpen(false);
    } catch (const platform::Error& e) {
        Say("error " + std::to_string(e.Number()) + " " + e.Description());
        return 1;
    }
    Say("closed");
    return 0;
}
