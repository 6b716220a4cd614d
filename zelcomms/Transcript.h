// The run's transcript: what an administrator reads the morning after a
// failed night. Every run with a job writes one, to
// $TARQ_PREFIX/log/ZELComms-YYYYMMDD-HHMMSS-<pid>.log: the command line, each
// try's start and result, every line sent and every burst received as the
// detail box traces them, the steps of the command box, each wait's outcome,
// the XMODEM transfers' outcomes, what went to standard error, and the exit
// status; each line stamped to the millisecond. Passwords never appear in it.
// The folder keeps the newest 60 transcripts.
//
// Writing a transcript never fails a run: one that cannot be opened or
// written is reported once on standard error and the run goes on without it.
// Until Begin, and after End, every call does nothing.
#pragma once

#include <string>
#include <vector>

namespace modZELComms::Transcript {

// Starts the transcript in `folder` (made when missing) after removing the
// oldest transcripts there beyond 59. Every non-empty text of `secrets` is
// written as "********" wherever it would appear, in any letter case.
void Begin(const std::string& folder, const std::string& commandLine, const std::vector<std::string>& secrets);

// The transcript's folder for this machine: $TARQ_PREFIX/log.
std::string Folder();

// One time-stamped line; control bytes are shown as <NN> (two hex digits).
void Line(const std::string& text);

// The detail box changed from `shown` to `next`: what was appended to it
// becomes a line. Received bytes that could begin a password are held back
// until the next burst shows whether they do.
void Trace(const std::string& shown, const std::string& next);

// The last line; the transcript is closed.
void End(int exitStatus);

// Text with every secret replaced by "********", matched without regard to
// ASCII letter case; and the same text as a transcript line shows it.
std::string Masked(const std::string& text, const std::vector<std::string>& secrets);
std::string Shown(const std::string& text);

}  // namespace modZELComms::Transcript
