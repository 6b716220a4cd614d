// The host call script and the Start button's tries, methods of the window
// frmZELComms that need nothing of Qt: they talk to the window through Form.
#pragma once

#include "Boxes.h"
#include "Form.h"

#include <cstdint>

namespace frmZELComms {

// The result of a call that did not complete.
constexpr int32_t kCallNotCompleted = -1;
// The result of a call that did not complete and must not be tried again:
// a further try could not do better (the purchase-order file or a folder is
// missing, the disk is full) or could do harm (an order the host may hold
// already). It has reported why.
constexpr int32_t kNoFurtherTry = -2;

// One whole call to the ZEL host: opens the port, checks the modem, dials,
// logs in, sets XMODEM mode, runs the job of JobMode, logs off and hangs up
// by closing the port. 0 when the job's transaction completed; anything else
// means the call did not complete. The port is closed on every way out once
// it has opened. "/TESTPO" on the command line makes it a test transfer of
// "c:\timedrun.ZIP" instead, without dialling. A job whose file or folder is
// missing (the purchase order; the import or hostfile folder, which must
// also be writable) reports it and returns kNoFurtherTry before the port opens.
int32_t DialZEL(Form& form, Boxes::TextBox* statusBox);

// The tries of one Start press, at most.
constexpr int kTries = 4;

// The Start button: up to four tries of DialZEL, the caption showing the try;
// a call that completed, or one that must not be tried again
// (kNoFurtherTry), ends the press. Every try that fails has said why.
void ProcessZEL(Form& form, Boxes::TextBox* statusBox);

// The Start button's click: starts a press, or, pressed again while a call
// runs (it then reads "Abort"), asks the call to abort. Returns when the
// whole press is over.
void cmdDial_Click(Form& form);

}  // namespace frmZELComms
