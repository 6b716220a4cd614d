// How the call script and the transactions report a failed call: a record
// in the event log with its pop-up while someone is there to answer it; in
// an unattended run no record (nobody would answer the pop-up) but the same
// text on standard error, so the scheduler's log says why the call failed.
#pragma once

#include <string>

namespace frmZELComms {

// LogEvent(message, level, "") when the run is attended; otherwise the line
// "<program>: <message>" on standard error. Most failures of a call are
// errors (16); a failed download is a warning (48), a failed conversion plain (0).
void ReportCallFailure(const std::string& message, int level = 16);

}  // namespace frmZELComms
