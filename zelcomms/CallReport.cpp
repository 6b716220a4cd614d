// Reporting a failed call: logged when attended, on standard error when not.
#include "CallReport.h"

#include "CallSettings.h"
#include "EventLog.h"
#include "Transcript.h"
#include "diskspace.h"
#include "hooks.h"

#include <cstdio>

namespace frmZELComms {

namespace {

// The reason as one line, without the program's name in front.
std::string OneLineReason(const std::string& message)
{
    // StderrLineFor gives "<program>: <message>"; everything up to and including the first ": " is
    // cut, so "zelcomms: No Carrier." becomes "No Carrier.", and a line without ": " is kept
    // whole.
    const std::string line = platform::StderrLineFor(message, "");
    const size_t colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

// Marks this try's failure as told and keeps its reason on the form's press state.
void NoteFailure(Form& form, const std::string& message)
{
    form.press.tryFailureTold = true;
    form.press.lastReason = OneLineReason(message);
}

void WriteStderrLine(const std::string& message) { SayOnStandardError(platform::StderrLineFor(message, "")); }

}  // namespace

void SayOnStandardError(const std::string& line)
{
    // The line is written in one piece with its newline and flushed at once, so it reaches the
    // scheduler's log before anything written later.
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    modZELComms::Transcript::Line("Standard error: " + line);
}

void ReportCallFailure(Form& form, const std::string& message, int level)
{
    NoteFailure(form, message);
    // Attended runs go only to the event log, unattended runs only to standard error; the failure
    // is noted on the form either way.
    if (!modZELComms::Settings().Unattended) {
        TCommon::LogEvent(message, level, "");
        return;
    }
    WriteStderrLine(message);
}

void ReportTryFailure(Form& form, const std::string& reason)
{
    NoteFailure(form, reason);
    if (modZELComms::Settings().Unattended)
        WriteStderrLine(reason);
}

void ReportNote(Form& form, const std::string& note)
{
    // Repainted at once, so the note shows even while the call holds the window's event pass.
    form.txtCommand().SetText(note);
    form.txtCommand().Refresh();
    if (modZELComms::Settings().Unattended)
        WriteStderrLine(note);
}

std::string DownloadStoppedMessage(const std::string& file)
{
    const std::optional<platform::DiskSpace> space = platform::DiskSpaceOf(file);
    // When the disk's space cannot be read, the text falls back to "the minimum".
    return "Error receiving " + file + ": stopped and deleted, since it would have left less than " +
           (space ? platform::SpaceFloorText(*space) : std::string("the minimum")) + " free on its disk";
}

}  // namespace frmZELComms
