// The Start button: its click, with the re-entered Abort branch, and the tries of one press.
#include "DialZEL.h"

#include "CallReport.h"
#include "SharedState.h"
#include "Transcript.h"

#include <string>

namespace frmZELComms {

namespace {

}  // namespace

void cmdDial_Click(Form& form)
{
    // Pressed again while a call runs: the call notices at its next wait.
    if (form.DialCaption() == "Abort") {
        modZELComms::AbortRequested = true;
        return;
    }
    form.SetDialCaption("Abort");
    modZELComms::AbortRequested = false;
    form.press = PressRecord{};
    form.press.pressed = true;
    ProcessZEL(form, &form.txtStatus());
    form.SetDialCaption("Dial");
}

// The next try starts as soon as the last has returned, and nothing is reset
// between tries: an abort makes the remaining tries fail at their first wait.
// A call that must not be tried again ends the press uncompleted.
// A window closed during the call (or a program told to end) starts no
// further try. A failed try that has not said why (none should be left) is
// told by what the status box shows.
void ProcessZEL(Form& form, Boxes::TextBox* statusBox)
{
    const std::string saved = form.Caption();
    for (int n = 1; n <= kTries && !form.Ending(); ++n) {
        form.SetCaption(saved + "Try: " + std::to_string(n));
        form.press.tryFailureTold = false;
        form.press.tries = n;
        modZELComms::Transcript::Line("Try " + std::to_string(n) + " of " + std::to_string(kTries));
        const int32_t result = DialZEL(form, statusBox);
        modZELComms::Transcript::Line("Try " + std::to_string(n) + (result == 0 ? " completed" : " did not complete") +
                                      ", result " + std::to_string(result));
        if (result == 0) {
            form.press.completed = true;
            break;
        }
        if (!form.press.tryFailureTold) {
            const std::string shown = statusBox ? statusBox->Text() : "";
            ReportTryFailure(form, "The call did not complete" + (shown.empty() ? "" : ": " + shown));
        }
        if (result == kNoFurtherTry)
            break;
    }
    form.SetCaption(saved);
}

}  // namespace frmZELComms
