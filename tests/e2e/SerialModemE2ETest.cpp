// The serial control and the line primitives against the simulated modem on
// a pseudo-terminal, with the real clock: open the port as a call does, check
// the modem, dial, hang up by closing, and read the simulator's transcript
// for the exact bytes that crossed the line.
#include "Comms.h"
#include "SharedState.h"
#include "SimConfig.h"
#include "SimTranscript.h"
#include "Simulator.h"
#include "TempPrefix.h"
#include "hooks.h"
#include "serialport.h"

#include <gtest/gtest.h>

namespace {

// Drives platform::SerialPort and the Comms line functions directly against an in-process
// simulator whose pseudo-terminal is linked as COM1 under a temporary prefix. StartSimulator must
// run before OpenAndCheckModem, which opens the port in a call's order and checks that the modem
// answers OK. Each test then dials or sends, closes the port to hang up, and reads the simulator's
// transcript to compare the exact bytes and the open and hangup events. The abort flag
// modZELComms::AbortRequested is a global shared with the code under test, so the fixture clears
// it on both entry and exit.
class SerialModemE2E : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string transcript = prefix.Root() + "/line.txt";
    std::unique_ptr<zelsim::Simulator> sim;
    platform::SerialPort port;
    Boxes::RecordingBox status;
    Boxes::RecordingBox trace;

    SerialModemE2E() { modZELComms::AbortRequested = false; }
    ~SerialModemE2E() override
    {
        // The port is closed before the simulator stops, so that the hang-up reaches a running
        // simulator.
        port.SetPortOpen(false);
        if (sim)
            sim->Stop();
        modZELComms::AbortRequested = false;
    }

    void StartSimulator(const std::vector<std::string>& phoneBook)
    {
        zelsim::SimConfig config;
        // The link is placed at the prefix's dosdevices/com1, the name that goes with the port
        // number 1 set in OpenAndCheckModem.
        zelsim::ApplySetting(config, "link", prefix.Prefix() + "/dosdevices/com1");
        zelsim::ApplySetting(config, "transcript", transcript);
        for (const std::string& entry : phoneBook)
            zelsim::ApplySetting(config, "number", entry);
        sim = std::make_unique<zelsim::Simulator>(config);
        sim->Start();
    }

    // The call's opening order, then the modem check; true when both got "OK".
    bool OpenAndCheckModem()
    {
        port.SetCommPort(1);
        port.SetSettings("38400,N,8,1");
        port.SetRTSEnable(true);
        port.SetDTREnable(true);
        port.SetHandshaking(platform::comRTS);
        port.SetRThreshold(0);
        port.SetPortOpen(true);
        port.SetInputMode(platform::comInputModeBinary);
        port.SetRThreshold(0);
        port.SetHandshaking(platform::comNone);
        port.SetRTSEnable(true);
        port.SetDTREnable(true);
        bool ok = true;
        for (const char* line : {"ATE0V1\r", "ATE0\r"}) {
            Comms::CommSend(port, line, false, &trace, 1);
            std::string wait = "OK";
            // The call comes before "&& ok", so the second command is still sent and awaited when
            // the first check fails.
            ok = Comms::CommWaitFor(port, wait, 5, &status, &trace) == 0 && ok;
        }
        return ok;
    }

    std::vector<zelsim::TranscriptRecord> TranscriptAfterHangups(size_t hangups)
    {
        // Closing the port is recorded asynchronously, so this polls for up to 5000 until the
        // transcript shows the expected number of hangup events.
        return zelsim::WaitForTranscript(
            transcript,
            [&](const std::vector<zelsim::TranscriptRecord>& records) {
                size_t seen = 0;
                for (const auto& r : records)
                    seen += r.who == "event" && r.bytes == "hangup" ? 1 : 0;
                return seen >= hangups;
            },
            5000);
    }
};

}  // namespace

TEST_F(SerialModemE2E, DialsEveryKindOfNumberAndHangsUpByClosingThePort)
{
    StartSimulator({
        "100 connect delay=300",
        "200 busy delay=300",
        "300 nocarrier delay=300",
        "400 nodialtone delay=300",
        "401 nodialtone delay=300 answer=\"NO DIAL TONE\"",
        "500 noanswer delay=300",
    });
    struct Case {
        std::string number;
        int32_t result;
    };
    // Dial results by answer: connect 0, busy 3002, no dial tone 3003 with either answer text, no
    // carrier 3004, no answer 3009.
    const Case cases[] = {
        {"100", 0}, {"200", 3002}, {"300", 3004}, {"400", 3003}, {"401", 3003}, {"500", 3009},
    };
    std::string sent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ASSERT_TRUE(OpenAndCheckModem()) << trace.Text();
        EXPECT_EQ(Comms::ModemDial(port, c.number, &status, &trace), c.result) << trace.Text();
        port.SetPortOpen(false);  // the only hang-up
        // This collects exactly what each try writes, the two modem checks and the dial, in the
        // order sent.
        sent += "ATE0V1\rATE0\rATDT" + c.number + "\r";
    }

    const auto records = TranscriptAfterHangups(std::size(cases));
    EXPECT_EQ(zelsim::JoinedBytes(records, "program"), sent) << "exactly these bytes, nothing added";
    std::vector<std::string> events;
    for (const auto& r : records)
        if (r.who == "event" && (r.bytes == "open" || r.bytes == "hangup"))
            events.push_back(r.bytes);
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        expected.push_back("open");
        expected.push_back("hangup");
    }
    // For six cases the expected list is open, hangup repeated six times.
    EXPECT_EQ(events, expected) << "each try opens the port once and closes it once";
}

TEST_F(SerialModemE2E, TheModemEchoesUntilE0AndAnswersInWords)
{
    StartSimulator({});
    ASSERT_TRUE(OpenAndCheckModem()) << trace.Text();
    // While echo is on, the first thing received after sending ATE0V1 is that same command echoed
    // back.
    const std::string echoed = "\r\n[REC] ATE0V1\r";
    EXPECT_EQ(trace.Text().rfind("\r\n[SEND] ATE0V1\r\r\nWaiting for [OK]" + echoed, 0), 0u)
        << "echo is on at first: " << trace.Text();

    trace.SetText("");
    Comms::CommSend(port, "AT\r", false, nullptr, 1);
    std::string wait = "OK";
    EXPECT_EQ(Comms::CommWaitFor(port, wait, 5, &status, nullptr), 0);
    // With echo off, the reply starts directly with CRLF and the word OK, not a numeric code.
    EXPECT_EQ(wait.rfind("\r\nOK", 0), 0u) << "no echo after E0, the answer in words: " << wait;
}

TEST_F(SerialModemE2E, AbortEndsTheDialOfASilentModemWithinACycle)
{
    StartSimulator({"600 silent"});
    ASSERT_TRUE(OpenAndCheckModem());
    const int64_t start = platform::MonotonicMs();
    platform::Hooks abortAfterASecond;
    // ModemDial calls the pumpEvents hook while it waits, and the hook raises the abort flag once
    // more than 1000 have passed since start.
    abortAfterASecond.pumpEvents = [&] {
        if (platform::MonotonicMs() - start > 1000)
            modZELComms::AbortRequested = true;
    };
    platform::ScopedHooks hooks(abortAfterASecond);
    EXPECT_EQ(Comms::ModemDial(port, "600", &status, &trace), 9999);
    // The dial must give up with 9999 within 2500 of start, about 1500 after the abort is raised.
    EXPECT_LT(platform::MonotonicMs() - start, 2500);
    EXPECT_TRUE(port.PortOpen()) << "closing is the caller's";
}
