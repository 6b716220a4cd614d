// Reading bursts, emptying the port and sending a line.
#include "Comms.h"

#include "SkipOnError.h"
#include "hooks.h"

namespace Comms {

namespace {

// Pauses between reads while a burst lasts, fast or slow; the acknowledgement wait polls the
// buffer every 5 ms.
constexpr int64_t kFastGapMs = 10;
constexpr int64_t kSlowGapMs = 50;
constexpr int64_t kAckPollMs = 5;
constexpr char kAck = 6;

// Waits for one reply byte (InputLen is 1) until the deadline on the
// monotonic clock. Port errors reach the caller.
int32_t AwaitAck(platform::CommControl& port, int16_t timeoutSeconds)
{
    // With a 1-second timeout the deadline is now plus 1000 ms; the monotonic clock keeps a
    // wall-clock change from shortening or stretching the wait.
    const int64_t deadline = platform::MonotonicMs() + int64_t{timeoutSeconds} * 1000;
    while (platform::MonotonicMs() < deadline) {
        if (port.InBufferCount() > 0) {
            const std::string reply = port.Input();
            // Any first byte other than ACK, a NAK for instance, gives kSendNotAck.
            return !reply.empty() && reply[0] == kAck ? kSent : kSendNotAck;
        }
        platform::SleepMs(kAckPollMs);
    }
    return kSendNoReply;
}

}  // namespace

std::string ReadInput(platform::CommControl& port, bool fast)
{
    SkipOnError([&] { port.SetInputLen(0); });
    const int64_t gap = fast ? kFastGapMs : kSlowGapMs;
    std::string received;
    // Reading goes on while bytes keep arriving within the gap, and stops at the first empty check
    // or port error.
    for (;;) {
        int32_t waiting = 0;
        if (!SkipOnError([&] { waiting = port.InBufferCount(); }) || waiting <= 0)
            return received;
        if (!SkipOnError([&] { received += port.Input(); }))
            return received;
        platform::SleepMs(gap);
    }
}

void FlushInput(platform::CommControl& port)
{
    if (port.InBufferCount() <= 0)
        return;
    // The caller's InputLen is restored after the drain; port errors here are not caught and reach
    // the caller.
    const int16_t saved = port.InputLen();
    port.SetInputLen(0);
    (void)port.Input();
    port.SetInputLen(saved);
}

int32_t CommSend(platform::CommControl& port, const std::string& text, bool ackWait, Boxes::TextBox* traceBox,
                 int16_t ackTimeoutSeconds)
{
    int32_t result = kSent;
    try {
        FlushInput(port);
        if (traceBox) {
            traceBox->Append("\r\n[SEND] " + text);
            traceBox->Refresh();
        }
        // InputLen 1 makes Input return just the single reply byte.
        if (ackWait)
            port.SetInputLen(1);
        port.Output(text);
        if (ackWait) {
            // Set before the wait, so a raise inside AwaitAck leaves the send reported as
            // unanswered.
            result = kSendNoReply;
            result = AwaitAck(port, ackTimeoutSeconds);
        }
        // InputLen goes back to 0 so later reads take everything waiting.
        port.SetInputLen(0);
    } catch (const platform::Error&) {
        // The send ends here with the result it had.
    }
    return result;
}

}  // namespace Comms
