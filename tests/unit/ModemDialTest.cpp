// Dialing against a scripted modem: every answer and its result code.
#include "Comms.h"
#include "LineFixture.h"

#include <gtest/gtest.h>

namespace {

struct Burst {
    int64_t afterMs;  // after the dial command was written
    std::string bytes;
};

class ModemDialTest : public testsupport::LineFixture {
protected:
    // The modem answers the dial command with these bursts.
    void Answer(std::vector<Burst> bursts)
    {
        port.onOutput = [this, bursts](const std::string& written) {
            if (written.rfind("ATDT", 0) == 0)
                for (const Burst& b : bursts)
                    port.ArriveIn(b.afterMs, b.bytes);
        };
    }
};

}  // namespace

TEST_F(ModemDialTest, ClassifiesEveryAnswer)
{
    struct Case {
        std::vector<Burst> answer;
        int32_t result;
    };
    const Case cases[] = {
        {{{2000, "\r\nCONNECT 38400\r\n"}}, 0},
        {{{2000, "\r\nBUSY\r\n"}}, 3002},
        {{{2000, "\r\nNO CARRIER\r\n"}}, 3004},
        {{{2000, "\r\nNO DIALTONE\r\n"}}, 3003},
        {{{2000, "\r\nNO DIAL TONE\r\n"}}, 3003},
        {{{2000, "\r\nNO ANSWER\r\n"}}, 3009},
        {{{2000, "\r\nERROR\r\n"}}, 3009},
        {{{2000, "\r\nNO TONE\r\n"}}, 3009},            // "TONE" needs "DIAL" beside it
        {{{2000, "\r\nDIAL FAILED\r\n"}}, 3009},
        {{{2000, "\r\nBUSY\r\nCONNECT 38400\r\n"}}, 0},  // CONNECT is tested first
        {{{2000, "\r\nNO CARRIER\r\nBUSY\r\n"}}, 3002},  // then BUSY
        {{{2000, "\r\nNO DIALTONE\r\nNO CARRIER\r\n"}}, 3004},  // then CARRIER
        {{{2000, "\r\nconnect 38400\r\n"}}, 3009},        // letter case counts
        // The line end reaches the read 10 ms before the word: the wait ends without it.
        {{{70, "\r\n"}, {200, "CONNECT 38400\r\n"}}, 3009},
        // A word without a carriage return does not end the wait; the next line does.
        {{{500, "CONNECT"}, {1500, " 38400\r\n"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.front().bytes);
        port.written.clear();
        Answer(c.answer);
        EXPECT_EQ(Comms::ModemDial(port, "5551234", &status, &trace), c.result);
        EXPECT_EQ(port.written, "ATDT5551234\r");
        clock.now += 100'000;
        Comms::FlushInput(port);
    }
}

TEST_F(ModemDialTest, SendsTheNumberUnchangedAndTracesTheDialogue)
{
    Answer({{2000, "\r\nCONNECT 38400\r\n"}});
    EXPECT_EQ(Comms::ModemDial(port, "9,W 555-12#", &status, &trace), 0);
    EXPECT_EQ(port.written, "ATDT9,W 555-12#\r");
    EXPECT_EQ(trace.Text(),
              "\r\n[SEND] ATDT9,W 555-12#\r\r\nWaiting for [\r]\r\n[REC] \r\nCONNECT 38400\r\n");
    EXPECT_EQ(port.open, true) << "the caller closes the port";
}

TEST_F(ModemDialTest, ASilentModemTimesOutAfterTheFullWait)
{
    const int64_t start = clock.now;
    EXPECT_EQ(Comms::ModemDial(port, "5551234", &status, &trace), 3001);
    EXPECT_EQ(Elapsed(start), 50 + 91 * 730);
    EXPECT_EQ(status.Text(), "Waiting for response... 0");
}

TEST_F(ModemDialTest, AnAbortDuringTheWaitGives9999)
{
    clock.onPump = [] { modZELComms::AbortRequested = true; };
    const int64_t start = clock.now;
    EXPECT_EQ(Comms::ModemDial(port, "5551234", &status, &trace), 9999);
    EXPECT_LT(Elapsed(start), 1000) << "within one cycle";
}
