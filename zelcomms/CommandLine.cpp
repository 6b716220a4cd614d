// Reading the upper-cased command line into the call settings.
#include "CallSettings.h"

#include "SplitText.h"
#include "ascii.h"

#include <array>
#include <limits>

namespace modZELComms {

namespace {

// Job switches, tested in this order; the last one found decides the mode.
struct JobSwitch {
    const char* text;
    int32_t mode;
    const char* caption;
};
// Each switch is searched anywhere in the whole line, not per field; with "/INVOICE /L" both
// captions are kept and the mode ends up 3.
constexpr std::array<JobSwitch, 4> kJobSwitches{{
    {"/INVOICE", 1, ": Receive Invoice"},
    {"/HOSTFILE", 4, ": Receive Hostfile"},
    {"/PO", 2, ": Send Purchase Order"},
    {"/L", 3, ": Dir Only"},
}};

// Field switches: a field that begins with the prefix sets the member to the rest.
enum class Value { Text, Folder, Port };
struct FieldSwitch {
    const char* prefix;
    Value kind;
    std::string CallSettings::*member;  // unused for the port
};
// Every prefix is four characters long, matching the compare(0, 4) below; the first entry that
// matches wins.
const std::array<FieldSwitch, 11> kFieldSwitches{{
    {"/MP:", Value::Port, nullptr},
    {"/MN:", Value::Text, &CallSettings::PhoneNumber},
    {"/CN:", Value::Text, &CallSettings::LogonId},
    {"/CP:", Value::Text, &CallSettings::LogonPassword},
    {"/SF:", Value::Text, &CallSettings::SendFileArg},
    {"/IP:", Value::Folder, &CallSettings::ImportPath},
    {"/HP:", Value::Folder, &CallSettings::HostfilePath},
    {"/AP:", Value::Folder, &CallSettings::ArchivePath},
    // The hostfile call's number, password and file name.
    {"/HN:", Value::Text, &CallSettings::HostfilePhoneNumber},
    {"/HW:", Value::Text, &CallSettings::HostfilePassword},
    {"/HF:", Value::Text, &CallSettings::HostfileName},
}};

constexpr int kFieldSlots = 21;  // slots 0 to 20; fields fill 1 upward

void StoreField(CallSettings& s, const FieldSwitch& sw, const std::string& value)
{
    switch (sw.kind) {
    case Value::Port:
        // Goes through PortNumberValue, so "/MP:2.5" gives 2 and "/MP:X" gives 0.
        s.CommPortNumber = PortNumberValue(value);
        break;
    case Value::Text:
        s.*sw.member = value;
        break;
    case Value::Folder:
        // Adds a trailing backslash unless one is there: "C:\IN" becomes "C:\IN\", and an empty
        // value becomes "\".
        s.*sw.member = (!value.empty() && value.back() == '\\') ? value : value + "\\";
        break;
    }
}

// Read through Settings and replaced only by StoreSettings; ReadCommandLine fills its own copy and
// leaves this one alone.
CallSettings g_settings;

}  // namespace

// Accepts an optional sign, digits and an optional fraction, stopping at the first other
// character. Leading blanks are not skipped, so " 5" gives 0, and text without any digit gives 0.
int64_t PortNumberValue(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t whole = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        const int d = text[i] - '0';
        // Saturates instead of overflowing: once another digit would pass the int64 maximum, the
        // value stays at that maximum.
        whole = whole > (kMax - d) / 10 ? kMax : whole * 10 + d;
    }
    // Round the fraction half to even: above a half goes up, exactly a half
    // goes to the even neighbour.
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::string fraction;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            fraction += text[i];
        digits = digits || !fraction.empty();
        // "2.5" stays 2, "3.5" becomes 4, "2.51" and "2.6" become 3, and "2.4" stays 2.
        if (!fraction.empty() && fraction[0] >= '5') {
            const bool exactlyHalf =
                fraction[0] == '5' && fraction.find_first_not_of('0', 1) == std::string::npos;
            // The kMax guard keeps a saturated value from wrapping.
            if ((!exactlyHalf || whole % 2 == 1) && whole < kMax)
                ++whole;
        }
    }
    if (!digits)
        return 0;
    // The sign is applied after rounding, so "-2.5" gives -2 and "-.7" gives -1.
    return negative ? -whole : whole;
}

CommandLineReading ReadCommandLine(const std::string& argumentText)
{
    CommandLineReading r;
    // Upper-casing lets switches match in any case, but it also upper-cases every value taken,
    // paths and passwords included.
    const std::string c = platform::UpperAscii(argumentText);

    // Found anywhere in the line, so it also matches inside a field's value.
    r.detailSwitch = c.find("/D") != std::string::npos;

    for (const JobSwitch& sw : kJobSwitches) {
        if (c.find(sw.text) == std::string::npos)
            continue;
        r.settings.JobMode = sw.mode;
        r.captions.emplace_back(sw.caption);
        if (sw.mode == 3)
            r.settings.DirOnly = true;
    }

    std::vector<std::string> fields(kFieldSlots);
    int16_t count = 0;
    TCommon::SplitText(c, fields, count, " ");
    // Fields past the 20 that fit are dropped by the splitter (count is then 21).
    const int last = count < kFieldSlots ? count : kFieldSlots - 1;
    for (int i = 0; i <= last; ++i) {
        const std::string& field = fields[static_cast<size_t>(i)];
        // A field of exactly four characters passes, so "/CP:" stores an empty value.
        if (field.size() < 4)
            continue;
        for (const FieldSwitch& sw : kFieldSwitches) {
            if (field.compare(0, 4, sw.prefix) == 0) {
                StoreField(r.settings, sw, field.substr(4));
                // The port entry's null member never equals a password member. A password field
                // counts as given even when its value is empty, which keeps the environment lookup
                // from replacing it.
                r.logonPasswordGiven = r.logonPasswordGiven || sw.member == &CallSettings::LogonPassword;
                r.hostfilePasswordGiven = r.hostfilePasswordGiven || sw.member == &CallSettings::HostfilePassword;
                break;
            }
        }
    }

    r.settings.Unattended = c.find("/U") != std::string::npos;
    return r;
}

void TakePasswordsFromEnvironment(CommandLineReading& reading,
                                  const std::function<std::optional<std::string>(const char*)>& lookup)
{
    // The environment is used only for a password the command line did not name. Its value is
    // upper-cased like the command line's. A variable the lookup does not find leaves the password
    // as it was.
    const auto take = [&](bool given, const char* variable, std::string& password) {
        if (given)
            return;
        if (const std::optional<std::string> value = lookup(variable))
            password = platform::UpperAscii(*value);
    };
    take(reading.logonPasswordGiven, "ZEL_LOGON_PASSWORD", reading.settings.LogonPassword);
    take(reading.hostfilePasswordGiven, "ZEL_HOSTFILE_PASSWORD", reading.settings.HostfilePassword);
}

const CallSettings& Settings() { return g_settings; }

void StoreSettings(const CallSettings& settings) { g_settings = settings; }

}  // namespace modZELComms
