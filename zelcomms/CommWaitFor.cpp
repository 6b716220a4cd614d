// Waiting for a piece of text, with the count-down and the abort checks.
#include "Comms.h"

#include "SharedState.h"
#include "SkipOnError.h"
#include "Transcript.h"
#include "hooks.h"

namespace Comms {

namespace {

// Sleeps of one polling cycle, in milliseconds.
constexpr int64_t kBeforeReadMs = 30;
// With the 30 ms before each read, one full cycle sleeps 730 ms. An abort seen at the first test
// skips all three of these sleeps; one seen at the second test skips only the last.
constexpr int64_t kFirstPumpMs = 250;
constexpr int64_t kSecondPumpMs = 250;
constexpr int64_t kLastPumpMs = 200;

// Lets callers trace without testing the box themselves; a null box makes the call do nothing.
void AppendTrace(Boxes::TextBox* traceBox, const std::string& text)
{
    if (traceBox)
        traceBox->Append(text);
}

// The transcript's line for how a wait ended.
std::string WaitOutcome(int32_t result, const std::string& text, const std::string& other, int16_t count)
{
    switch (result) {
    case kWaitFound:
        return "Found [" + text + "]";
    case kWaitOther:
        return "Found [" + other + "] instead of [" + text + "]";
    case kWaitAbort:
        return "Aborted while waiting for [" + text + "]";
    default:
        // count + 1 because the loop runs from count down to 0 inclusive, so a count of 5 reports
        // 6 cycles; a negative count runs no cycle at all.
        return "Timed out after " + std::to_string(count + 1) + " cycles waiting for [" + text + "]";
    }
}

}  // namespace

int32_t CommWaitFor(platform::CommControl& port, std::string& text, int16_t count, Boxes::TextBox* statusBox,
                    Boxes::TextBox* traceBox)
{
    // With an empty `other` the test for it never matches, so this wait never ends with
    // kWaitOther.
    return CommWaitForEither(port, text, "", count, statusBox, traceBox);
}

int32_t CommWaitForEither(platform::CommControl& port, std::string& text, const std::string& other, int16_t count,
                          Boxes::TextBox* statusBox, Boxes::TextBox* traceBox)
{
    AppendTrace(traceBox, "\r\nWaiting for [" + text + "]");
    // Wrapped so that a port error here is skipped and the wait goes on regardless.
    SkipOnError([&] { port.SetRThreshold(0); });
    int32_t result = kWaitTimeout;
    std::string received;
    // n is also the number shown in the status box, so the count-down ends at 0.
    for (int n = count; n >= 0; --n) {
        platform::SleepMs(kBeforeReadMs);
        const std::string burst = ReadInput(port, true);
        if (!burst.empty()) {
            // Bursts are accumulated so that a text split across two reads is still found.
            received += burst;
            if (traceBox) {
                traceBox->Append("\r\n[REC] " + burst);
                traceBox->Refresh();
            }
        }
        // An empty text is found once anything at all has arrived.
        if (!received.empty() && received.find(text) != std::string::npos) {
            result = kWaitFound;
            break;
        }
        // Tested after `text`, so when both have arrived `text` wins.
        if (!other.empty() && received.find(other) != std::string::npos) {
            result = kWaitOther;
            break;
        }
        if (statusBox)
            statusBox->SetText("Waiting for response... " + std::to_string(n));
        // Tested only after the searches, so text that arrived in this cycle wins over an abort.
        if (modZELComms::AbortRequested) {
            result = kWaitAbort;
            break;
        }
        platform::DoEvents();
        platform::SleepMs(kFirstPumpMs);
        platform::DoEvents();
        platform::SleepMs(kSecondPumpMs);
        if (modZELComms::AbortRequested) {
            result = kWaitAbort;
            break;
        }
        platform::DoEvents();
        platform::SleepMs(kLastPumpMs);
    }
    // Written for every outcome, including an abort.
    modZELComms::Transcript::Line(WaitOutcome(result, text, other, count));
    // The caller's awaited text is replaced by what was received, so a failure message that uses
    // it shows what came instead.
    text = received;
    return result;
}

}  // namespace Comms
