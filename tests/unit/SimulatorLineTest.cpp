// The simulator on a real pseudo-terminal, driven by a raw terminal client as
// the program would drive its port: the modem check, each kind of number,
// hanging up by closing the port, carrier drops, and the line's pacing.
#include "PtyClient.h"
#include "SimEscape.h"
#include "Simulator.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <filesystem>

using namespace zelsim;
using testsupport::PtyClient;

namespace {

class SimulatorLine : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    SimConfig config;
    std::unique_ptr<Simulator> sim;

    SimulatorLine()
    {
        config.rate = 0;
        config.transcript = prefix.Root() + "/line.log";
        config.link = prefix.Prefix() + "/dosdevices/com1";
    }

    void Start(std::initializer_list<std::string> numbers = {})
    {
        for (const std::string& number : numbers)
            ApplySetting(config, "number", number);
        sim = std::make_unique<Simulator>(config);
        sim->Start();
    }

    std::vector<TranscriptRecord> Transcript() const { return ReadTranscript(config.transcript); }

    // The transcript's records of one writer, in order.
    std::vector<std::string> RecordsOf(const std::string& who) const
    {
        std::vector<std::string> bytes;
        for (const TranscriptRecord& record : Transcript()) {
            if (record.who == who)
                bytes.push_back(record.bytes);
        }
        return bytes;
    }
    // What happened to the calls, in order ("open", "dial ...", "hangup").
    std::vector<std::string> Events() const { return RecordsOf("event"); }
    // The chunks the simulator sent, in order.
    std::vector<std::string> SimChunks() const { return RecordsOf("sim"); }

    // Waits until `count` events hold `text`; returns the transcript then.
    std::vector<TranscriptRecord> WaitForEvent(const std::string& text, int count = 1) const
    {
        const auto seen = [&](const std::vector<TranscriptRecord>& records) {
            int found = 0;
            for (const TranscriptRecord& record : records)
                found += record.who == "event" && record.bytes.find(text) != std::string::npos;
            return found >= count;
        };
        auto records = WaitForTranscript(config.transcript, seen, 5000);
        EXPECT_TRUE(seen(records)) << "no event " << text;
        return records;
    }
};

// Sends `line` and expects exactly `answer` back, nothing before it.
void Exchange(PtyClient& client, std::string_view line, const std::string& answer)
{
    client.Write(line);
    EXPECT_EQ(client.ReadUntil(answer), answer) << "after " << EscapeBytes(line);
}

TEST_F(SimulatorLine, ModemCheckAnswersOkAndEchoStopsAfterE0)
{
    Start();
    PtyClient client(config.link);
    Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
    Exchange(client, "ATE0\r", "\r\nOK\r\n");
    Exchange(client, "ATE0X9\r", "\r\nERROR\r\n");
    EXPECT_EQ(JoinedBytes(Transcript(), "program"), "ATE0V1\rATE0\rATE0X9\r");
    EXPECT_EQ(SimChunks(), (std::vector<std::string>{"ATE0V1\r", "\r\nOK\r\n", "\r\nOK\r\n", "\r\nERROR\r\n"}));
}

TEST_F(SimulatorLine, EveryKindOfNumberAnswersItsLineAsOneChunk)
{
    ApplySetting(config, "unknown", "nocarrier delay=20");
    Start({"100 busy delay=30", "101 nocarrier", "102 nodialtone", "103 noanswer",
           "104 busy answer=\"NO DIAL TONE\"", "105 connect delay=30"});
    struct Case {
        std::string_view line;
        std::string answer;
    };
    const Case cases[] = {
        {"ATDT100\r", "\r\nBUSY\r\n"},
        {"ATDT101\r", "\r\nNO CARRIER\r\n"},
        {"ATDT102\r", "\r\nNO DIALTONE\r\n"},
        {"ATDT103\r", "\r\nNO ANSWER\r\n"},
        {"ATDT104\r", "\r\nNO DIAL TONE\r\n"},
        {"ATDT999\r", "\r\nNO CARRIER\r\n"},
        {"ATV0DT100\r", "7\r"},
        {"ATV1\r", "\r\nOK\r\n"},
        {"ATDT105\r", "\r\nCONNECT 38400\r\n"},
    };
    PtyClient client(config.link);
    Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
    std::vector<std::string> expected{"ATE0V1\r", "\r\nOK\r\n"};
    for (const Case& c : cases) {
        Exchange(client, c.line, c.answer);
        expected.push_back(c.answer);
    }
    EXPECT_EQ(SimChunks(), expected);
    const std::vector<TranscriptRecord> records = Transcript();
    const auto hasEvent = [&records](const std::string& text) {
        return std::any_of(records.begin(), records.end(),
                           [&](const TranscriptRecord& r) { return r.who == "event" && r.bytes == text; });
    };
    EXPECT_TRUE(hasEvent("dial \"999\": nocarrier"));
    EXPECT_TRUE(hasEvent("dial \"105\": connect"));
}

TEST_F(SimulatorLine, ASilentNumberLeavesTheModemMuteUntilThePortCloses)
{
    Start({"200 silent"});
    {
        PtyClient client(config.link);
        Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
        client.Write("ATDT200\r");
        WaitForEvent("dial \"200\": silent");
        client.Write("AT\r");
        EXPECT_EQ(client.ReadFor(300), "");
    }
    PtyClient again(config.link);
    Exchange(again, "AT\r", "AT\r\r\nOK\r\n");  // a new call, factory settings: echo on
}

TEST_F(SimulatorLine, ClosingThePortEndsTheCallAndNothingStaleReachesTheNextOpener)
{
    Start({"300 connect banner=\"Welcome\\r\\n\""});
    {
        PtyClient client(config.link);
        Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
        Exchange(client, "ATDT300\r", "\r\nCONNECT 38400\r\nWelcome\r\n");
        client.Write("unread echo");
        ASSERT_TRUE(client.WaitReadable(5000));  // the echo waits, unread, as the port closes
    }
    WaitForEvent("hangup");
    PtyClient again(config.link);
    Exchange(again, "AT\r", "AT\r\r\nOK\r\n");
    const std::vector<std::string> events = Events();
    EXPECT_EQ(events, (std::vector<std::string>{"ready " + sim->DevicePath(), "open", "dial \"300\": connect",
                                                "connect: host echo", "hangup", "open"}));
    EXPECT_EQ(sim->CallsEnded(), 1);
}

// Another program that opens the device during a call (one that is let in,
// looks and leaves, as a refused second run of ours does) cuts nothing: only
// the last closing is the hang-up, as on a serial port. That closing also
// ends the exclusive mode the caller set, and each speed the caller sets is noted.
TEST_F(SimulatorLine, OnlyTheLastClosingHangsUpAndItEndsTheExclusiveMode)
{
    Start({"300 connect"});
    {
        PtyClient client(config.link);
        termios settings{};
        ASSERT_EQ(::tcgetattr(client.Fd(), &settings), 0);
        ::cfsetspeed(&settings, B9600);
        ASSERT_EQ(::tcsetattr(client.Fd(), TCSANOW, &settings), 0);
        Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
        Exchange(client, "ATDT300\r", "\r\nCONNECT 38400\r\n");
        for (int look = 0; look < 3; ++look)
            PtyClient another(config.link);
        Exchange(client, "still online", "still online");  // the echo host answers: the call goes on
        ASSERT_EQ(::ioctl(client.Fd(), TIOCEXCL), 0);
    }
    WaitForEvent("hangup");
    EXPECT_EQ(sim->CallsEnded(), 1);
    const std::vector<std::string> events = Events();
    EXPECT_EQ(events, (std::vector<std::string>{"ready " + sim->DevicePath(), "open", "speed 9600",
                                                "dial \"300\": connect", "connect: host echo", "hangup"}));
    const int fd = ::open(config.link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int exclusive = -1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ::close(fd);
    EXPECT_EQ(exclusive, 0) << "the last closing ends the exclusive mode, as a serial port's driver does";
}

TEST_F(SimulatorLine, AClosingFollowedAtOnceByTheNextOpeningIsTwoCalls)
{
    Start({"310 silent"});
    for (int call = 1; call <= 3; ++call) {
        PtyClient client(config.link);
        Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");  // echo on again: a new call each time
        client.Write("ATDT310\r");  // mute until the port closes
        WaitForEvent("dial \"310\"", call);
    }
    WaitForEvent("hangup", 3);
    EXPECT_EQ(JoinedBytes(Transcript(), "program"), "ATE0V1\rATDT310\rATE0V1\rATDT310\rATE0V1\rATDT310\r");
}

TEST_F(SimulatorLine, TheLastBytesBeforeTheClosingBelongToTheCall)
{
    Start({"320 connect host=silent"});
    {
        PtyClient client(config.link);
        Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
        Exchange(client, "ATDT320\r", "\r\nCONNECT 38400\r\n");
        client.Write("$$logoff\r");
    }
    const std::vector<TranscriptRecord> records = WaitForEvent("hangup");
    EXPECT_TRUE(JoinedBytes(records, "program").ends_with("ATDT320\r$$logoff\r"));
}

TEST_F(SimulatorLine, DropAfterBytesCountsBothDirectionsAndLeavesTheModemInCommandMode)
{
    Start({"400 connect drop-bytes=6"});
    PtyClient client(config.link);
    Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
    Exchange(client, "ATDT400\r", "\r\nCONNECT 38400\r\n");
    Exchange(client, "0123", "01\r\nNO CARRIER\r\n");  // 4 bytes in, 2 of the echo out
    WaitForEvent("carrier lost after 6 bytes");
    Exchange(client, "AT\r", "\r\nOK\r\n");  // still E0: the call's settings stay
    Exchange(client, "ATDT400\r", "\r\nCONNECT 38400\r\n");
}

TEST_F(SimulatorLine, DropAfterTimeStopsPassingData)
{
    Start({"500 connect drop-ms=50"});
    PtyClient client(config.link);
    Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
    Exchange(client, "ATDT500\r", "\r\nCONNECT 38400\r\n\r\nNO CARRIER\r\n");
    client.Write("hello\r");  // not a command, and no host to echo it any more
    Exchange(client, "AT\r", "\r\nOK\r\n");
}

TEST_F(SimulatorLine, ADialInProgressIsAbandonedByAnyByte)
{
    Start({"600 connect delay=10000"});
    PtyClient client(config.link);
    Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
    client.Write("ATDT600\r");
    WaitForEvent("dial \"600\"");
    Exchange(client, "x", "\r\nNO CARRIER\r\n");
    WaitForEvent("dial abandoned");
    Exchange(client, "AT\r", "\r\nOK\r\n");
}

TEST_F(SimulatorLine, OnlineEveryByteValuePassesUnchanged)
{
    Start({"700 connect"});
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    PtyClient client(config.link);
    Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
    Exchange(client, "ATDT700\r", "\r\nCONNECT 38400\r\n");
    Exchange(client, all, all);
    const std::vector<TranscriptRecord> records = Transcript();
    EXPECT_TRUE(JoinedBytes(records, "program").ends_with(all));
    EXPECT_TRUE(JoinedBytes(records, "sim").ends_with(all));
}

TEST_F(SimulatorLine, ACallLimitEndsTheSimulatorAndItsLinkGoes)
{
    config.calls = 2;
    Start();
    for (int call = 0; call < 2; ++call) {
        PtyClient client(config.link);
        Exchange(client, "AT\r", "AT\r\r\nOK\r\n");
    }
    EXPECT_TRUE(sim->WaitFinished(5000));
    EXPECT_EQ(sim->CallsEnded(), 2);
    sim.reset();
    EXPECT_FALSE(std::filesystem::is_symlink(config.link));
}

TEST_F(SimulatorLine, ALinkThatStoodThereIsPutBack)
{
    std::filesystem::create_symlink("/dev/ttyS0", config.link);
    Start();
    EXPECT_EQ(std::filesystem::read_symlink(config.link), sim->DevicePath());
    sim.reset();
    EXPECT_EQ(std::filesystem::read_symlink(config.link), "/dev/ttyS0");
}

TEST_F(SimulatorLine, SomethingOtherThanALinkAtThePlaceIsAnError)
{
    testsupport::WriteFile(config.link, "not a device");
    Simulator simulator(config);
    EXPECT_THROW(simulator.Open(), std::runtime_error);
    EXPECT_EQ(testsupport::ReadFile(config.link), "not a device");
}

// Lower bounds only: a slow machine makes the line slower, never faster.
TEST_F(SimulatorLine, TheLineIsPacedInBothDirections)
{
    config.rate = 9600;  // 960 bytes a second, taken in 9 at a time
    const std::string banner(480, 'B');
    Start({"800 connect banner=" + banner});
    PtyClient client(config.link);
    Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
    Exchange(client, "ATDT800\r", "\r\nCONNECT 9600\r\n" + banner);
    const std::string data(96, 'd');
    Exchange(client, data, data);

    const std::vector<TranscriptRecord> records = Transcript();
    const auto find = [&records](const std::string& who, const std::string& bytes) {
        return std::find_if(records.begin(), records.end(),
                            [&](const TranscriptRecord& r) { return r.who == who && r.bytes == bytes; });
    };
    const auto dial = find("program", "ATDT800\r");
    const auto connect = find("sim", "\r\nCONNECT 9600\r\n");
    const auto sent = find("sim", banner);
    ASSERT_NE(dial, records.end());
    ASSERT_NE(connect, records.end());
    ASSERT_NE(sent, records.end());
    EXPECT_GE(sent->ms - dial->ms, 510);  // 16 + 480 bytes at 960 a second
    int64_t first = -1;
    int64_t last = -1;
    for (auto r = sent; r != records.end(); ++r) {
        if (r->who != "program")
            continue;
        EXPECT_LE(r->bytes.size(), 9u);
        first = first < 0 ? r->ms : first;
        last = r->ms;
    }
    EXPECT_GE(last - first, 85);  // the last slice cannot be taken in before 87 bytes have crossed
}

}  // namespace
