// The simulator's settings: where to link its device, the line rate, the
// transcript, when to stop, and the phone book that says what each number
// does when dialled.
//
// The same settings come from the command line (--key value or --key=value)
// and from a config file (one "key value" a line; blank lines and lines that
// start with # are skipped); they apply in the order given, and a later one
// wins, so `--config f --rate 0` overrides the file's rate.
//
//   link PATH        make PATH a symbolic link to the device (parent folders
//                    are made; an existing link is replaced and put back on exit)
//   com N            the same for $TARQ_PREFIX/dosdevices/comN ($HOME/.tarq when unset)
//   rate BPS         line rate in bit/s, 10 bits a byte; 0 = as fast as possible
//                    (default 38400, 3,840 bytes a second)
//   transcript FILE  write the transcript of the line there
//   calls N          end after the program has closed the port N times (0 = never)
//   lifetime SECONDS end after that long whatever happens (0 = never)
//   number ENTRY     a phone-book entry: NUMBER OUTCOME [key=value]...
//   unknown ENTRY    what any other number does: OUTCOME [key=value]...
//                    (default: nocarrier delay=2000)
//   config FILE      read settings from FILE
//
// OUTCOME is one of connect, busy, nocarrier, nodialtone, noanswer, silent.
// Keys of an entry: delay=MS before the answer (default 0); answer=TEXT the
// words of the answer line instead of the usual ones (CONNECT <rate>, BUSY,
// NO CARRIER, NO DIALTONE, NO ANSWER); and for connect only: host=NAME the
// host dialogue (default echo), drop-bytes=N carrier lost once N bytes have
// crossed the line online (both directions together), drop-ms=MS carrier lost
// that long after CONNECT, and the host's own options (Hosts.h). A value may
// be double-quoted with the escapes of SimEscape.h: answer="NO DIAL TONE".
// Numbers are compared without blanks, hyphens and brackets; the empty number
// is written "".
#pragma once

#include "Hosts.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelsim {

enum class DialOutcome { Connect, Busy, NoCarrier, NoDialtone, NoAnswer, Silent };

struct PhoneEntry {
    DialOutcome outcome = DialOutcome::NoCarrier;
    int64_t delayMs = 0;
    std::string answer;        // the answer's words; empty: the outcome's usual words
    std::string host = "echo";
    HostOptions hostOptions;
    int64_t dropAfterBytes = 0;  // 0: never
    int64_t dropAfterMs = 0;     // 0: never
};

// Any number not in the phone book: NO CARRIER after two seconds.
inline PhoneEntry DefaultUnknown()
{
    PhoneEntry entry;
    entry.outcome = DialOutcome::NoCarrier;
    entry.delayMs = 2000;
    return entry;
}

struct SimConfig {
    std::string link;
    // Set by "com": the link stands in a machine folder, which is first set up
    // as the programs set it up on first use (drive c: and z:), so that a
    // fresh folder made by the simulator still gives the programs their drives.
    bool linkInPrefix = false;
    int64_t rate = 38400;
    std::string transcript;
    int64_t calls = 0;
    int64_t lifetimeMs = 0;
    std::map<std::string, PhoneEntry> phoneBook;  // by normalised number
    PhoneEntry unknown = DefaultUnknown();
};

// A setting that cannot be used; the text says which and why.
struct ConfigError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// One setting, key without dashes. Throws ConfigError.
void ApplySetting(SimConfig& config, std::string_view key, std::string_view value);
// The settings of a config file. Throws ConfigError.
void ReadConfigFile(SimConfig& config, const std::string& path);
// The settings of a command line (without the program's name). Throws ConfigError.
void ParseCommandLine(SimConfig& config, const std::vector<std::string>& args);

// A number without blanks, hyphens and brackets.
std::string NormalizeNumber(std::string_view number);
// The entry for a dialled number (the dial string after D, DT or DP).
const PhoneEntry& LookUpNumber(const SimConfig& config, std::string_view dialled);

std::string_view OutcomeName(DialOutcome outcome);
// The text of zelsim --help.
std::string UsageText();

}  // namespace zelsim
