// How the call script and the transactions report a failed call: a record
// in the event log with its pop-up while someone is there to answer it; in
// an unattended run no record (the design logs nothing there) but the same
// text on standard error, so the scheduler's log says why the call failed.
#pragma once

#include <string>

namespace frmZELComms {

// LogEvent(message, 16, "") when the run is attended; otherwise the line
// "<program>: <message>" on standard error.
void ReportCallFailure(const std::string& message);

}  // namespace frmZELComms
