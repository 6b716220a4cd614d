// The steps of a call, each abandoned when it raises (TolerantSteps).
#include "CallSteps.h"

#include "CallReport.h"
#include "Comms.h"
#include "SharedState.h"
#include "error.h"

#include <array>

namespace frmZELComms {

namespace {

struct DialOutcome {
    int32_t result;
    const char* text;
};
// A dial result missing from this table, kDialOther included, gets "Undefined Modem Error" from
// DialOutcomeText.
constexpr std::array<DialOutcome, 5> kDialOutcomes{{
    {Comms::kDialTimeout, "Dialing Timed Out."},
    {Comms::kDialBusy, "Phone Line Busy."},
    {Comms::kDialNoTone, "No Dial Tone."},
    {Comms::kDialNoCarrier, "No Carrier."},
    {Comms::kDialAbort, "Dialing Interrupted."},
}};

}  // namespace

platform::CommControl& Port()
{
    // Throwing here makes any step going through the port raise, and steps_.Run abandons that step
    // like any other port error.
    if (!modZELComms::ActiveComm)
        throw platform::Error(platform::comPortInvalid, "No serial control");
    return *modZELComms::ActiveComm;
}

std::string DialOutcomeText(int32_t result)
{
    for (const DialOutcome& o : kDialOutcomes)
        if (o.result == result)
            return o.text;
    return "Undefined Modem Error";
}

void CallSteps::ShowStep(const std::string& text)
{
    // Each box change runs as its own step, so a raise abandons only that change and the call goes
    // on.
    steps_.Run([&] {
        form_.txtCommand().SetText(text);
        form_.txtCommand().Refresh();
    });
}

void CallSteps::SetCommand(const std::string& text)
{
    steps_.Run([&] { form_.txtCommand().SetText(text); });
}

void CallSteps::SetStatus(const std::string& text)
{
    steps_.Run([&] {
        if (status_)
            status_->SetText(text);
    });
}

std::string CallSteps::StatusText() const { return status_ ? status_->Text() : std::string(); }

void CallSteps::Send(const std::string& line, Boxes::TextBox* trace)
{
    steps_.Run([&] { Comms::CommSend(Port(), line, false, trace, 1); });
}

bool CallSteps::WaitFor(std::string& awaited, int16_t count)
{
    int32_t waited = Comms::kWaitTimeout;
    // The timeout default stays when the wait raises, so a port error counts as the prompt not
    // coming.
    steps_.Run([&] { waited = Comms::CommWaitFor(Port(), awaited, count, status_, &form_.txtDetail()); });
    return waited == Comms::kWaitFound;
}

void CallSteps::ClosePort()
{
    steps_.Run([] { Port().SetPortOpen(false); });
}

bool CallSteps::Fail(const std::string& message, const std::string& statusText)
{
    // Each part of the ending is a separate step, so a report or hang-up that raises still lets
    // the later steps clear the boxes.
    steps_.Run([&] { ReportCallFailure(form_, message); });
    ClosePort();
    SetStatus(statusText);
    SetCommand("");
    return false;
}

bool CallSteps::Dial(const std::string& number)
{
    ShowStep("Dialing Phone Number :" + number + "...");
    // A dial that raised did not connect.
    int32_t dialled = Comms::kDialOther;
    steps_.Run([&] { dialled = Comms::ModemDial(Port(), number, status_, &form_.txtDetail()); });
    if (dialled == Comms::kDialConnect)
        return true;
    // The status is set before reporting, so the report repeats the status box's text; without a
    // status box the outcome text is reported directly.
    SetStatus(DialOutcomeText(dialled));
    ClosePort();
    steps_.Run([&] { ReportCallFailure(form_, status_ ? status_->Text() : DialOutcomeText(dialled)); });
    SetCommand("");
    // The status is cleared only after the report has read it.
    SetStatus("");
    return false;
}

}  // namespace frmZELComms
