// The call settings of modZELComms: what the command line says this run is to
// do, read once at start-up and only read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modZELComms {

struct CallSettings {
    int32_t JobMode = 0;  // 0 none, 1 invoices, 2 purchase order, 3 directory only, 4 host file
    bool DirOnly = false;
    bool Unattended = false;
    std::string LogonId;
    std::string LogonPassword;
    std::string PhoneNumber;
    // The "/MP:" number. Kept wider than the port's 16 bits so that a value
    // out of range is refused, and named, when the port is opened instead of
    // being wrapped onto another port; values past 64 bits saturate.
    int64_t CommPortNumber = 0;
    std::string ImportPath;    // ends in "\" once set
    std::string ArchivePath;   // ends in "\" once set
    std::string HostfilePath;  // ends in "\" once set
    std::string SendFileArg;   // the purchase-order file, when given
    std::string HostfilePhoneNumber;
    std::string HostfilePassword;
    std::string HostfileName;
};

// What reading the command line gives the start-up sequence besides the settings.
struct CommandLineReading {
    CallSettings settings;
    bool detailSwitch = false;          // "/D" occurs: show the detail box
    std::vector<std::string> captions;  // caption texts of the job switches, in test order
};

// Reads the command-line argument text (the text after the program's path).
CommandLineReading ReadCommandLine(const std::string& argumentText);

// The "/MP:" value: the number at the start of the text (optional sign,
// digits, optional fraction), rounded half to even; 0 when there is none.
int64_t PortNumberValue(const std::string& text);

// The module-level call settings, written once by the start-up procedure.
const CallSettings& Settings();
void StoreSettings(const CallSettings& settings);

}  // namespace modZELComms
