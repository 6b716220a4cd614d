// The run's closing summary line.
#include "RunSummary.h"

#include "CallSettings.h"
#include "DialZEL.h"

namespace modZELComms {

namespace {

// Gives the count with the matching word: 1 gives "1 invoice", 4 gives "4 invoices"; 0 would give
// "0 invoices", which is why InvoicesInto takes zero apart.
std::string Counted(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

std::string Reason(const frmZELComms::PressRecord& press)
{
    // A try that failed without stating a reason still gets readable words after the colon, so the
    // summary never ends in an empty reason.
    return press.lastReason.empty() ? "the call did not complete" : press.lastReason;
}

}  // namespace

std::string InvoicesInto(int32_t invoices, const std::string& folder)
{
    return (invoices == 0 ? std::string("no invoices") : Counted(invoices, "invoice", "invoices")) + " into " + folder;
}

std::string RunSummary(const frmZELComms::PressRecord& press, const RunEnding& ending)
{
    // The checks run in this order so that a run without a job prints nothing, and a signal that
    // arrived before Start was pressed is reported as not started.
    if (ending.nothingToDo)
        return "";
    if (ending.noDisplay)
        return "Not started: no display; add /U to run unattended";
    if (!press.pressed)
        return "Not started: the window was closed before Start was pressed";
    if (ending.signalled)
        return "Not completed: ended by a signal during try " + std::to_string(press.tries) + " of " +
               std::to_string(frmZELComms::kTries);
    // A call that completed but left a received file unconverted counts as not completed here,
    // just as ExitStatus gives 1 for it.
    if (press.completed && press.fileLeftBehind)
        return "Not completed: " + Reason(press);
    if (press.completed) {
        // An order is sent once; the other jobs say which try did it.
        if (Settings().JobMode == 2)
            return "Completed: " + press.done;
        return "Completed: " + press.done + " (try " + std::to_string(press.tries) + " of " +
               std::to_string(frmZELComms::kTries) + ")";
    }
    // After four failed tries with no stored reason this reads "Not completed after 4 tries: the
    // call did not complete".
    return "Not completed after " + Counted(press.tries, "try", "tries") + ": " + Reason(press);
}

}  // namespace modZELComms
