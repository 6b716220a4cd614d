// zelsim as a program: its ready line, its link in the machine folder, a
// config file, the transcript, and the ways it ends.
#include "PtyClient.h"
#include "RunProgram.h"
#include "SimProcess.h"
#include "SimTranscript.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;
using testsupport::BinPath;
using testsupport::PtyClient;

namespace {

// Writes one line to the port and passes only when ReadUntil hands back exactly the expected
// answer; a mismatch is recorded but the test goes on with the next exchange.
void Exchange(PtyClient& client, std::string_view line, const std::string& answer)
{
    client.Write(line);
    EXPECT_EQ(client.ReadUntil(answer), answer);
}

TEST(Zelsim, PlaysTheModemOnTheComPortAndRemovesItsLinkOnSigterm)
{
    testsupport::TempPrefix prefix;
    const std::string transcript = prefix.Root() + "/line.log";
    const std::string conf = prefix.Root() + "/sim.conf";
    // The config holds a comment line, a rate, one number whose call ends busy, and the transcript
    // path that is read back after the simulator stops.
    testsupport::WriteFile(conf, "# modem for the test\nrate 9600\nnumber 555-1234 busy\ntranscript " + transcript + "\n");
    const std::string link = prefix.Prefix() + "/dosdevices/com1";

    zelsim::SimProcess sim(BinPath("zelsim"), {"--com", "1", "--config", conf, "--rate=0"});
    // rfind with position 0 gives 0 only when the device path starts with "/dev/pts/", so the
    // simulator must sit on a pseudo-terminal.
    EXPECT_EQ(sim.DevicePath().rfind("/dev/pts/", 0), 0u) << sim.DevicePath();
    EXPECT_EQ(fs::read_symlink(link), sim.DevicePath());
    {
        PtyClient client(link);
        // Echo is still on for the first command, so the command comes back ahead of its result;
        // ATE0 turns echo off, so the second answer is the result alone.
        Exchange(client, "ATE0V1\r", "ATE0V1\r\r\nOK\r\n");
        Exchange(client, "ATE0\r", "\r\nOK\r\n");
        // The config writes the number as 555-1234, yet dialling 5551234 still meets its busy
        // outcome.
        Exchange(client, "ATDT5551234\r", "\r\nBUSY\r\n");
    }
    // The client's block has already closed the port; stopping must end with status 0 and take the
    // com1 link away.
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(fs::is_symlink(link));
    const auto records = zelsim::ReadTranscript(transcript);
    // Only the "program" side is joined: the three commands as they were written, without the
    // simulator's answers.
    EXPECT_EQ(zelsim::JoinedBytes(records, "program"), "ATE0V1\rATE0\rATDT5551234\r");
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2].bytes, "hangup");
    EXPECT_EQ(records.back().bytes, "stop");
}

// Started first on a machine folder that does not exist yet, it sets the
// folder up as the programs would (drives c: and z:) before making its link,
// so the programs started after it still find their drive C:.
TEST(Zelsim, SetsUpAFreshMachineFolderBeforeLinkingItsPort)
{
    testsupport::TempPrefix prefix;
    fs::remove_all(prefix.Prefix());
    zelsim::SimProcess sim(BinPath("zelsim"), {"--com", "1", "--rate=0"});
    EXPECT_EQ(fs::read_symlink(prefix.Prefix() + "/dosdevices/com1"), sim.DevicePath());
    EXPECT_EQ(fs::read_symlink(prefix.Prefix() + "/dosdevices/c:"), "../drive_c");
    EXPECT_TRUE(fs::is_directory(prefix.DriveC() + "/WINDOWS"));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(Zelsim, EndsOnSigintAfterItsCallLimitOrItsLifetime)
{
    testsupport::TempPrefix prefix;
    const std::string link = prefix.Prefix() + "/dosdevices/com2";
    {
        // With a limit of one call, opening and closing a single client is enough for the
        // simulator to end by itself with status 0.
        zelsim::SimProcess sim(BinPath("zelsim"), {"--link", link, "--calls", "1"});
        { PtyClient client(link); }
        EXPECT_EQ(sim.WaitExit(10000), 0);
        EXPECT_FALSE(fs::is_symlink(link));
    }
    {
        zelsim::SimProcess sim(BinPath("zelsim"), {"--link", link, "--lifetime", "1"});
        EXPECT_EQ(sim.WaitExit(10000), 0);
    }
    {
        zelsim::SimProcess sim(BinPath("zelsim"), {"--link", link});
        ::kill(sim.Pid(), SIGINT);
        // SIGINT ends it with status 0, like the call limit, and its link is removed.
        EXPECT_EQ(sim.WaitExit(10000), 0);
        EXPECT_FALSE(fs::is_symlink(link));
    }
}

TEST(Zelsim, BadSettingsEndItWithStatus2AndTheReason)
{
    // "ringing" is no outcome the simulator knows, so it stops with status 2, writes nothing to
    // standard output and names the outcome on standard error.
    const testsupport::RunResult result = testsupport::RunProgram("zelsim", {"--number", "555 ringing"}, "", 30);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("zelsim: unknown outcome 'ringing'"), std::string::npos) << result.err;
}

TEST(Zelsim, HelpNamesTheSettingsAndTheHosts)
{
    const testsupport::RunResult result = testsupport::RunProgram("zelsim", {"--help"}, "", 30);
    EXPECT_EQ(result.status, 0);
    for (const char* word : {"--number", "--unknown", "--transcript", "echo:", "silent:"})
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
}

}  // namespace
