// Reporting a failed call: logged when attended, on standard error when not.
#include "CallReport.h"

#include "CallSettings.h"
#include "EventLog.h"
#include "diskspace.h"
#include "hooks.h"

#include <cstdio>

namespace frmZELComms {

namespace {

void WriteStderrLine(const std::string& message)
{
    const std::string line = platform::StderrLineFor(message, "") + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void ReportCallFailure(Form& form, const std::string& message, int level)
{
    form.press.tryFailureTold = true;
    if (!modZELComms::Settings().Unattended) {
        TCommon::LogEvent(message, level, "");
        return;
    }
    WriteStderrLine(message);
}

void ReportTryFailure(Form& form, const std::string& reason)
{
    form.press.tryFailureTold = true;
    if (modZELComms::Settings().Unattended)
        WriteStderrLine(reason);
}

void ReportNote(Form& form, const std::string& note)
{
    form.txtCommand().SetText(note);
    form.txtCommand().Refresh();
    if (modZELComms::Settings().Unattended)
        WriteStderrLine(note);
}

std::string DownloadStoppedMessage(const std::string& file)
{
    const std::optional<platform::DiskSpace> space = platform::DiskSpaceOf(file);
    return "Error receiving " + file + ": stopped and deleted, since it would have left less than " +
           (space ? platform::SpaceFloorText(*space) : std::string("the minimum")) + " free on its disk";
}

}  // namespace frmZELComms
