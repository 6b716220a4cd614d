// The XMODEM benchmark's driver: opens COM1 of the machine folder
// (TARQ_PREFIX; the simulator's line) as a call does, dials NUMBER, and
// receives or sends one file with our XmodemReceive or XmodemSend, timing
// the transfer alone (from the call to its return, the dial left out).
//
//   xmodem_bench receive|send NUMBER WINDOWS-PATH
//
// Prints "<result> <seconds>" on one line; exit status 0 when the transfer's
// result is 0, 1 when it is not, 2 when the call could not be set up.
#include "Comms.h"
#include "SharedState.h"
#include "SuiteSettings.h"
#include "TMisc.h"
#include "error.h"
#include "prefix.h"
#include "serialport.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "receive" && mode != "send") {
        std::fprintf(stderr, "usage: xmodem_bench receive|send NUMBER WINDOWS-PATH\n");
        return 2;
    }
    const std::string number = argv[2];
    std::string path = argv[3];
    TCommon::Tarq.sFilesDrv = "C:";
    platform::SerialPort port;
    try {
        platform::EnsurePrefix();
        port.SetCommPort(1);
        port.SetSettings("38400,N,8,1");
        port.SetPortOpen(true);
        port.SetInputMode(platform::comInputModeBinary);
        port.SetRThreshold(0);
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "xmodem_bench: COM1: %s\n", error.Description().c_str());
        return 2;
    }
    modZELComms::ActiveComm = &port;
    if (const int32_t dialled = Comms::ModemDial(port, number, nullptr, nullptr); dialled != 0) {
        std::fprintf(stderr, "xmodem_bench: dialling %s gave %d\n", number.c_str(), dialled);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = mode == "receive" ? TMisc::XmodemReceive(path, nullptr) : TMisc::XmodemSend(path, nullptr, 128);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    port.SetPortOpen(false);
    modZELComms::ActiveComm = nullptr;
    std::printf("%d %.3f\n", result, took.count());
    return result == 0 ? 0 : 1;
}
