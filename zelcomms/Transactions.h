// What a logged-in call runs at the host's command prompt (the receive and
// send jobs), and the hostfile call's own dialogue, which takes over from the
// call script after the modem checks. Each uses the window's boxes directly:
// txtCommand for the step, txtStatus for waits and transfers, txtDetail for
// the trace.
#pragma once

#include "Boxes.h"
#include "Form.h"

#include <cstdint>
#include <string>

namespace frmZELComms {

// Lists batch `batchName` on the host and, unless DirOnly, fetches it by
// XMODEM into `localFile` (converted, archived and split). 1 when the
// host's "cmd>" did not come (the port is then closed); 0 otherwise.
int32_t ReceiveFiles(Form& form, std::string& batchName, std::string& localFile);

// Uploads `localFile` as batch `batchName` by XMODEM. 1 when the host's
// "cmd>" did not come (the port is then closed); else XmodemSend's result.
int32_t SendOrder(Form& form, std::string& batchName, std::string& localFile);

// The hostfile call from its dial onwards, on a port that is open and a
// modem that has answered both checks. Returns the call's result (0 once the
// host file has arrived) and leaves the port closed.
int32_t DialHostfile(Form& form, Boxes::TextBox* statusBox);

}  // namespace frmZELComms
