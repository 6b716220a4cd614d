// The simulator's jobs, driven through a recording line: the order host's
// mailbox ($$DIR listing or its no-files line, $$REQUEST sending a batch by
// checksum XMODEM, $$ADD taking a file by CRC XMODEM, once=yes, refused
// commands, transfer faults for the first N transfers), the hostfile host's
// dialogue (password, READY, ETX, Command?, XXMODEM), and the sample batch.
#include "Hosts.h"
#include "SimConfig.h"
#include "SimXmodemFaults.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace zelsim;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// ETX is the break the hostfile host waits for before it asks "Command?".
constexpr char SOH = 1, EOT = 4, ACK = 6, NAK = 21, CAN = 24, ETX = 3;

// Collects everything sent in one string, which Call clears before each step, and records whether
// the host hung up.
class RecordingLine : public Line {
public:
    std::string sent;
    int64_t wakeAfter = -1;
    bool hungUp = false;

    void Send(std::string_view bytes) override { sent += bytes; }
    void WakeAfter(int64_t ms) override { wakeAfter = ms; }
    void HangUp() override { hungUp = true; }
    int64_t NowMs() const override { return 0; }
};

// A call to one host: what it answers to each piece the program sends.
struct Call {
    RecordingLine line;
    std::unique_ptr<HostDialogue> host;

    // OnConnect runs in the constructor, so any greeting stays in line.sent until the first Say or
    // Timer clears it.
    Call(std::string_view kind, const HostOptions& options) : host(MakeHost(kind, options)) { host->OnConnect(line); }

    // Returns only what the host sent in reply to these bytes.
    std::string Say(std::string_view bytes)
    {
        line.sent.clear();
        host->OnBytes(line, bytes);
        return line.sent;
    }
    std::string Timer()
    {
        line.sent.clear();
        host->OnTimer(line);
        return line.sent;
    }
};

// An order host call logged on as ZEL01, at the command prompt.
struct OrderCall : Call {
    // The logon answer is thrown away, so each test begins at the command prompt.
    explicit OrderCall(HostOptions options) : Call("order", With(std::move(options)))
    {
        Say("\rZEL01\rPW\r");
    }
    static HostOptions With(HostOptions options)
    {
        // Overwrites any logon option the test gave.
        options["logon"] = "cr";
        return options;
    }
};

// The order host sends by checksum XMODEM, so expected download frames use the one-byte checksum.
std::string Block(int number, std::string data)
{
    data.resize(128, 26);
    return std::string{SOH, static_cast<char>(number), static_cast<char>(255 - number)} + data +
           static_cast<char>(xmodem::Checksum(data));
}

// For uploads with $$ADD, which the host receives in CRC mode.
std::string CrcBlock(int number, std::string data)
{
    data.resize(128, 26);
    const uint16_t crc = xmodem::Crc16(data);
    return std::string{SOH, static_cast<char>(number), static_cast<char>(255 - number)} + data +
           static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

// Receives a checksum download as the program does: NAK, then ACK after each
// block; returns the data of the blocks, filler included, and leaves the
// transfer at its EOT, not yet acknowledged.
std::string Download(Call& call)
{
    std::string data;
    std::string frame = call.Say(std::string(1, NAK));
    // The loop runs while the reply is a whole 132-byte checksum frame; any other reply ends it
    // and must be a lone EOT.
    while (frame.size() == 132 && frame[0] == SOH) {
        // Byte 131 is the frame's checksum, computed over bytes 3 to 130.
        EXPECT_EQ(static_cast<unsigned char>(frame[131]), xmodem::Checksum(frame.substr(3, 128)));
        data += frame.substr(3, 128);
        frame = call.Say(std::string(1, ACK));
    }
    EXPECT_EQ(frame, std::string(1, EOT));
    return data;
}

std::string Padded(std::string data)
{
    // Rounds up to whole blocks: 317 bytes give (317 + 127) / 128 = 3 blocks, so 384 bytes.
    data.resize((data.size() + 127) / 128 * 128, 26);
    return data;
}

const std::string kNoFiles = "\r\nError - No Files Available\r\ncmd>";

// Each test gets its own temporary root holding a mailbox with one batch, elecinvc.
class OrderMailbox : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string folder = prefix.Root() + "/mailbox";
    // 4 + 12 + 300 + 1 = 317 bytes, which makes three blocks.
    std::string invoices = "TH1\nFHINVOICING\n" + std::string(300, 'x') + "\n";

    void SetUp() override
    {
        testsupport::MakeFolders(folder);
        WriteFile(folder + "/elecinvc", invoices);
    }
};

TEST_F(OrderMailbox, DirListsTheBatchOrAnswersTheNoFilesLineAndThePromptFollows)
{
    OrderCall call({{"mailbox", folder}});
    // The listing must name the batch and give its size in bytes.
    const std::string listing = call.Say("$$DIR ID=ZEL01 BATCHID=elecinvc FLAGS=!T\r");
    EXPECT_NE(listing.find("elecinvc"), std::string::npos) << listing;
    EXPECT_NE(listing.find(std::to_string(invoices.size())), std::string::npos) << listing;
    EXPECT_EQ(listing.find("ERROR"), std::string::npos);
    EXPECT_TRUE(listing.ends_with("\r\ncmd>")) << listing;

    // Its letter case is not "ERROR": the program must upper-case what it got.
    EXPECT_EQ(call.Say("$$dir ID=ZEL01 BATCHID=ordrsumm FLAGS=!T\r"), kNoFiles);

    WriteFile(folder + "/ordrsumm", "S");
    WriteFile(folder + "/.hidden", "H");
    // BATCHID=* lists every batch in name order and leaves out names starting with a dot.
    const std::string all = call.Say("$$DIR ID=ZEL01 BATCHID=* FLAGS=!T\r");
    EXPECT_LT(all.find("elecinvc"), all.find("ordrsumm")) << all;
    EXPECT_EQ(all.find(".hidden"), std::string::npos) << all;

    // nofiles-text replaces the text between the line breaks and the prompt.
    OrderCall other({{"mailbox", folder}, {"nofiles-text", "error: none"}});
    EXPECT_EQ(other.Say("$$DIR ID=ZEL01 BATCHID=ordrpc01 FLAGS=!T\r"), "\r\nerror: none\r\ncmd>");
    OrderCall empty({});  // no mailbox: nothing waits
    EXPECT_EQ(empty.Say("$$DIR ID=ZEL01 BATCHID=elecinvc FLAGS=!T\r"), kNoFiles);
}

TEST_F(OrderMailbox, CommandsWithWrongWordsAreRefusedWithAnErrorLineAndNoTransfer)
{
    // The ID must match the logon id exactly, case included. $$DIR needs FLAGS=!T and takes no
    // other words, and names with path parts or "." are refused. $$REQUEST takes no FLAGS, and
    // $$ADD needs XMIT=Y and a single batch name.
    for (const char* command : {
             "$$DIR ID=ZEL02 BATCHID=elecinvc FLAGS=!T",      // not the logon id
             "$$DIR ID=ZEL01 BATCHID=elecinvc",               // no flags
             "$$DIR ID=ZEL01 BATCHID=elecinvc FLAGS=T",       // other flags
             "$$DIR ID=ZEL01 BATCHID=elecinvc FLAGS=!T X=1",  // a word the command does not take
             "$$DIR ID=ZEL01 BATCHID=../mailbox/elecinvc FLAGS=!T",
             "$$REQUEST ID=ZEL01",
             "$$REQUEST ID=ZEL01 BATCHID=elecinvc FLAGS=!T",
             "$$REQUEST ID=zel01 BATCHID=elecinvc",
             "$$REQUEST ID=ZEL01 BATCHID=.",
             "$$ADD ID=ZEL01 BATCHID=ordrpc01",
             "$$ADD ID=ZEL01 BATCHID=ordrpc01 XMIT=N",
             "$$ADD ID=ZEL01 BATCHID=* XMIT=Y",
         }) {
        OrderCall call({{"mailbox", folder}});
        const std::string answer = call.Say(std::string(command) + "\r");
        EXPECT_TRUE(answer.starts_with("\r\nERROR - ") && answer.ends_with("\r\ncmd>")) << command << ": " << answer;
        // A NAK answered with nothing shows that no sender was left waiting.
        EXPECT_EQ(call.Say(std::string(1, NAK)), "") << command << ": no transfer runs";
        // $$logoff is answered with nothing, and the host hangs up.
        EXPECT_EQ(call.Say("$$logoff\r"), "");
        EXPECT_TRUE(call.line.hungUp) << command;
    }
}

TEST_F(OrderMailbox, RequestSendsTheBatchByChecksumXmodemThenThePromptAndTheNextCommandIsHeard)
{
    OrderCall call({{"mailbox", folder}});
    EXPECT_EQ(call.Say("$$REQUEST ID=ZEL01 BATCHID=elecinvc\r"), "") << "the sender waits for the NAK";
    // The REQUEST itself brings no text, and the blocks begin with the NAK that Download sends.
    EXPECT_EQ(Download(call), Padded(invoices));
    // The EOT's ACK and the next command may come in one piece.
    EXPECT_EQ(call.Say(std::string(1, ACK) + "$$logoff\r"), "\r\ncmd>");
    EXPECT_TRUE(call.line.hungUp);
    EXPECT_TRUE(Exists(folder + "/elecinvc")) << "without once=yes the batch stays";

    OrderCall none({{"mailbox", folder}});
    // A batch that is not in the mailbox brings the no-files line instead of a transfer.
    EXPECT_EQ(none.Say("$$REQUEST ID=ZEL01 BATCHID=ordrpc01\r"), kNoFiles);
}

TEST_F(OrderMailbox, RequestForEveryBatchSendsThemOneAfterTheOther)
{
    WriteFile(folder + "/a-first", "AAA");
    OrderCall call({{"mailbox", folder}});
    call.Say("$$REQUEST ID=ZEL01 BATCHID=*\r");
    // BATCHID=* sends every batch as one file, in name order: 3 + 317 = 320 bytes, padded to 384.
    EXPECT_EQ(Download(call), Padded("AAA" + invoices));
}

TEST_F(OrderMailbox, OnceServesABatchOnlyAfterAWholeDownloadAndFaultsSpoilOnlyTheFirstTransfers)
{
    // xfault-times=1 spoils only the first transfer, and the count carries over to the next call,
    // so the second call downloads cleanly.
    const HostOptions options = {{"mailbox", folder}, {"once", "yes"}, {"xfault-silence-after", "1"},
                                 {"xfault-times", "1"}};
    OrderCall failed(options);
    failed.Say("$$REQUEST ID=ZEL01 BATCHID=elecinvc\r");
    EXPECT_EQ(failed.Say(std::string(1, NAK)), Block(1, invoices.substr(0, 128)));
    // Silence after block 1 leaves the transfer unfinished.
    EXPECT_EQ(failed.Say(std::string(1, ACK)), "") << "the host fell silent after block 1";
    EXPECT_EQ(failed.Say(std::string(3, NAK)), "") << "and stays so";
    EXPECT_EQ(failed.Say("\r"), "\r\ncmd>") << "until the program types a line";
    // An unfinished download leaves the batch in the mailbox.
    EXPECT_NE(failed.Say("$$DIR ID=ZEL01 BATCHID=elecinvc FLAGS=!T\r"), kNoFiles) << "not delivered";

    OrderCall next(options);  // the next try: the fault is spent
    next.Say("$$REQUEST ID=ZEL01 BATCHID=elecinvc\r");
    EXPECT_EQ(Download(next), Padded(invoices));
    // Only after the EOT's ACK is the batch moved to delivered/, and from then on it is no longer
    // listed or sent.
    EXPECT_EQ(next.Say(std::string(1, ACK)), "\r\ncmd>");
    EXPECT_EQ(next.Say("$$DIR ID=ZEL01 BATCHID=elecinvc FLAGS=!T\r"), kNoFiles);
    EXPECT_EQ(next.Say("$$REQUEST ID=ZEL01 BATCHID=elecinvc\r"), kNoFiles);
    EXPECT_FALSE(Exists(folder + "/elecinvc"));
    EXPECT_EQ(ReadFile(folder + "/delivered/elecinvc"), invoices);
}

TEST_F(OrderMailbox, AddReceivesByCrcXmodemIntoNumberedFilesWithoutTheFiller)
{
    // 6 + 200 = 206 bytes: one full block and one of 78 bytes plus 50 of filler.
    const std::string order = "PO 1\r\n" + std::string(200, 'o');
    for (const std::string expected : {"added/ordrpc01.1", "added/ordrpc01.2"}) {
        OrderCall call({{"mailbox", folder}});
        // 'C' puts the upload in CRC mode.
        EXPECT_EQ(call.Say("$$ADD ID=ZEL01 BATCHID=ordrpc01 XMIT=Y\r"), "C");
        EXPECT_EQ(call.Say(CrcBlock(1, order.substr(0, 128))), std::string(1, ACK));
        EXPECT_EQ(call.Say(CrcBlock(2, order.substr(128))), std::string(1, ACK));
        EXPECT_FALSE(Exists(folder + "/" + expected)) << "stored only once it is whole";
        // The EOT's ACK and the prompt come in one piece, and the file is written only then, under
        // added/ with a counter: .1 for the first upload and .2 for the next.
        EXPECT_EQ(call.Say(std::string(1, EOT)), std::string(1, ACK) + "\r\ncmd>");
        // The stored file is the 206 bytes sent, without the filler.
        EXPECT_EQ(ReadFile(folder + "/" + expected), order);
    }

    OrderCall cancelled({{"mailbox", folder}});
    cancelled.Say("$$ADD ID=ZEL01 BATCHID=ordrpc01 XMIT=Y\r");
    cancelled.Say(CrcBlock(1, order.substr(0, 128)));
    // Five CAN end the upload, return to the prompt and store nothing, so no .3 file appears.
    EXPECT_EQ(cancelled.Say(std::string(5, CAN)), "\r\ncmd>");
    EXPECT_FALSE(Exists(folder + "/added/ordrpc01.3"));

    OrderCall nowhere({});  // no mailbox to take it
    // Without a mailbox, $$ADD is refused with an error line.
    EXPECT_TRUE(nowhere.Say("$$ADD ID=ZEL01 BATCHID=ordrpc01 XMIT=Y\r").starts_with("\r\nERROR - "));
}

class HostfileHostTest : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string folder = prefix.Root() + "/hostfiles";
    // 154 bytes, which makes two blocks; "secret" is written outside the folder so that ../secret
    // can be tried.
    std::string archive = std::string("PK\x03\x04", 4) + std::string(150, 'z');

    void SetUp() override
    {
        testsupport::MakeFolders(folder);
        WriteFile(folder + "/DATA.Z01", archive);
        WriteFile(prefix.Root() + "/secret", "S");
    }
    HostOptions Options() const { return {{"folder", folder}, {"password", "OPEN"}}; }
};

TEST_F(HostfileHostTest, PasswordReadyEtxCommandThenTheFileByXmodemAndThePromptAgain)
{
    Call call("hostfile", Options());
    // The host first waits 500 ms before it prompts for the password.
    EXPECT_EQ(call.line.wakeAfter, 500);
    EXPECT_EQ(call.Say("\r"), "") << "nothing before the prompt";
    EXPECT_EQ(call.Timer(), "\r\nPassword:");
    // A password split over several pieces is collected until the CR.
    EXPECT_EQ(call.Say("OP"), "");
    EXPECT_EQ(call.Say("EN\r"), "\r\nREADY\r\n");
    // Commands before the ETX are ignored.
    EXPECT_EQ(call.Say("XXMODEM DATA.Z01\r"), "") << "nothing is taken before the ETX";
    EXPECT_EQ(call.Say(std::string(1, ETX)), "\r\nCommand?");
    EXPECT_EQ(call.Say("XXMODEM DATA.Z01\r"), "");
    EXPECT_EQ(Download(call), Padded(archive));
    EXPECT_EQ(call.Say(std::string(1, ACK)), "\r\nCommand?");
    EXPECT_FALSE(call.line.hungUp);
}

TEST_F(HostfileHostTest, AWrongPasswordIsRefusedAndTheHostHangsUp)
{
    Call call("hostfile", Options());
    call.Timer();
    // The password is matched with its case, so "open" is refused.
    EXPECT_EQ(call.Say("open\r"), "\r\nINVALID PASSWORD\r\n");
    EXPECT_TRUE(call.line.hungUp);
    // After the hang-up the host answers nothing.
    EXPECT_EQ(call.Say(std::string(1, ETX)), "");
}

TEST_F(HostfileHostTest, RequestsForNoFileOfTheFolderAreAnsweredAtThePrompt)
{
    struct Case {
        const char* line;
        std::string answer;
    };
    // File names are matched with their case and only inside the folder; an empty name and
    // ../secret are not found, and a lower-case command is unknown.
    for (const Case& c : {Case{"XXMODEM NOSUCH.ZIP", "\r\nFILE NOT FOUND: NOSUCH.ZIP\r\nCommand?"},
                          Case{"XXMODEM ", "\r\nFILE NOT FOUND: \r\nCommand?"},
                          Case{"XXMODEM ../secret", "\r\nFILE NOT FOUND: ../secret\r\nCommand?"},
                          Case{"xxmodem DATA.Z01", "\r\nUNKNOWN COMMAND\r\nCommand?"},
                          Case{"XXMODEM data.z01", "\r\nFILE NOT FOUND: data.z01\r\nCommand?"}}) {
        // No password option means any password is taken; prompt-delay 0 leaves the prompt to the
        // first timer.
        Call call("hostfile", {{"folder", folder}, {"prompt-delay", "0"}});  // any password
        call.Timer();
        EXPECT_EQ(call.Say("\r"), "\r\nREADY\r\n");
        call.Say(std::string(1, ETX));
        EXPECT_EQ(call.Say(std::string(c.line) + "\r"), c.answer) << c.line;
        EXPECT_EQ(call.Say(std::string(1, NAK)), "") << c.line << ": no transfer runs";
    }
}

TEST(SimulatorJobs, BadJobOptionValuesAreRefusedWhenThePhoneBookIsRead)
{
    // once takes only yes, xfault-times cannot be negative, xfault-silence-after needs a number,
    // mailbox is not an option of the hostfile host, and folder is not an option of the order
    // host.
    for (const char* entry : {"555 connect host=order once=1", "555 connect host=order xfault-times=-1",
                              "555 connect host=order xfault-silence-after=x", "555 connect host=hostfile mailbox=x",
                              "555 connect host=hostfile prompt-delay=soon", "555 connect host=order folder=x"}) {
        SimConfig config;
        EXPECT_THROW(ApplySetting(config, "number", entry), std::invalid_argument) << entry;
    }
    SimConfig config;
    ApplySetting(config, "number",
                 "555 connect host=order mailbox=/tmp/m once=yes nofiles-text=ERROR xfault-corrupt=2 xfault-times=1");
    // Quoted values are accepted in an entry.
    ApplySetting(config, "number", "556 connect host=hostfile folder=/tmp/h password=PW prompt-text=\"PASSWORD:\"");
    EXPECT_EQ(LookUpNumber(config, "556").host, "hostfile");
}

// The demo's invoice batch, as the host keeps it: line feeds only, invoices
// that start with 00000 at 14-18, one with a short number, the last without TT.
TEST(SimulatorJobs, TheSampleBatchHoldsTheInvoicesTheDemoSplits)
{
    const std::string sample = ReadFile(ZELSIM_SAMPLES_DIR "/elecinvc");
    EXPECT_EQ(sample.find('\r'), std::string::npos);
    // The loop below needs a final '\n': otherwise find returns npos and at wraps round to 0, so
    // the loop would never end. The ASSERT must stay before it.
    ASSERT_TRUE(sample.ends_with("\n"));
    std::vector<std::string> starts;
    std::string lastTag;
    for (std::size_t at = 0; at < sample.size();) {
        const std::size_t end = sample.find('\n', at);
        const std::string line = sample.substr(at, end - at);
        // An invoice starts on an FD line longer than 20 characters with 00000 at offsets 13 to
        // 17; its number is taken from offsets 2 to 6.
        if (line.starts_with("FD") && line.size() > 20 && line.substr(13, 5) == "00000")
            starts.push_back(line.substr(2, 5));
        // Only the last line's tag is kept when the loop ends.
        lastTag = line.substr(0, 2);
        at = end + 1;
    }
    // The short number comes padded with spaces to five characters.
    EXPECT_EQ(starts, (std::vector<std::string>{"10231", "10232", "  12 ", "10245"}));
    EXPECT_EQ(lastTag, "FD");
    EXPECT_NE(sample.find("\nFHINVOICING   "), std::string::npos);
}

}  // namespace
