// The Start button: its click, with the re-entered Abort branch, and the tries of one press.
#include "DialZEL.h"

#include "SharedState.h"

#include <string>

namespace frmZELComms {

namespace {

constexpr int kTries = 4;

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
// A missing purchase-order file ends the press uncompleted.
// A window closed during the call (or a program told to end) starts no
// further try.
void ProcessZEL(Form& form, Boxes::TextBox* statusBox)
{
    const std::string saved = form.Caption();
    for (int n = 1; n <= kTries && !form.Ending(); ++n) {
        form.SetCaption(saved + "Try: " + std::to_string(n));
        const int32_t result = DialZEL(form, statusBox);
        if (result == 0) {
            form.press.completed = true;
            break;
        }
        // The purchase-order file is missing: every try would find it so.
        if (result == kPurchaseOrderMissing)
            break;
    }
    form.SetCaption(saved);
}

}  // namespace frmZELComms
