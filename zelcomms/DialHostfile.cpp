// The hostfile call. Not built yet: until it is, the call hangs up after the
// modem checks and reports that it did not complete.
#include "Transactions.h"

#include "SharedState.h"
#include "TolerantSteps.h"

namespace frmZELComms {

int32_t DialHostfile(Form& /*form*/, Boxes::TextBox* /*statusBox*/)
{
    TolerantSteps steps;
    steps.Run([] {
        if (modZELComms::ActiveComm)
            modZELComms::ActiveComm->SetPortOpen(false);
    });
    return -1;
}

}  // namespace frmZELComms
