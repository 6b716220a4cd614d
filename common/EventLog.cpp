// The event log: one record per call in the program's log file at the root
// of the suite's files drive, then the pop-up.
#include "EventLog.h"

#include "SuiteSettings.h"
#include "error.h"
#include "files.h"
#include "hooks.h"
#include "program.h"

#include <ctime>

namespace TCommon {

namespace {

constexpr const char* kHeader = "Date\tTime\tLevel\tTitle\tMessage\r\n";
constexpr const char* kComponentLibrary = "Pelnote.dll";
// Pop-up failures that a registration of the component library may cure.
constexpr int kComponentNotCreated = 429;
constexpr int kModuleNotFound = static_cast<int>(0x8007007EU);

// Control characters (below 32) become "." one for one, so every record
// stays on one line with exactly five fields.
std::string Cleaned(const std::string& message)
{
    std::string out = message;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32)
            c = '.';
    return out;
}

// "DD/MM/YYYY" TAB "HH:MM:SS", local time, from one reading of the clock so
// that the two fields never straddle midnight.
std::string DateAndTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%d/%m/%Y\t%H:%M:%S", &local);
    return std::string(text, n);
}

void AppendRecord(const std::string& logPath, int32_t level, const std::string& title, const std::string& message)
{
    platform::AppendFile log(logPath);
    std::string text = log.Created() ? kHeader : "";
    text += DateAndTime() + "\t" + std::to_string(level) + "\t" + title + "\t" + Cleaned(message) + "\r\n";
    log.Write(text);
    log.Close();
}

// Shows the pop-up. A failure that a registration may cure is tried again
// once after the registration; any other, or the same again, gets one plain
// retry, whose failure goes to the caller.
void ShowMessage(const std::string& message, int32_t level, const std::string& title)
{
    bool registrationTried = false;
    for (;;) {
        try {
            platform::MessageBox(level, message, title);
            return;
        } catch (const platform::Error& e) {
            const bool curable = e.Number() == kComponentNotCreated || e.Number() == kModuleNotFound;
            if (!curable || registrationTried) {
                platform::MessageBox(level, message, title);
                return;
            }
            RegisterComponent(e.Number(), kComponentLibrary);
            registrationTried = true;
        }
    }
}

}  // namespace

void LogEvent(const std::string& message, int32_t level, const std::string& title)
{
    const std::string caption = title.empty() ? platform::ProgramName() : title;
    // With the settings not yet loaded the drive is empty and the file lands
    // at the root of the current drive.
    AppendRecord(Tarq.sFilesDrv + "\\" + platform::ProgramName() + "_msg.log", level, caption, message);
    ShowMessage(message, level, caption);
}

// Linux has no registration tool, and its pop-up (a Qt message box or a line
// on standard error) never fails in the ways a registration cures, so there
// is nothing to repair.
void RegisterComponent(int32_t /*errorNumber*/, const std::string& /*fileName*/) {}

}  // namespace TCommon
