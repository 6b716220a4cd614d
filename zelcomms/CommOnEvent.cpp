// Decoding the serial control's events.
#include "Comms.h"

#include "ProcessReceived.h"
#include "SkipOnError.h"

#include <array>

namespace Comms {

namespace {

// Events that append a token to the trace box.
struct EventToken {
    int16_t event;
    const char* token;
};
constexpr std::array<EventToken, 11> kEventTokens{{
    {platform::comEventBreak, "{BR}"},
    {platform::comEventCDTO, "{CD OFF}"},
    {platform::comEventCTSTO, "{CTS OFF}"},
    {platform::comEventDSRTO, "{DSR OFF}"},
    {platform::comEventFrame, "{F}"},
    {platform::comEventOverrun, "{O}"},
    {platform::comEventRxOver, "{RO}"},
    {platform::comEventRxParity, "{P}"},
    {platform::comEventTxFull, "{TF}"},
    {platform::comEventDCB, "{UN}"},
    {platform::comEvRing, "{RING}"},
}};

// Reads what arrived (with receive events off meanwhile) and hands it on;
// reads once more when bytes came in during the first read.
void HandleReceive(platform::CommControl& port)
{
    SkipOnError([&] { port.SetRThreshold(0); });
    SkipOnError([&] { port.SetInputMode(platform::comInputModeBinary); });
    std::string received = ReadInput(port, false);
    modZELComms::ProcessReceived(received);
    int32_t waiting = 0;
    SkipOnError([&] { waiting = port.InBufferCount(); });
    if (waiting > 0) {
        received = ReadInput(port, false);
        modZELComms::ProcessReceived(received);
    }
    SkipOnError([&] { port.SetRThreshold(1); });
}

}  // namespace

void CommOnEvent(platform::CommControl& port, Boxes::TextBox* traceBox)
{
    int16_t event = 0;
    if (!SkipOnError([&] { event = port.CommEvent(); }))
        return;
    if (event == platform::comEvReceive) {
        HandleReceive(port);
        return;
    }
    if (event == platform::comEvCTS) {
        bool holding = false;
        SkipOnError([&] { holding = port.CTSHolding(); });
        if (holding && traceBox)
            traceBox->SetText("CTS Change");
        return;
    }
    for (const EventToken& e : kEventTokens)
        if (e.event == event && traceBox)
            traceBox->Append(e.token);
}

}  // namespace Comms
