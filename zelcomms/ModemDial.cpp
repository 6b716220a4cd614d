// Dialing through a Hayes modem and classifying its answer.
#include "Comms.h"

#include "hooks.h"

#include <array>
#include <string_view>

namespace Comms {

namespace {

constexpr int16_t kDialWaitCount = 90;  // at least 66 s
constexpr int64_t kAfterDialCommandMs = 50;

// The modem's answer words, tested in this order; the first row whose words
// all occur (letter case counts) decides the result.
struct DialAnswer {
    std::string_view word;
    std::string_view alsoWord;  // empty: none
    int32_t result;
};
constexpr std::array<DialAnswer, 4> kDialAnswers{{
    {"CONNECT", "", kDialConnect},
    {"BUSY", "", kDialBusy},
    {"CARRIER", "", kDialNoCarrier},
    {"TONE", "DIAL", kDialNoTone},
}};

bool Holds(const std::string& text, std::string_view word)
{
    return word.empty() || text.find(word) != std::string::npos;
}

int32_t ClassifyAnswer(const std::string& answer)
{
    for (const DialAnswer& a : kDialAnswers)
        if (Holds(answer, a.word) && Holds(answer, a.alsoWord))
            return a.result;
    return kDialOther;
}

}  // namespace

int32_t ModemDial(platform::CommControl& port, const std::string& number, Boxes::TextBox* statusBox,
                  Boxes::TextBox* traceBox)
{
    CommSend(port, "ATDT" + number + "\r", false, traceBox, 1);
    platform::SleepMs(kAfterDialCommandMs);
    // The wait ends with the first burst that holds a carriage return: the
    // modem's answer line, such as "CONNECT 38400" or "NO CARRIER".
    std::string answer = "\r";
    const int32_t wait = CommWaitFor(port, answer, kDialWaitCount, statusBox, traceBox);
    if (wait == kWaitTimeout)
        return kDialTimeout;
    if (wait == kWaitAbort)
        return kDialAbort;
    return ClassifyAnswer(answer);
}

}  // namespace Comms
