// XmodemReceive against a scripted host sender on a fake clock.
#include "XmodemFixture.h"
#include "XmodemFrames.h"

#include "diskspace.h"
#include "hooks.h"
#include "program.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace xmodemtest;
using TMisc::XmodemReceive;

namespace {

class Receive : public XmodemFixture {
protected:
    std::string host = c + "/IMPORT/elecinvc.txt.tmp";

    int32_t Run(std::vector<ScriptedSender::Step> script, std::string path = "C:\\IMPORT\\elecinvc.txt.tmp")
    {
        ScriptedSender sender(port, std::move(script));
        return XmodemReceive(path, &status);
    }
};

std::string Filled(const std::string& file)
{
    std::string padded = file;
    padded.resize((file.size() + 127) / 128 * 128, 26);
    return padded;
}

}  // namespace

TEST_F(Receive, ThreeHundredBytesArriveAsThreeBlocksWithTheSendersFiller)
{
    const std::string file = Pattern(300);
    std::string path = "\"C:\\IMPORT\\elecinvc.txt.tmp\"";
    testsupport::WriteFile(host, "an older file");
    ScriptedSender sender(port, ScriptedSender::FileScript(file));
    ASSERT_EQ(XmodemReceive(path, &status), TMisc::kReceived);

    EXPECT_EQ(path, "C:\\IMPORT\\elecinvc.txt.tmp");  // the quotes are gone from the caller's variable
    EXPECT_EQ(testsupport::ReadFile(host), Filled(file)) << "it replaces the older file";
    EXPECT_FALSE(fs::exists(host + ".part"));
    // The first EOT is answered with NAK; the sender's second is the end.
    EXPECT_EQ(port.written, kNakText + kAckText + kAckText + kAckText + kNakText + kAckText);
    EXPECT_EQ(status.History().front(), "XMODEM: Waiting for first packet");
    EXPECT_EQ(status.Text(), "Recv. elecinvc.txt.tmp (Xmodem). Packet#3 Bytes:  KB");
}

// The end is acknowledged only once the file has its name: a host that
// counts the batch as delivered on that ACK never does so for a file that
// is still only a ".part".
TEST_F(Receive, TheEndIsAcknowledgedOnlyOnceTheFileHasItsName)
{
    ScriptedSender sender(port, ScriptedSender::FileScript(Pattern(300)));
    std::vector<bool> namedAtAck;
    port.onOutput = [&, played = port.onOutput](const std::string& bytes) {
        if (bytes == kAckText)
            namedAtAck.push_back(fs::exists(host) && !fs::exists(host + ".part"));
        played(bytes);
    };
    std::string path = "C:\\IMPORT\\elecinvc.txt.tmp";

    ASSERT_EQ(XmodemReceive(path, &status), TMisc::kReceived);

    EXPECT_EQ(namedAtAck, (std::vector<bool>{false, false, false, true}));
}

// A whole file that cannot take its name is not kept, and its end is never
// acknowledged: the host must not count it as delivered.
TEST_F(Receive, AFileThatCannotTakeItsNameIsNeitherKeptNorAcknowledged)
{
    fs::create_directories(host);  // a folder stands where the file should go
    ScriptedSender sender(port, ScriptedSender::FileScript(Pattern(300)));
    std::string path = "C:\\IMPORT\\elecinvc.txt.tmp";

    EXPECT_EQ(XmodemReceive(path, &status), TMisc::kReceiveGaveUp);

    EXPECT_EQ(port.written, kNakText + kAckText + kAckText + kAckText + kNakText) << "the end is not acknowledged";
    EXPECT_FALSE(fs::exists(host + ".part"));
    EXPECT_TRUE(fs::is_directory(host));
}

TEST_F(Receive, AnEotBeforeAnyBlockIsAnEmptyFile)
{
    ASSERT_EQ(Run(ScriptedSender::FileScript("")), TMisc::kReceived);
    EXPECT_EQ(testsupport::ReadFile(host), "");
    EXPECT_EQ(port.written, kNakText + kNakText + kAckText);
}

TEST_F(Receive, ALongFileWrapsBlockNumbersAndCountsKilobytes)
{
    const std::string file = Pattern(257 * 128 + 5);  // 258 blocks: 256 is numbered 0
    ASSERT_EQ(Run(ScriptedSender::FileScript(file)), TMisc::kReceived);
    EXPECT_EQ(testsupport::ReadFile(host), Filled(file));
    const std::string name = "Recv. elecinvc.txt.tmp (Xmodem). Packet#";
    EXPECT_TRUE(StatusShown(name + "4 Bytes:  KB"));   // 0.5 KB rounds to 0: no digits
    EXPECT_TRUE(StatusShown(name + "8 Bytes: 1 KB"));
    EXPECT_TRUE(StatusShown(name + "12 Bytes: 2 KB"));  // 1.5 rounds to even
    EXPECT_TRUE(StatusShown(name + "20 Bytes: 2 KB"));  // 2.5 rounds to even
    EXPECT_EQ(status.Text(), name + "258 Bytes: 32 KB");
}

TEST(KilobytesText, GroupsThousandsAndRoundsHalvesToEven)
{
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, " KB"},        {3, " KB"},         {4, " KB"},      {5, "1 KB"},
        {28, "4 KB"},      {7996, "1,000 KB"}, {8000, "1,000 KB"}, {8'000'000, "1,000,000 KB"},
        {1'000'004, "125,000 KB"}, {2'147'483'647, "268,435,456 KB"},
    };
    for (const auto& [blocks, text] : cases)
        EXPECT_EQ(TMisc::Xmodem::KilobytesText(blocks), text) << blocks;
}

TEST_F(Receive, ABadBlockEndsTheTransferSilentlyAndDeletesTheFile)
{
    const std::string one = ChecksumFrame(1, Pattern(128, 1));
    const std::string two = ChecksumFrame(2, Pattern(128, 2));
    std::string badSum = two;
    badSum.back() = static_cast<char>(badSum.back() + 1);
    struct Case {
        const char* what;
        std::vector<ScriptedSender::Step> script;
        int32_t result;
        std::string written;  // all the receiver ever sends
    };
    const std::vector<Case> cases = {
        {"the block before the one just accepted", {{one}, {two}, {one}}, TMisc::kBlockOutOfSequence,
         kNakText + kAckText + kAckText},
        {"a repeat of the block just accepted with a wrong checksum", {{one}, {one.substr(0, 131) + '\x01'}},
         TMisc::kChecksumMismatch, kNakText + kAckText},
        {"a first block numbered 0", {{ChecksumFrame(0, "x")}}, TMisc::kBlockOutOfSequence, kNakText},
        {"a skipped number", {{one}, {ChecksumFrame(3, "x")}}, TMisc::kBlockOutOfSequence, kNakText + kAckText},
        {"a wrong checksum", {{one}, {badSum}}, TMisc::kChecksumMismatch, kNakText + kAckText},
        {"bytes after the checksum", {{one + "\r\n"}}, TMisc::kChecksumMismatch, kNakText},
        // The checksum is the frame's 132nd byte, not whatever ends the text.
        {"a wrong checksum followed by the right one", {{one}, {badSum + two.back()}}, TMisc::kChecksumMismatch,
         kNakText + kAckText},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        port.written.clear();
        testsupport::WriteFile(host, "an older file");
        EXPECT_EQ(Run(k.script), k.result);
        EXPECT_EQ(port.written, k.written);
        // The blocks went beside it, and are gone.
        EXPECT_EQ(testsupport::ReadFile(host), "an older file");
        EXPECT_FALSE(fs::exists(host + ".part"));
    }
}

TEST_F(Receive, NoiseBeforeSohIsDroppedAndABlockMayComeInPieces)
{
    // The checksum of this block is 4, the code of EOT, and arrives alone:
    // inside a block it is the block's last byte, not the end of the file.
    std::string data(128, '\0');
    data[0] = 4;
    const std::string frame = ChecksumFrame(1, data);
    ASSERT_EQ(frame.back(), kEot);
    const std::string next = ChecksumFrame(2, Pattern(128));
    const std::vector<ScriptedSender::Step> script = {
        {"\r\nline noise", "++" + frame.substr(0, 60), frame.substr(60, 71), frame.substr(131)},
        {"\x7f\x7f" + next},
        {kEotText},
    };
    ASSERT_EQ(Run(script), TMisc::kReceived);
    EXPECT_EQ(testsupport::ReadFile(host), data + Pattern(128));
}

TEST_F(Receive, AnEotInABurstOfTenOrMoreIsNotTheEnd)
{
    const std::string frame = ChecksumFrame(1, "abc");
    ASSERT_EQ(Run({{frame}, {kEotText + "123456789", kEotText + "12345678", kEotText}}), TMisc::kReceived);
    // The long burst is dropped; the short one is answered with NAK, the lone EOT after it is the end.
    EXPECT_EQ(port.written, kNakText + kAckText + kNakText + kAckText);
    EXPECT_EQ(testsupport::ReadFile(host), Filled("abc"));
}

// A short burst that begins with EOT may be noise: it is answered with NAK,
// and only a second one with no new block in between, or silence until the
// time-out, ends the file. A block instead shows that it was noise; a good
// repeat of the block just accepted is acknowledged and dropped.
TEST_F(Receive, OnlyARepeatedEotOrSilenceAfterItEndsTheFile)
{
    const std::string file = Pattern(3 * 128);
    const std::vector<std::string> f = ChecksumFrames(file);
    const std::string ack = kAckText, nak = kNakText;
    const std::string cancel(5, kCan);
    struct Case {
        const char* what;
        std::vector<ScriptedSender::Step> script;
        bool repeatsEot;
        int32_t result;
        std::string written;
        std::string kept;  // the file afterwards (result 0)
    };
    const std::vector<Case> cases = {
        {"a stray EOT between two blocks", {{f[0]}, {kEotText, f[1]}, {f[2]}, {kEotText}}, true, TMisc::kReceived,
         nak + ack + nak + ack + ack + nak + ack, file},
        {"a stray EOT, then the sender's block again after our NAK",
         {{f[0]}, {kEotText, f[1]}, {f[1]}, {f[2]}, {kEotText}}, true, TMisc::kReceived,
         nak + ack + nak + ack + ack + ack + nak + ack, file},
        {"a block sent again because its ACK was lost", {{f[0]}, {f[0]}, {f[1]}, {f[2]}, {kEotText}}, true,
         TMisc::kReceived, nak + ack + ack + ack + ack + nak + ack, file},
        {"an EOT sent once, then silence", {{f[0]}, {f[1]}, {f[2]}, {kEotText}}, false, TMisc::kReceived,
         nak + ack + ack + ack + nak + nak + nak + nak + ack, file},
        {"an EOT sent once, then the host's prompt and silence", {{f[0]}, {f[1]}, {f[2]}, {kEotText, "\r\ncmd>"}},
         false, TMisc::kReceived, nak + ack + ack + ack + nak + nak + nak + nak + ack, file},
        {"a stray EOT, then the sender's cancel", {{f[0]}, {kEotText, cancel}}, true, TMisc::kReceiveTimeout,
         nak + ack + nak + nak + nak + nak, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        port.written.clear();
        fs::remove(host);
        std::string path = "C:\\IMPORT\\elecinvc.txt.tmp";
        ScriptedSender sender(port, k.script);
        sender.repeatsEot = k.repeatsEot;

        EXPECT_EQ(XmodemReceive(path, &status), k.result);

        EXPECT_EQ(port.written, k.written);
        if (k.result == TMisc::kReceived)
            EXPECT_EQ(testsupport::ReadFile(host), k.kept);
        else
            EXPECT_FALSE(fs::exists(host));
    }
}

// Block 255 is followed by block 0; a repeat of block 255 is still a repeat.
TEST_F(Receive, ARepeatOfBlock255IsDroppedAcrossTheWrap)
{
    const std::string file = Pattern(256 * 128);
    std::vector<ScriptedSender::Step> script;
    for (const std::string& frame : ChecksumFrames(file))
        script.push_back({frame});
    script.insert(script.begin() + 255, {script[254]});  // block 255 twice
    script.push_back({kEotText});
    ASSERT_EQ(Run(script), TMisc::kReceived);
    EXPECT_EQ(testsupport::ReadFile(host), file);
}

// A download that would take its disk below the floor (the larger of 5% of
// its size and 64 MB) is cancelled and deleted before the block that would.
TEST_F(Receive, ADownloadThatWouldFillTheDiskIsCancelledAndDeleted)
{
    const uint64_t size = 10ull << 30;  // 10 GB: the floor is 512 MB
    const uint64_t floor = size / 20;
    std::vector<std::string> asked;
    platform::Hooks disk;
    disk.diskSpace = [&](const std::string& hostPath) {
        asked.push_back(hostPath);
        const uint64_t used = fs::exists(host + ".part") ? fs::file_size(host + ".part") : 0;
        return std::optional<platform::DiskSpace>({floor + 300 - used, size});
    };
    platform::ScopedHooks fakeDisk(disk);

    EXPECT_EQ(Run(ScriptedSender::FileScript(Pattern(1000))), TMisc::kReceiveDiskFull);

    // Two blocks fit above the floor (300 bytes), the third does not.
    EXPECT_EQ(port.written, kNakText + kAckText + kAckText + kCancel);
    EXPECT_EQ(status.Text(), "XMODEM ERROR: Disk full");
    EXPECT_FALSE(fs::exists(host + ".part"));
    EXPECT_FALSE(fs::exists(host));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), host + ".part") << "the disk of the file itself";
}

TEST(DiskSpace, TheFloorIsTheLargerOfFivePercentAnd64MB)
{
    constexpr uint64_t MB = 1024 * 1024;
    struct Case {
        platform::DiskSpace space;
        uint64_t adding;
        bool tooLittle;
    };
    const std::vector<Case> cases = {
        {{100 * MB, 1000 * MB}, 36 * MB, false},      // 64 MB floor on a small disk: 36 MB may go
        {{100 * MB, 1000 * MB}, 36 * MB + 1, true},
        {{600 * MB, 10000 * MB}, 100 * MB, false},    // 5% of 10,000 MB: 500 MB floor
        {{600 * MB, 10000 * MB}, 100 * MB + 1, true},
        {{10 * MB, 1000 * MB}, 0, true},              // already below the floor
    };
    for (const Case& k : cases)
        EXPECT_EQ(platform::LeavesTooLittle(k.space, k.adding), k.tooLittle) << k.space.available << " " << k.adding;
    EXPECT_EQ(platform::SpaceFloorText({0, 10000 * MB}), "500 MB");
}

TEST_F(Receive, SilenceBeforeTheFirstBlockRepeatsNakThenTimesOut)
{
    const int64_t start = clock.now;
    std::vector<int64_t> sentAt;
    port.onOutput = [&](const std::string&) { sentAt.push_back(clock.now - start); };
    std::string path = "C:\\IMPORT\\elecinvc.txt.tmp";
    EXPECT_EQ(XmodemReceive(path, &status), TMisc::kReceiveTimeout);
    // At the start and after every 30 empty polls of 100 ms: polls 30, 60, ..., 180.
    EXPECT_EQ(port.written, std::string(7, kNak));
    EXPECT_EQ(sentAt, (std::vector<int64_t>{0, 3000, 6000, 9000, 12000, 15000, 18000}));
    EXPECT_EQ(clock.Count("sleep 100"), 200);
    EXPECT_GE(Elapsed(start), 20'000);
    EXPECT_TRUE(StatusShown("XMODEM: Waiting for first packet. Retry:1"));
    EXPECT_TRUE(StatusShown("XMODEM: Waiting for first packet. Retry:6"));
    EXPECT_EQ(status.Text(), "XMODEM ERROR: Timeout");
    EXPECT_FALSE(fs::exists(host));
}

TEST_F(Receive, SilenceAfterABlockGivesUpSooner)
{
    const int64_t start = clock.now;
    EXPECT_EQ(Run({{ChecksumFrame(1, "a")}, {ChecksumFrame(2, "b")}}), TMisc::kReceiveTimeout);
    EXPECT_EQ(port.written, kNakText + kAckText + kAckText + std::string(3, kNak));
    EXPECT_TRUE(StatusShown("XMODEM: Req Resend Packet# 2 Retry:3"));
    EXPECT_EQ(status.Text(), "XMODEM ERROR: Timeout");
    EXPECT_LT(Elapsed(start), 12'000);
    EXPECT_FALSE(fs::exists(host));
}

TEST_F(Receive, AnAbortDeletesThePartialFile)
{
    clock.onPump = [this] {
        if (port.outputs.size() == 3)  // NAK and two ACKs
            modZELComms::AbortRequested = true;
    };
    EXPECT_EQ(Run(ScriptedSender::FileScript(Pattern(1000))), TMisc::kReceiveAborted);
    EXPECT_EQ(port.written, kNakText + kAckText + kAckText);
    EXPECT_EQ(status.Text(), "Abort requested");
    EXPECT_FALSE(fs::exists(host));
}

TEST_F(Receive, AFileThatCannotBeWrittenIsTriedElevenTimesThenGivesUp)
{
    const std::string path = "C:\\NO SUCH FOLDER\\in.tmp";
    EXPECT_EQ(Run(ScriptedSender::FileScript("abc"), path), TMisc::kReceiveGaveUp);
    ASSERT_EQ(popups.size(), 11u);
    EXPECT_EQ(popups[0].rfind("Error: " + path, 0), 0u) << popups[0];
    EXPECT_NE(popups[0].find(" in XMODEM"), std::string::npos) << popups[0];
    const std::string log = testsupport::ReadFile(c + "/" + platform::ProgramName() + "_msg.log");
    EXPECT_NE(log.find("No such file or directory in XMODEM"), std::string::npos) << log;
    EXPECT_EQ(port.written, "");  // nothing was asked of the host
}

TEST_F(Receive, APortErrorIsLoggedAndTheStepTriedAgain)
{
    port.failing = {"InBufferCount"};  // emptying the port at the start fails once
    onPopup = [this] { port.failing.clear(); };
    testsupport::WriteFile(host, std::string(1000, 'o'));  // an older, longer file is replaced
    ASSERT_EQ(Run(ScriptedSender::FileScript("abc")), TMisc::kReceived);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0], "Error: COM1 (fake): InBufferCount failed in XMODEM");
    EXPECT_EQ(testsupport::ReadFile(host), Filled("abc"));
}

TEST(BlockChecks, ChecksumAndCrcOfKnownData)
{
    EXPECT_EQ(TMisc::Checksum8(""), std::string(1, '\0'));
    EXPECT_EQ(TMisc::Checksum8("abc"), "\x26");  // 294 mod 256
    EXPECT_EQ(TMisc::Checksum8(std::string(128, '\xff')), "\x80");
    EXPECT_EQ(TMisc::Crc16Xmodem(std::string(128, '\0')), 0);
    EXPECT_EQ(TMisc::Crc16Xmodem("abc"), 0x9DD6);
    EXPECT_EQ(TMisc::Crc16Xmodem("123456789"), 0x31C3);
}
