// The last line a run with a job prints on standard output: what it did,
// or why it did not, in words a scheduler's log can be searched for.
#pragma once

#include "Form.h"

#include <string>

namespace modZELComms {

// How the run ended, besides its presses.
struct RunEnding {
    bool nothingToDo = false;  // no job: no summary
    bool noDisplay = false;    // a job without "/U" and without a display
    bool signalled = false;    // SIGINT or SIGTERM ended it
};

// "Completed: 4 invoices into C:\IMPORT\ (try 1 of 4)",
// "Completed: sent C:\IMPORT\ordrpc01.txt", "Not completed after 4 tries:
// <the last reason>", ...; empty for a run without a job.
std::string RunSummary(const frmZELComms::PressRecord& press, const RunEnding& ending);

// The summary's words for an invoice batch put in place: "4 invoices into C:\IMPORT\".
std::string InvoicesInto(int32_t invoices, const std::string& folder);

}  // namespace modZELComms
