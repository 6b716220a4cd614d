// The serial control's events and the text a receive event delivers:
// CommOnEvent and ProcessReceived on any event, any received bytes (some
// arriving while the first are read) and any failing port member. They never
// leave text behind, answer only a framed message (SOH "0100" STX) and only
// with "G" STX NUL and the flag, and turn receive events back on.
#include "Comms.h"
#include "FakeClock.h"
#include "FakeCommPort.h"
#include "FuzzCheck.h"
#include "FuzzMachine.h"
#include "ProcessReceived.h"
#include "SharedState.h"

#include <array>
#include <string>

namespace {

const std::string kReply{'G', '\x02', '\0', '\0'};
const std::string kFramed = std::string(1, '\x01') + "0100" + '\x02';

constexpr std::array<int16_t, 19> kEvents{
    platform::comEvSend,        platform::comEvReceive,     platform::comEvCTS,         platform::comEvDSR,
    platform::comEvCD,          platform::comEvRing,        platform::comEvEOF,         platform::comEventBreak,
    platform::comEventCTSTO,    platform::comEventDSRTO,    platform::comEventFrame,    platform::comEventOverrun,
    platform::comEventCDTO,     platform::comEventRxOver,   platform::comEventRxParity, platform::comEventTxFull,
    platform::comEventDCB,      0,                          -1};

const std::array<const char*, 8> kFailable{"InBufferCount", "Input",          "Output",       "CommEvent",
                                           "CTSHolding",    "SetRThreshold",  "SetInputMode", "SetInputLen"};

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool OnlyReplies(const testsupport::FakeCommPort& port)
{
    for (const std::string& out : port.outputs)
        if (out != kReply)
            return false;
    return true;
}

// ProcessReceived alone on the whole text.
void CheckProcessReceived(const std::string& text, testsupport::FakeCommPort& port)
{
    std::string buffer = text;
    modZELComms::ProcessReceived(buffer);
    FUZZ_CHECK(buffer.empty(), "text was left in the buffer");
    FUZZ_CHECK(port.outputs.size() <= 1, std::to_string(port.outputs.size()) + " answers to one text");
    FUZZ_CHECK(OnlyReplies(port), "an answer that is not the reply");
    FUZZ_CHECK(port.outputs.empty() || Count(text, kFramed) > 0, "an answer without a framed message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzmachine::TheMachine();  // where a failure's report goes, and pop-ups that go nowhere
    testsupport::FakeClock clock;
    platform::ScopedHooks scoped(clock.Hooks());
    fuzzcheck::Input in(data, size);

    const int16_t event = kEvents[in.Byte() % kEvents.size()];
    const uint8_t failing = in.Byte();
    const uint8_t lines = in.Byte();
    const bool withTrace = (lines & 1) != 0;
    const std::string first = in.Text();
    const uint8_t laterMs = in.Byte();
    const std::string later = in.Rest();

    {
        testsupport::FakeCommPort port;
        modZELComms::ActiveComm = &port;
        CheckProcessReceived(first + later, port);
    }

    testsupport::FakeCommPort port;
    modZELComms::ActiveComm = &port;
    port.event = event;
    port.cts = (lines & 2) != 0;
    for (size_t i = 0; i < kFailable.size(); ++i)
        if ((failing >> i & 1) != 0)
            port.failing.insert(kFailable[i]);
    port.ArriveAt(clock.now, first);
    port.ArriveAt(clock.now + laterMs, later);
    Boxes::RecordingBox trace;
    Comms::CommOnEvent(port, withTrace ? &trace : nullptr);
    modZELComms::ActiveComm = nullptr;

    FUZZ_CHECK(OnlyReplies(port), "an answer that is not the reply");
    FUZZ_CHECK(port.outputs.size() <= 2, std::to_string(port.outputs.size()) + " answers to one event");
    FUZZ_CHECK(port.outputs.empty() || Count(first + later, kFramed) > 0, "an answer without a framed message");
    const bool delivered = !port.failing.count("CommEvent");
    if (delivered && event == platform::comEvReceive && !port.failing.count("SetRThreshold"))
        FUZZ_CHECK(port.RThreshold() == 1, "receive events were left off");
    if (event != platform::comEvReceive)
        FUZZ_CHECK(port.inputs.empty(), "an event other than a receive read the port");
    return 0;
}
