// The simulator's order host, driven through a recording line: the logon
// prompt's three timings and its letter case, the prompts that can be
// withheld, the logon check, line ends of every kind and "$$logoff".
#include "Hosts.h"
#include "OrderHost.h"
#include "PtyClient.h"
#include "SimConfig.h"
#include "SimTranscript.h"
#include "Simulator.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

using namespace zelsim;

namespace {

// Line that keeps each chunk the host sends and the last wake-up asked for, so a test reads the
// host's answers without a pseudo-terminal.
class RecordingLine : public Line {
public:
    std::vector<std::string> chunks;
    // Stays -1 while the host has asked for no wake-up, so a test can tell whether the logon
    // prompt waits on a timer.
    int64_t wakeAfter = -1;
    bool hungUp = false;

    void Send(std::string_view bytes) override { chunks.emplace_back(bytes); }
    void WakeAfter(int64_t ms) override { wakeAfter = ms; }
    void HangUp() override { hungUp = true; }
    // The clock stays at 0: timings are checked through the wake-up the host asks for, and OnTimer
    // is called by hand instead of when that time passes.
    int64_t NowMs() const override { return 0; }

    std::string Joined() const
    {
        std::string all;
        for (const std::string& chunk : chunks)
            all += chunk;
        return all;
    }
};

struct OrderCall {
    RecordingLine line;
    std::unique_ptr<HostDialogue> host;

    // Connects the host at once, so any timer it sets on connecting is already in wakeAfter when
    // the test begins.
    OrderCall(std::initializer_list<HostOptions::value_type> options) : host(MakeHost("order", HostOptions(options)))
    {
        host->OnConnect(line);
    }

    // The host's answer to `bytes` alone.
    std::string Say(std::string_view bytes)
    {
        // Counting the chunks first makes the answer hold only what this one call to OnBytes sent.
        const std::size_t before = line.chunks.size();
        host->OnBytes(line, bytes);
        std::string answer;
        for (std::size_t i = before; i < line.chunks.size(); ++i)
            answer += line.chunks[i];
        return answer;
    }

    // Fires the host's timer by hand and returns the last chunk it sent then, or an empty string
    // if it sent nothing.
    std::string Timer()
    {
        const std::size_t before = line.chunks.size();
        host->OnTimer(line);
        return before < line.chunks.size() ? line.chunks.back() : "";
    }
};

// With no logon option the prompt waits on a 500 ms timer; a return typed before it fires is
// answered with nothing.
TEST(OrderHost, AWholeCallAsTheProgramMakesIt)
{
    OrderCall call({{"id", "ZEL01"}, {"password", "SECRET"}});
    EXPECT_EQ(call.line.wakeAfter, 500);
    EXPECT_EQ(call.Say("\r"), "");  // nothing before the prompt is due
    EXPECT_EQ(call.Timer(), "\r\nlogon id:");
    EXPECT_EQ(call.Say("\r"), "");  // the prompt step's lone carriage return
    EXPECT_EQ(call.Say("ZEL01\r"), "\r\npassword:");
    EXPECT_EQ(call.Say("SECRET\r"), "\r\ncmd>");
    EXPECT_EQ(call.Say("setx\r"), "\r\ncmd>");
    EXPECT_EQ(call.Say("\r"), "\r\ncmd>");
    EXPECT_EQ(call.Say("SETX\r"), "\r\ncmd>");
    EXPECT_FALSE(call.line.hungUp);
    // The logoff line gets no words back, only the hang-up.
    EXPECT_EQ(call.Say("$$logoff\r"), "");
    EXPECT_TRUE(call.line.hungUp);
    EXPECT_EQ(call.Say("setx\r"), "");  // the call is over
}

TEST(OrderHost, LinesEndInCrLfOrCrLfAndMayArriveInPieces)
{
    // Each line end is tried on a fresh call, and the bytes later come one at a time, so the host
    // must keep a partial line between calls to OnBytes.
    for (const std::string end : {"\r", "\n", "\r\n"}) {
        OrderCall call({{"logon", "cr"}});
        // end.size() names the case in a failure: 1 for CR or LF alone, 2 for CR LF.
        EXPECT_EQ(call.Say(end), "\r\nlogon id:") << "end " << end.size();
        std::string answers;
        for (const char c : "zel01" + end + "pw" + end + "setx" + end)
            answers += call.Say(std::string(1, c));
        // With no id or password set, any id and password are let in, here in lower case, and a
        // command gets the prompt back.
        EXPECT_EQ(answers, "\r\npassword:\r\ncmd>\r\ncmd>") << "end " << end.size();
        // The logoff word is matched without regard to case.
        EXPECT_EQ(call.Say("$$LOGOFF" + end), "");
        EXPECT_TRUE(call.line.hungUp);
    }
}

TEST(OrderHost, TheLogonPromptComesLateInAnotherCaseOrNever)
{
    // With logon=cr no timer is set and a timer tick sends nothing; the prompt, in the logon-text
    // given, waits for a return.
    OrderCall afterReturn({{"logon", "cr"}, {"logon-text", "Logon ID:"}});
    EXPECT_EQ(afterReturn.line.wakeAfter, -1);
    EXPECT_EQ(afterReturn.Timer(), "");
    EXPECT_EQ(afterReturn.Say("\r"), "\r\nLogon ID:");

    // logon-delay sets the timer's length in milliseconds.
    OrderCall slow({{"logon-delay", "7000"}});
    EXPECT_EQ(slow.line.wakeAfter, 7000);

    // logon=never sets no timer and answers neither returns nor a logon id.
    OrderCall never({{"logon", "never"}});
    EXPECT_EQ(never.line.wakeAfter, -1);
    EXPECT_EQ(never.Say("\r\r\rZEL01\r"), "");
    EXPECT_EQ(never.Timer(), "");
}

TEST(OrderHost, WithheldPromptsLeaveTheProgramWaiting)
{
    // With password-prompt=no the id is taken but no password prompt follows it.
    OrderCall noPassword({{"logon", "cr"}, {"password-prompt", "no"}});
    noPassword.Say("\r");
    EXPECT_EQ(noPassword.Say("ZEL01\r"), "");

    // cmd-prompts counts the command prompts the host sends in all, the one after the password
    // included; with 0 not even that one comes.
    OrderCall noCommand({{"logon", "cr"}, {"cmd-prompts", "0"}});
    noCommand.Say("\rZEL01\r");
    EXPECT_EQ(noCommand.Say("PW\r"), "");
    EXPECT_EQ(noCommand.Say("setx\r"), "");

    // With 2, the prompts after the password and after the first command are sent, and the next
    // line gets none.
    OrderCall twoCommands({{"logon", "cr"}, {"cmd-prompts", "2"}});
    twoCommands.Say("\rZEL01\r");
    EXPECT_EQ(twoCommands.Say("PW\r"), "\r\ncmd>");
    EXPECT_EQ(twoCommands.Say("setx\r"), "\r\ncmd>");
    EXPECT_EQ(twoCommands.Say("\r"), "");
    EXPECT_EQ(twoCommands.Say("$$logoff\r"), "");  // logging off still hangs up
    EXPECT_TRUE(twoCommands.line.hungUp);
}

TEST(OrderHost, AWrongLogonIdOrPasswordIsRefusedAndTheHostHangsUp)
{
    struct Case {
        std::string id, password;
        bool accepted;
    };
    // Only the exact pair is let in: the id is matched with its case, a password one letter short
    // fails, and so does another id.
    for (const Case& c : {Case{"ZEL01", "SECRET", true}, Case{"zel01", "SECRET", false},
                          Case{"ZEL01", "SECRE", false}, Case{"ZEL02", "SECRET", false}}) {
        OrderCall call({{"logon", "cr"}, {"id", "ZEL01"}, {"password", "SECRET"}});
        call.Say("\r" + c.id + "\r");
        const std::string answer = call.Say(c.password + "\r");
        // A refusal is answered with kLogonRefusal as the whole answer, and the line is hung up at
        // once.
        EXPECT_EQ(answer, c.accepted ? "\r\ncmd>" : std::string(kLogonRefusal)) << c.id << "/" << c.password;
        EXPECT_EQ(call.line.hungUp, !c.accepted) << c.id << "/" << c.password;
    }
}

TEST(OrderHost, UnknownCommandsAnswerErrorThenThePrompt)
{
    OrderCall call({{"logon", "cr"}});
    call.Say("\rZEL01\rPW\r");
    EXPECT_EQ(call.Say("dir\r"), "\r\nERROR - UNKNOWN COMMAND: dir\r\ncmd>");
    // The error quotes the line it got, so the bound shows a line of 5000 characters is quoted
    // only in part.
    const std::string longLine(5000, 'x');
    EXPECT_LT(call.Say(longLine + "\r").size(), 200u);  // an overlong line is cut, not echoed whole
}

TEST(OrderHost, BadOptionValuesAreRefusedWhenThePhoneBookIsRead)
{
    // Each entry holds one bad order host option: an unknown logon mode, a negative or suffixed
    // delay, 0 for password-prompt, a negative prompt count, and banner, which this host does not
    // take.
    for (const char* entry : {"555 connect host=order logon=soon", "555 connect host=order logon-delay=-5",
                              "555 connect host=order logon-delay=1s", "555 connect host=order password-prompt=0",
                              "555 connect host=order cmd-prompts=-2", "555 connect host=order banner=x"}) {
        SimConfig config;
        // The bad value is refused while the entry is applied, before any call is made with it.
        EXPECT_THROW(ApplySetting(config, "number", entry), std::invalid_argument) << entry;
    }
    SimConfig config;
    // Good values for the options, quoted text included, are taken and the entry keeps its host.
    ApplySetting(config, "number", "555 connect host=order logon=cr logon-text=\"LOGON ID:\" cmd-prompts=3");
    EXPECT_EQ(LookUpNumber(config, "555").host, "order");
}

// The whole call over the pseudo-terminal, the bytes as the program sends them.
TEST(OrderHost, ACallOverTheLineEndsWithTheHostHangingUp)
{
    testsupport::TempPrefix prefix;
    SimConfig config;
    config.rate = 0;
    config.transcript = prefix.Root() + "/line.log";
    config.link = prefix.Prefix() + "/dosdevices/com1";
    // logon-delay=20 brings the prompt 20 ms after CONNECT, so the read for it is short.
    ApplySetting(config, "number", "5551234 connect host=order logon-delay=20 id=ZEL01 password=SECRET");
    Simulator sim(config);
    sim.Start();
    testsupport::PtyClient client(config.link);
    client.Write("ATE0V1\r");
    EXPECT_EQ(client.ReadUntil("OK\r\n"), "ATE0V1\r\r\nOK\r\n");
    client.Write("ATDT5551234\r");
    EXPECT_EQ(client.ReadUntil("logon id:"), "\r\nCONNECT 38400\r\n\r\nlogon id:");
    // The return and the id go as two writes, as the program sends them; the return gets no answer
    // of its own.
    client.Write("\r");
    client.Write("ZEL01\r");
    EXPECT_EQ(client.ReadUntil("password:"), "\r\npassword:");
    client.Write("SECRET\r");
    EXPECT_EQ(client.ReadUntil("cmd>"), "\r\ncmd>");
    client.Write("setx\r");
    EXPECT_EQ(client.ReadUntil("cmd>"), "\r\ncmd>");
    client.Write("$$logoff\r");
    // The host's hang-up reaches the program as the modem's NO CARRIER.
    EXPECT_EQ(client.ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    client.Write("AT\r");
    EXPECT_EQ(client.ReadUntil("OK\r\n"), "\r\nOK\r\n");  // back in command mode
    // Every byte the program wrote, the lone return included, is in the transcript in the order
    // written.
    EXPECT_EQ(JoinedBytes(ReadTranscript(config.transcript), "program"),
              "ATE0V1\rATDT5551234\r\rZEL01\rSECRET\rsetx\r$$logoff\rAT\r");
    sim.Stop();
}

}  // namespace
