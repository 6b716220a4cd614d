// The built ZELComms without a display, in a temporary machine folder, against
// the modem simulator (or a bare pseudo-terminal where nothing answers),
// checked through the simulator's transcript, standard output, standard
// error, the event log and the exit status. Each failure path costs the
// design's real waits, so they are few.
#include "E2EEnvironment.h"
#include "RunProgram.h"
#include "StartedProgram.h"
#include "SimProcess.h"
#include "SimTranscript.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::BinPath;
using testsupport::Started;

namespace {

using Clock = std::chrono::steady_clock;

class ZELCommsE2E : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string transcript = prefix.Root() + "/transcript.txt";
    std::string logFile = prefix.DriveC() + "/ZELComms_msg.log";
    std::optional<zelsim::SimProcess> sim;
    testsupport::NoDisplay noDisplay;

    ~ZELCommsE2E() override { sim.reset(); }

    // The simulator on COM1 with these phone-book entries.
    void StartSim(const std::vector<std::string>& numbers)
    {
        sim.emplace(BinPath("zelsim"), testsupport::SimArgsOnCom1(transcript, numbers));
    }

    std::vector<zelsim::TranscriptRecord> Events(const std::string& prefixText) const
    {
        std::vector<zelsim::TranscriptRecord> found;
        for (const zelsim::TranscriptRecord& r : zelsim::ReadTranscript(transcript))
            if (r.who == "event" && r.bytes.rfind(prefixText, 0) == 0)
                found.push_back(r);
        return found;
    }

    std::string ProgramBytes() const { return zelsim::JoinedBytes(zelsim::ReadTranscript(transcript), "program"); }
};

// A pseudo-terminal whose slave is COM1; returns the master (close-on-exec).
int PtyAsCom1(const testsupport::TempPrefix& prefix)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    char name[64];
    ::ptsname_r(master, name, sizeof name);
    fs::create_symlink(name, prefix.Prefix() + "/dosdevices/com1");
    ::close(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    return master;
}

std::string Repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

}  // namespace

TEST_F(ZELCommsE2E, ABusyNumberIsDialledFourTimesAndEachFailureIsOnStandardError)
{
    StartSim({"5551234 busy"});
    testsupport::MakeFolders(prefix.DriveC() + "/IMPORT");  // else the job ends before any call
    Started zel(BinPath("ZELComms"), {"/U", "/INVOICE", "/MP:1", "/MN:5551234", "/IP:C:\\IMPORT"});

    ASSERT_EQ(zel.Wait(60000), 1);

    EXPECT_EQ(zel.err, Repeated("ZELComms: Phone Line Busy.\n", 4));
    EXPECT_EQ(zel.out, "C:\\IMPORT\\\n" +
                           Repeated("Opening Comms Port1...\nInitialising Modem ...\n"
                                    "Dialing Phone Number :5551234...\n",
                                    4) +
                           "Not completed after 4 tries: Phone Line Busy.\n");
    EXPECT_EQ(Events("dial").size(), 4u);
    EXPECT_EQ(Events("open").size(), 4u);
    EXPECT_EQ(ProgramBytes(), Repeated("ATE0V1\rATE0\rATDT5551234\r", 4));
    EXPECT_FALSE(fs::exists(logFile)) << "an unattended call writes no records";
}

TEST_F(ZELCommsE2E, AModemThatNeverAnswersOkFailsEachTryAfterItsWait)
{
    const int master = PtyAsCom1(prefix);
    ASSERT_GE(master, 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);

    const auto start = Clock::now();
    Started zel(BinPath("ZELComms"), {"/U", "/L", "/MP:1"});
    std::string line;
    std::thread reader([&] {  // a modem that takes everything in and says nothing
        while (Clock::now() - start < std::chrono::seconds(40)) {
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                line.append(buffer, static_cast<size_t>(n));
            if (Occurrences(line, "ATE0V1\r") == 4)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const int status = zel.Wait(60000);
    reader.join();
    ::close(master);

    EXPECT_EQ(status, 1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4 * 6 * 730));
    EXPECT_EQ(zel.err, Repeated("ZELComms: Modem not responding to ATE0V1 .\n", 4));
    EXPECT_EQ(line, Repeated("ATE0V1\r", 4)) << "no second check, no dial";
}

TEST_F(ZELCommsE2E, AMissingPortIsNamedOnStandardError)
{
    fs::create_symlink(prefix.Root() + "/no-such-tty", prefix.Prefix() + "/dosdevices/com5");
    // A job whose call opens the port (/PO without its order file would not).
    Started zel(BinPath("ZELComms"), {"/U", "/L", "/MP:5"});

    ASSERT_EQ(zel.Wait(30000), 1);

    EXPECT_EQ(zel.err,
              Repeated("ZELComms: COM5 (" + prefix.Root() + "/no-such-tty): No such file or directory\n", 4));
    EXPECT_EQ(zel.out, "Opening Comms Port5...\nNot completed after 4 tries: COM5 (" + prefix.Root() +
                           "/no-such-tty): No such file or directory\n")
        << "the opening text stays for every try";
}

TEST_F(ZELCommsE2E, AJobWithoutADisplayAndWithoutUnattendedEndsWithStatusThree)
{
    StartSim({"5551234 connect"});
    Started zel(BinPath("ZELComms"), {"/INVOICE", "/MP:1", "/MN:5551234"});

    ASSERT_EQ(zel.Wait(30000), 3);

    EXPECT_EQ(zel.err, "ZELComms: no display; add /U to run unattended\n");
    EXPECT_EQ(zel.out, "Not started: no display; add /U to run unattended\n");
    sim.reset();
    EXPECT_TRUE(Events("open").empty()) << "the port was never opened";
}

TEST_F(ZELCommsE2E, SigtermDuringAWaitHangsUpAndEndsWithStatusOne)
{
    StartSim({"5551234 silent"});
    Started zel(BinPath("ZELComms"), {"/U", "/MP:1", "/MN:5551234"});
    ASSERT_TRUE(zel.WaitForOutput("Dialing Phone Number :5551234...\n", 30000)) << zel.out << zel.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // inside the dial's wait

    const auto signalled = Clock::now();
    zel.Signal(SIGTERM);
    ASSERT_EQ(zel.Wait(10000), 1);

    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(3)) << "the wait ends within a cycle";
    EXPECT_EQ(zel.err, "ZELComms: Dialing Interrupted.\n") << "no further try, no Nothing to do";
    EXPECT_FALSE(fs::exists(logFile));
    const auto hangups = zelsim::WaitForTranscript(
        transcript, [](const auto& records) {
            return std::any_of(records.begin(), records.end(),
                               [](const auto& r) { return r.who == "event" && r.bytes == "hangup"; });
        },
        5000);
    EXPECT_EQ(Events("open").size(), 1u);
    EXPECT_EQ(Events("hangup").size(), 1u) << "the port was closed";
}

// The test transfer goes to lrzsz's rx on a pseudo-terminal: the simulator
// does not take XMODEM. The first try's file arrives; the second try then
// waits for its receiver until the run is ended.
TEST_F(ZELCommsE2E, TheTestTransferSendsTimedrunZipWithoutDialling)
{
    if (::access("/usr/bin/rx", X_OK) != 0)
        GTEST_SKIP() << "lrzsz's rx is not installed";
    const int master = PtyAsCom1(prefix);
    ASSERT_GE(master, 0);
    std::string file;
    for (int i = 0; i < 1000; ++i)
        file += static_cast<char>(i * 7);
    testsupport::WriteFile(prefix.DriveC() + "/timedrun.ZIP", file);

    Started zel(BinPath("ZELComms"), {"/U", "/TESTPO", "/MP:1"});
    ASSERT_TRUE(zel.WaitForOutput("send ing c:\\timedrun.ZIP via XMODEMCRC 1K\n", 30000)) << zel.err;
    // rx on the master side: the modem line as the receiver sees it.
    const std::string received = prefix.Root() + "/received.bin";
    const std::string rxLog = prefix.Root() + "/rx.log";
    pid_t rx = -1;
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, master, 0);
        posix_spawn_file_actions_adddup2(&actions, master, 1);
        posix_spawn_file_actions_addopen(&actions, 2, rxLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, prefix.Root().c_str());
        std::vector<std::string> args = {"rx", "-c", "-q", "received.bin"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&rx, "/usr/bin/rx", &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    int rxStatus = -1;
    for (int i = 0; i < 300 && ::waitpid(rx, &rxStatus, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(WIFEXITED(rxStatus) && WEXITSTATUS(rxStatus) == 0) << testsupport::ReadFile(rxLog);

    const std::string oneTry = "Opening Comms Port1...\nsend ing c:\\timedrun.ZIP via XMODEMCRC 1K\n";
    // rx may flush its ACK of our EOT away as it exits (on a pseudo-terminal
    // it often does): the sender then waits out the EOT's five tries first.
    ASSERT_TRUE(zel.WaitForOutput(oneTry + oneTry, 40000)) << "the next try starts over: " << zel.out;
    zel.Signal(SIGTERM);
    EXPECT_EQ(zel.Wait(10000), 1);
    ::close(master);

    const std::string got = testsupport::ReadFile(received);
    ASSERT_EQ(got.size(), 1024u) << "8 blocks of 128 bytes";
    EXPECT_EQ(got.substr(0, file.size()), file);
    EXPECT_EQ(got.substr(file.size()), std::string(24, '\x1a'));
    EXPECT_EQ(zel.out.find("Dialing"), std::string::npos);
}

// The order host: connect, log in, "setx", "$$logoff", four times over, since
// a call without a job never completes; then "Nothing to do...".
TEST_F(ZELCommsE2E, AnUnattendedRunWithoutAJobLogsInAndOffFourTimes)
{
    StartSim({"5551234 connect host=order id=LOGON password=SECRET"});
    Started zel(BinPath("ZELComms"), {"/U", "/MP:1", "/MN:5551234", "/CN:logon", "/CP:secret"});

    ASSERT_EQ(zel.Wait(90000), 2);

    EXPECT_EQ(ProgramBytes(), Repeated("ATE0V1\rATE0\rATDT5551234\r\rLOGON\rSECRET\rsetx\r$$logoff\r", 4));
    // Each try says why it did not complete.
    EXPECT_EQ(zel.err, Repeated("ZELComms: No job to run at the host\n", 4) +
                           "ZELComms: Nothing to do...{Commandline=/U /MP:1 /MN:5551234 /CN:logon /CP:secret}\n");
    const std::string oneCall = "Opening Comms Port1...\nInitialising Modem ...\nDialing Phone Number :5551234...\n"
                                "Waiting for <Enter logon id:> Message ...\nWaiting for <Enter password:> Message ...\n"
                                "Seting Xmodem Protocol ...\nConnection Closed.\n";
    EXPECT_EQ(zel.out, Repeated(oneCall, 4));
    const std::string log = testsupport::ReadFile(logFile);
    EXPECT_NE(log.find("\t0\tZELComms\tNothing to do...{Commandline=/U /MP:1 /MN:5551234 /CN:logon /CP:secret}\r\n"),
              std::string::npos);
    EXPECT_EQ(Occurrences(log, "\r\n"), 2) << "the header and the one record";
}

// A host that shows its logon prompt only after a carriage return: the
// first wait runs out, the lone CR brings the prompt, the logon goes on.
TEST_F(ZELCommsE2E, ALogonPromptThatNeedsACarriageReturnIsAnswered)
{
    StartSim({"5551234 connect host=order logon=cr"});
    Started zel(BinPath("ZELComms"), {"/U", "/MP:1", "/MN:5551234", "/CN:logon", "/CP:secret"});
    ASSERT_TRUE(zel.WaitForOutput("Connection Closed.\n", 30000)) << zel.out << zel.err;
    zel.Signal(SIGTERM);
    EXPECT_EQ(zel.Wait(10000), 1);

    const std::string sent = ProgramBytes();
    EXPECT_EQ(sent.substr(0, sent.find("$$logoff\r") + 9),
              "ATE0V1\rATE0\rATDT5551234\r\r\rLOGON\rSECRET\rsetx\r$$logoff\r");
    EXPECT_EQ(zel.err.find("Login Request"), std::string::npos);
}

// The prompt in capitals is never taken for "logon id:": three waits of about
// 4.4 s, then the failure ending. The run is ended during its second try.
TEST_F(ZELCommsE2E, ALogonPromptInAnotherLetterCaseIsNeverRecognised)
{
    StartSim({"5551234 connect host=order logon-text=\"LOGON ID:\""});
    const auto start = Clock::now();
    Started zel(BinPath("ZELComms"), {"/U", "/MP:1", "/MN:5551234", "/CN:logon", "/CP:secret"});
    // The second try has begun.
    ASSERT_TRUE(zel.WaitForOutput("Waiting for <Enter logon id:> Message ...\nOpening Comms Port1...\n", 40000))
        << zel.out << zel.err;
    zel.Signal(SIGTERM);
    EXPECT_EQ(zel.Wait(10000), 1);

    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3 * 6 * 730));
    EXPECT_EQ(zel.err.rfind("ZELComms: Login Request not Received: \n", 0), 0u) << zel.err;
    const std::string sent = ProgramBytes();
    EXPECT_EQ(sent.substr(0, sent.find("ATE0V1\r", 1)), "ATE0V1\rATE0\rATDT5551234\r\r\r\r")
        << "three lone carriage returns, no logon id";
}
