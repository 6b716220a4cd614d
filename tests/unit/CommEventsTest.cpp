// Decoding the serial control's events and answering the remote side's
// framed message.
#include "Comms.h"
#include "LineFixture.h"
#include "ProcessReceived.h"
#include "SuiteSettings.h"
#include "TempPrefix.h"
#include "program.h"

#include <gtest/gtest.h>

using modZELComms::ProcessReceived;

namespace {

class CommEventTest : public testsupport::LineFixture {};
class ProcessReceivedTest : public testsupport::LineFixture {};

// kSoh and kStx hold the single control bytes SOH (0x01) and STX (0x02). Each is a one-character
// std::string, so the tests can frame messages by joining them to text with +.
const std::string kSoh(1, '\x01');
const std::string kStx(1, '\x02');

}  // namespace

// Each case sets an event code and a CTS state, starts the trace box at "T" and states the text it
// should hold afterwards. Most codes append a braced token, and event 3 with CTS raised replaces
// the text outright. The codes whose expected text is plain "T" (1, 4, 5, 7, 0, 1005, and 3 with
// CTS low) leave the box untouched.
TEST_F(CommEventTest, EachEventWritesItsTokenOrNothing)
{
    struct Case {
        int16_t event;
        bool cts;
        std::string trace;  // the trace box's text afterwards, from "T"
    };
    const Case cases[] = {
        {1001, false, "T{BR}"},   {1007, false, "T{CD OFF}"}, {1002, false, "T{CTS OFF}"},
        {1003, false, "T{DSR OFF}"}, {1004, false, "T{F}"},    {1006, false, "T{O}"},
        {1008, false, "T{RO}"},   {1009, false, "T{P}"},      {1010, false, "T{TF}"},
        {1011, false, "T{UN}"},   {6, false, "T{RING}"},
        {3, true, "CTS Change"},  // replaces the whole text
        {3, false, "T"},          // CTS dropped: nothing
        {1, false, "T"},          {4, false, "T"}, {5, false, "T"}, {7, false, "T"},
        {0, false, "T"},          {1005, false, "T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        port.event = c.event;
        port.cts = c.cts;
        // The box is reset before every case, so each expectation sees only the token its own
        // event wrote.
        trace.SetText("T");
        Comms::CommOnEvent(port, &trace);
        EXPECT_EQ(trace.Text(), c.trace);
        // The trace box is reset at the top of the next case, so this call can show only that a
        // missing box causes no failure, not whether it would have written anything.
        Comms::CommOnEvent(port, nullptr);  // no trace box: nothing happens, nothing fails
    }
    // None of the events in the table sends anything to the remote side.
    EXPECT_TRUE(port.written.empty());
}

TEST_F(CommEventTest, AReceiveEventReadsWithEventsOffAndAnswersTheFramedMessage)
{
    port.event = platform::comEvReceive;
    // With the threshold at 1 beforehand, the recorded settings can show it dropping to 0 for the
    // read and coming back to 1.
    port.SetRThreshold(1);
    // The bytes before SOH are skipped, and the frame carrying "0100" is the one answered.
    port.ArriveIn(0, "noise" + kSoh + "0100" + kStx + "payload");
    // Clearing the record leaves only the settings CommOnEvent itself makes.
    port.sets.clear();
    trace.SetText("T");
    Comms::CommOnEvent(port, &trace);
    // The reply is 'G', STX and two NUL bytes. The length argument is needed because the const
    // char* constructor would stop at the first NUL and give only two bytes.
    EXPECT_EQ(port.written, std::string("G\x02\x00\x00", 4));
    // The read is bracketed by RThreshold=0 first and RThreshold=1 last, so receive events stay
    // off while the buffer is drained.
    EXPECT_EQ(port.sets.front(), "RThreshold=0");
    EXPECT_EQ(port.sets.back(), "RThreshold=1");
    EXPECT_NE(std::find(port.sets.begin(), port.sets.end(), "InputMode=1"), port.sets.end());
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_EQ(trace.Text(), "T") << "the receive handling writes no trace";
}

TEST_F(CommEventTest, BytesThatArriveWhileTheFirstAreHandledAreReadOnceMore)
{
    const std::string message = kSoh + "0100" + kStx + "x";
    const std::string reply("G\x02\x00\x00", 4);
    port.event = platform::comEvReceive;
    port.SetRThreshold(1);
    port.ArriveIn(0, message);
    // The remote side sends its next message as soon as it has our reply, and
    // the one after that too: only one more read is made.
    port.onOutput = [&](const std::string&) { port.ArriveIn(0, message); };
    Comms::CommOnEvent(port, &trace);
    EXPECT_EQ(port.written, reply + reply);
    EXPECT_GT(port.InBufferCount(), 0) << "the third waits for the next event";
    // The threshold is back at 1, so the message still waiting raises the next receive event.
    EXPECT_EQ(port.RThreshold(), 1);
}

TEST_F(CommEventTest, AReceiveEventOnAFailingPortIsSkipped)
{
    port.event = platform::comEvReceive;
    port.open = false;
    Comms::CommOnEvent(port, &trace);
    // With the port closed the handling is skipped, and RThreshold still reads 1: the failure does
    // not leave receive events switched off.
    EXPECT_EQ(port.RThreshold(), 1);
}

TEST_F(ProcessReceivedTest, AnswersOnlyTheMessage0100AndAlwaysEmptiesTheBuffer)
{
    struct Case {
        std::string buffer;
        std::string reply;
    };
    const Case cases[] = {
        {"abc" + kSoh + "0100" + kStx + "z", std::string("G\x02\x00\x00", 4)},
        {kSoh + "0200" + kStx, ""},
        {"no start of header here", ""},
        {kSoh + "0100", ""},  // cut short before STX
        {"x" + kSoh + "junk" + kSoh + "0100" + kStx, ""},  // the first SOH's message consumes the rest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        // The port lives for the whole test, so its record of written bytes is cleared to judge
        // each case alone.
        port.written.clear();
        std::string buffer = c.buffer;
        ProcessReceived(buffer);
        // The buffer is emptied whether a reply was sent, the frame was unknown, cut short before
        // STX, or no SOH was found.
        EXPECT_EQ(buffer, "");
        EXPECT_EQ(port.written, c.reply);
    }
}

TEST_F(ProcessReceivedTest, AFailingStepIsLoggedWithTheProgramAsSourceAndTheScanGoesOn)
{
    testsupport::TempPrefix prefix;
    const std::string savedDrive = TCommon::Tarq.sFilesDrv;
    // The files drive is set to "C:" for the call and put back right after it, so later tests see
    // the value they had before.
    TCommon::Tarq.sFilesDrv = "C:";
    std::vector<std::string> shown;
    platform::Hooks popups;
    // The message-box hook records the style and text of every popup and answers 1. ScopedHooks
    // keeps it installed only for this test.
    popups.messageBox = [&](int style, const std::string& text, const std::string&) {
        shown.push_back(std::to_string(style) + "|" + text);
        return 1;
    };
    platform::ScopedHooks recorder(popups);

    // With no active comm the reply step fails inside ProcessReceived. The expected popup is a
    // single style-0 message naming the program, the sub and error #91, and the buffer is still
    // emptied.
    modZELComms::ActiveComm = nullptr;  // nothing to answer through
    std::string buffer = kSoh + "0100" + kStx;
    ProcessReceived(buffer);
    TCommon::Tarq.sFilesDrv = savedDrive;

    EXPECT_EQ(buffer, "");
    EXPECT_EQ(shown, std::vector<std::string>{"0|" + platform::ProgramName() +
                                              ": Error in Sub 'ProcessReceived'.  #91: Object variable or "
                                              "With block variable not set"});
}
