// How the call script and the transactions report a failed call: a record
// in the event log with its pop-up while someone is there to answer it; in
// an unattended run no record (nobody would answer the pop-up) but the same
// text on standard error, so the scheduler's log says why the call failed.
// Every try that fails says why at least once: where the design shows the
// reason only in the window (a failed transfer's status), an unattended run
// writes that too.
#pragma once

#include "Form.h"

#include <string>

namespace frmZELComms {

// LogEvent(message, level, "") when the run is attended; otherwise the line
// "<program>: <message>" on standard error. Most failures of a call are
// errors (16); a failed download is a warning (48), a failed conversion plain (0).
// Notes on the form that this try's failure has been told.
void ReportCallFailure(Form& form, const std::string& message, int level = 16);

// A reason the window shows but the event log does not get: in an
// unattended run the line "<program>: <reason>" on standard error, in an
// attended one nothing more. Notes it on the form like ReportCallFailure.
void ReportTryFailure(Form& form, const std::string& reason);

// Something the run did that a person should hear of although nothing
// failed (a batch an earlier run left, taken up): shown in the command box
// and, in an unattended run, also on standard error as "<program>: <note>".
void ReportNote(Form& form, const std::string& note);

// Writes one line on standard error, and into the run's transcript.
void SayOnStandardError(const std::string& line);

// The report of a download that XmodemReceive stopped because one more block
// would have left its disk below the floor (diskspace.h).
std::string DownloadStoppedMessage(const std::string& file);

}  // namespace frmZELComms
