// Reading bursts, emptying the port, sending a line and waiting for text,
// against a scripted port on a fake clock.
#include "Comms.h"
#include "LineFixture.h"

#include <gtest/gtest.h>

using Comms::CommSend;
using Comms::CommWaitFor;
using Comms::FlushInput;
using Comms::ReadInput;

namespace {

class ReadInputTest : public testsupport::LineFixture {};
class SendTest : public testsupport::LineFixture {};
class WaitTest : public testsupport::LineFixture {};

// Builds the clock steps one wait cycle makes when no data is read: a 30 ms sleep, then three
// pumps separated by sleeps of 250, 250 and 200 ms. That is 730 ms per cycle, the figure behind 2
// * 730 below.
std::vector<std::string> CycleSteps(int cycles)
{
    std::vector<std::string> steps;
    for (int i = 0; i < cycles; ++i)
        for (const char* s : {"sleep 30", "pump", "sleep 250", "pump", "sleep 250", "pump", "sleep 200"})
            steps.push_back(s);
    return steps;
}

}  // namespace

TEST_F(ReadInputTest, APauseLongerThanTheGapSplitsTheBurst)
{
    struct Case {
        bool fast;
        int64_t pauseMs;
        std::string first;
    };
    // A fast read waits out a 5 ms pause but splits at 15 ms. A slow read waits out 40 ms but
    // splits at 60 ms.
    const Case cases[] = {
        {true, 5, "ABCD"}, {true, 15, "AB"}, {false, 40, "ABCD"}, {false, 60, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fast " + std::to_string(c.fast) + ", pause " + std::to_string(c.pauseMs));
        port.ArriveIn(0, "AB");
        port.ArriveIn(c.pauseMs, "CD");
        const std::string first = ReadInput(port, c.fast);
        EXPECT_EQ(first, c.first);
        // Moving the clock on 100 ms lets the second half arrive. The two reads joined always give
        // "ABCD", so a split neither loses nor repeats bytes.
        clock.now += 100;
        EXPECT_EQ(first + ReadInput(port, c.fast), "ABCD");
    }
}

TEST_F(ReadInputTest, NothingWaitingReturnsEmptyWithoutSleeping)
{
    EXPECT_EQ(ReadInput(port, true), "");
    EXPECT_TRUE(clock.steps.empty());
}

TEST_F(ReadInputTest, ReadsEverythingWaitingWhateverInputLenWas)
{
    // With InputLen at 1, all six bytes still come back from a single Input call.
    port.SetInputLen(1);
    port.ArriveIn(0, "ABCDEF");
    EXPECT_EQ(ReadInput(port, true), "ABCDEF");
    EXPECT_EQ(port.inputs.size(), 1u);
}

TEST_F(ReadInputTest, EndsWithWhatItHasWhenThePortStopsAnswering)
{
    port.ArriveIn(0, "AB");
    port.ArriveIn(5, "CD");
    // The port closes while the read sleeps in the gap, so the read ends with the two bytes it
    // already had.
    clock.onSleep = [&](int64_t) { port.open = false; };  // the port closes during the gap
    EXPECT_EQ(ReadInput(port, true), "AB");

    testsupport::FakeCommPort broken;
    broken.ArriveIn(0, "XY");
    // When Input itself fails, the read gives an empty string rather than passing the error on.
    broken.failing = {"Input"};  // counts bytes it cannot deliver
    EXPECT_EQ(ReadInput(broken, true), "");
}

TEST_F(SendTest, FlushInputDiscardsWaitingBytesAndKeepsInputLen)
{
    port.SetInputLen(1);
    port.ArriveIn(0, "stale");
    FlushInput(port);
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_EQ(port.InputLen(), 1);

    port.ArriveIn(0, "x");
    port.failing = {"Input"};
    // Unlike ReadInput, FlushInput lets a failing Input throw to its caller.
    EXPECT_THROW(FlushInput(port), platform::Error) << "FlushInput's failures reach its caller";
}

TEST_F(SendTest, SendsTheTextUnchangedAfterEmptyingThePortAndTracesIt)
{
    // The explicit length keeps the embedded NUL and the 0xFF byte, so the test shows the bytes go
    // out and into the trace unchanged.
    const std::string text("ATZ\r\0\xff", 6);
    trace.SetText("before");
    port.ArriveIn(0, "stale");
    EXPECT_EQ(CommSend(port, text, false, &trace, 1), 0);
    EXPECT_EQ(port.outputs, std::vector<std::string>{text});
    EXPECT_EQ(port.InBufferCount(), 0) << "what waited before the send is thrown away";
    // The trace gets a CRLF, "[SEND] " and the text, followed by one refresh.
    EXPECT_EQ(trace.Text(), "before\r\n[SEND] " + text);
    EXPECT_EQ(trace.Refreshes(), 1);
    EXPECT_EQ(port.InputLen(), 0);
    EXPECT_TRUE(clock.steps.empty()) << "no acknowledgement wait, no sleeping";
}

TEST_F(SendTest, AcknowledgementWaitTakesOneReplyByte)
{
    struct Case {
        std::string reply;  // empty: none
        int32_t result;
        int64_t elapsedMs;
        int32_t leftInPort;
    };
    // The reply comes 300 ms after the send. An ACK gives 0 and leaves the four bytes after it in
    // the port, a NAK gives 1001, and no reply gives 1000. With a last argument of 2, the no-reply
    // case ends after 2000 ms on the fake clock.
    const Case cases[] = {
        {"\x06" "rest", 0, 300, 4},
        {"\x15", 1001, 300, 0},
        {"", 1000, 2000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("reply " + std::to_string(c.reply.size()) + " bytes");
        // Each case uses its own port, so a reply queued by one case cannot reach the next.
        testsupport::FakeCommPort p;
        p.onOutput = [&](const std::string&) {
            if (!c.reply.empty())
                p.ArriveIn(300, c.reply);
        };
        const int64_t start = clock.now;
        EXPECT_EQ(CommSend(p, "X", true, nullptr, 2), c.result);
        EXPECT_EQ(Elapsed(start), c.elapsedMs);
        EXPECT_EQ(p.InBufferCount(), c.leftInPort) << "only one byte is taken";
        EXPECT_EQ(p.InputLen(), 0);
    }
}

TEST_F(SendTest, APortErrorEndsTheSendWithTheResultSoFar)
{
    port.failing = {"Output"};
    EXPECT_EQ(CommSend(port, "X", false, &trace, 1), 0);

    testsupport::FakeCommPort p;
    p.onOutput = [&](const std::string&) {
        p.ArriveIn(10, "\x06");
        p.failing = {"Input"};
    };
    // Input fails right after the ACK is queued, so the wait ends with 1000, the same result as no
    // reply.
    EXPECT_EQ(CommSend(p, "X", true, nullptr, 1), 1000) << "failed during the acknowledgement wait";
}

TEST_F(WaitTest, EachCycleSleeps30ThenPumpsBetweenSleepsOf250And250And200)
{
    std::string text = "OK";
    const int64_t start = clock.now;
    // A count of 1 makes two cycles. When the text never arrives, the result is 2000, the text
    // comes back empty, and the trace holds only the "Waiting for" line.
    EXPECT_EQ(CommWaitFor(port, text, 1, &status, &trace), 2000);
    EXPECT_EQ(clock.steps, CycleSteps(2));
    EXPECT_EQ(Elapsed(start), 2 * 730);
    EXPECT_EQ(text, "");
    EXPECT_EQ(trace.Text(), "\r\nWaiting for [OK]");
}

TEST_F(WaitTest, CountGivesCountPlusOneCyclesAndANegativeCountNone)
{
    for (int16_t count : {int16_t{-1}, int16_t{0}, int16_t{5}}) {
        SCOPED_TRACE(count);
        Boxes::RecordingBox box;
        clock.steps.clear();
        std::string text = "OK";
        EXPECT_EQ(CommWaitFor(port, text, count, &box, nullptr), 2000);
        EXPECT_EQ(text, "");
        // A count of -1 gives no cycle, 0 gives one and 5 gives six. Each cycle leaves exactly one
        // status entry.
        const size_t cycles = static_cast<size_t>(count + 1);
        EXPECT_EQ(box.History().size(), cycles);
        EXPECT_EQ(clock.steps, CycleSteps(static_cast<int>(cycles)));
    }
}

TEST_F(WaitTest, StatusCountsDownFrom30To0)
{
    std::string text = "OK";
    CommWaitFor(port, text, 30, &status, nullptr);
    std::vector<std::string> expected;
    // A count of 30 writes 31 entries, from 30 down to 0.
    for (int n = 30; n >= 0; --n)
        expected.push_back("Waiting for response... " + std::to_string(n));
    EXPECT_EQ(status.History(), expected);
}

TEST_F(WaitTest, FindsAPromptSplitOverTwoBurstsAndReturnsAllReceived)
{
    port.ArriveIn(0, "\r\nlog");
    port.ArriveIn(500, "on id: more");
    std::string text = "logon id:";
    // The search runs over everything received so far, so a prompt split across two bursts is
    // found. The text is then replaced by all bytes received. Each burst is traced as "[REC]" with
    // its own refresh.
    EXPECT_EQ(CommWaitFor(port, text, 30, &status, &trace), 0);
    EXPECT_EQ(text, "\r\nlogon id: more");
    EXPECT_EQ(trace.Text(), "\r\nWaiting for [logon id:]\r\n[REC] \r\nlog\r\n[REC] on id: more");
    EXPECT_EQ(trace.Refreshes(), 2);
    // The count is written only after a read that misses. The first cycle writes 30, and the
    // second cycle finds the text and writes nothing.
    EXPECT_EQ(status.History(), std::vector<std::string>{"Waiting for response... 30"})
        << "the cycle that finds the text writes no count";
}

TEST_F(WaitTest, LeavesReceiveEventsOff)
{
    port.SetRThreshold(1);
    std::string text = "x";
    CommWaitFor(port, text, 0, nullptr, nullptr);
    EXPECT_EQ(port.RThreshold(), 0);
}

TEST_F(WaitTest, AnEmptyTextIsFoundOnceAnythingArrives)
{
    port.ArriveIn(1000, "x");
    std::string text;
    EXPECT_EQ(CommWaitFor(port, text, 30, &status, nullptr), 0);
    EXPECT_EQ(text, "x");
    // The byte arrives at 1000 ms. The reads at 30 and 760 ms miss and write counts; the read at
    // 1490 ms finds it and writes none.
    EXPECT_EQ(status.History().size(), 2u) << "two empty cycles before the byte came";
}

TEST_F(WaitTest, LetterCaseCounts)
{
    port.ArriveIn(100, "\r\nok\r\n");
    std::string text = "OK";
    EXPECT_EQ(CommWaitFor(port, text, 3, nullptr, nullptr), 2000);
    EXPECT_EQ(text, "\r\nok\r\n");
}

TEST_F(WaitTest, AnAbortDuringThePumpsEndsTheCycleAndReturnsEverythingReceived)
{
    port.ArriveIn(0, "CONN");
    port.ArriveIn(500, "ECT");
    int pumps = 0;
    clock.onPump = [&] {
        // Three pumps per cycle make the fourth pump the first pump of the second cycle. One more
        // 250 ms sleep and pump still run before the flag ends the cycle. The extra "sleep 10" in
        // each cycle is ReadInput waiting out its gap because data was waiting.
        if (++pumps == 4)  // during the second cycle
            modZELComms::AbortRequested = true;
    };
    std::string text = "cmd>";
    EXPECT_EQ(CommWaitFor(port, text, 30, &status, nullptr), 9999);
    EXPECT_EQ(text, "CONNECT");
    const std::vector<std::string> expected = {
        "sleep 30", "sleep 10", "pump", "sleep 250", "pump", "sleep 250", "pump", "sleep 200",  // read "CONN"
        "sleep 30", "sleep 10", "pump", "sleep 250", "pump", "sleep 250",                       // read "ECT"
    };
    EXPECT_EQ(clock.steps, expected) << "the flag is seen after the second 250 ms sleep";
}

TEST_F(WaitTest, AnAbortAlreadySetEndsTheFirstCycleBeforeAnyPump)
{
    modZELComms::AbortRequested = true;
    port.ArriveIn(0, "partial");
    std::string text = "cmd>";
    // Even with the flag already set, the first read and the status count happen, but no pump
    // runs. The result is 9999, and the text holds what was read.
    EXPECT_EQ(CommWaitFor(port, text, 30, &status, nullptr), 9999);
    EXPECT_EQ(text, "partial");
    EXPECT_EQ(clock.Count("pump"), 0);
    EXPECT_EQ(status.Text(), "Waiting for response... 30");
}

TEST_F(WaitTest, PortErrorsAndAbsentBoxesAreSkipped)
{
    port.open = false;
    std::string text = "OK";
    // With the port closed and no boxes, all three cycles still run to their 200 ms sleeps, and
    // the result is the not-found 2000.
    EXPECT_EQ(CommWaitFor(port, text, 2, nullptr, nullptr), 2000);
    EXPECT_EQ(clock.Count("sleep 200"), 3);
}
