// The call settings of modZELComms: what the command line says this run is to
// do, read once at start-up and only read afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
    bool logonPasswordGiven = false;    // a "/CP:" field was read
    bool hostfilePasswordGiven = false; // a "/HW:" field was read
    std::vector<std::string> captions;  // caption texts of the job switches, in test order
};

// Reads the command-line argument text (the text after the program's path).
CommandLineReading ReadCommandLine(const std::string& argumentText);

// A password on the command line can be read by every local user (ps,
// /proc/PID/cmdline); a process's environment only by its own user. Without
// "/CP:" the logon password is taken from `lookup`("ZEL_LOGON_PASSWORD"),
// without "/HW:" the hostfile password from "ZEL_HOSTFILE_PASSWORD", each
// upper-cased as a command-line value is. A value the lookup does not have
// leaves the password empty.
void TakePasswordsFromEnvironment(CommandLineReading& reading,
                                  const std::function<std::optional<std::string>(const char*)>& lookup);

// The "/MP:" value: the number at the start of the text (optional sign,
// digits, optional fraction), rounded half to even; 0 when there is none.
int64_t PortNumberValue(const std::string& text);

// The module-level call settings, written once by the start-up procedure.
const CallSettings& Settings();
void StoreSettings(const CallSettings& settings);

}  // namespace modZELComms
