// Commands and prompts at the order host's command level.
#include "HostPrompt.h"

#include "CallReport.h"
#include "CallSteps.h"
#include "Comms.h"

namespace frmZELComms {

void ShowCommand(Form& form, const std::string& text)
{
    // Refresh repaints at once, so the step shows while the call then blocks in a wait.
    form.txtCommand().SetText(text);
    form.txtCommand().Refresh();
}

void SendCommand(Form& form, const std::string& line)
{
    Comms::CommSend(Port(), line, false, &form.txtDetail(), 1);
}

bool AwaitPrompt(Form& form, std::string& received, int16_t count)
{
    // The text awaited is handed in through received itself, which the wait leaves holding what
    // arrived.
    received = "cmd>";
    return Comms::CommWaitFor(Port(), received, count, &form.txtStatus(), &form.txtDetail()) == Comms::kWaitFound;
}

int32_t PromptNotReceived(Form& form, const std::string& received)
{
    ReportCallFailure(form, "Command Prompt not Received: " + received);
    // The port is closed here, so a caller can return this result at once without hanging up
    // itself.
    Port().SetPortOpen(false);
    form.txtStatus().SetText("");
    form.txtCommand().SetText("");
    return kPromptNotReceived;
}

}  // namespace frmZELComms
