// XmodemSend against a scripted host receiver on a fake clock.
#include "XmodemFixture.h"
#include "error.h"

#include <algorithm>
#include <functional>

using namespace xmodemtest;
using TMisc::XmodemSend;

namespace {

class Send : public XmodemFixture {
protected:
    ScriptedReceiver receiver{port};

    // Writes po.txt under the fixture's folder c, then sends the Windows-style path. The default
    // path must name that same file, which the passing tests show it does. A different path
    // argument still writes po.txt.
    int32_t Run(const std::string& content, const std::string& path = "C:\\IMPORT\\po.txt")
    {
        testsupport::WriteFile(c + "/IMPORT/po.txt", content);
        return XmodemSend(path, &status, 128);
    }
};

// The frame's data if its header and CRC are right, else a failure.
::testing::AssertionResult FrameHolds(const std::string& frame, int number, const std::string& data)
{
    // 133 bytes make one frame: SOH, the block number, its complement, 128 data bytes and a
    // two-byte CRC.
    if (frame.size() != 133 || frame[0] != kSoh)
        return ::testing::AssertionFailure() << "not a 133-byte SOH frame";
    // The complement byte makes the number and its check add up to 255. For example, block 3
    // carries 3 and then 252.
    if (static_cast<unsigned char>(frame[1]) != number || static_cast<unsigned char>(frame[2]) != 255 - number)
        return ::testing::AssertionFailure() << "numbered " << int(static_cast<unsigned char>(frame[1])) << "/"
                                             << int(static_cast<unsigned char>(frame[2]));
    const std::string payload = frame.substr(3, 128);
    if (payload != data)
        return ::testing::AssertionFailure() << "wrong data";
    // The CRC covers only the 128 data bytes and is stored high byte first, in bytes 131 and 132.
    const uint16_t crc = TMisc::Crc16Xmodem(payload);
    if (static_cast<unsigned char>(frame[131]) != crc >> 8 || static_cast<unsigned char>(frame[132]) != (crc & 0xFF))
        return ::testing::AssertionFailure() << "wrong CRC";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(Send, ThreeHundredBytesGoOutAsThreeBlocksThenAnAcknowledgedEot)
{
    // 300 bytes split as 128 + 128 + 44. The third block is filled to 128 with 84 bytes of value
    // 26.
    const std::string file = Pattern(300);
    receiver.SendC(2000);
    ASSERT_EQ(Run(file), TMisc::kSendDone);

    ASSERT_EQ(receiver.frames.size(), 3u);
    EXPECT_TRUE(FrameHolds(receiver.frames[0], 1, file.substr(0, 128)));
    EXPECT_TRUE(FrameHolds(receiver.frames[1], 2, file.substr(128, 128)));
    EXPECT_TRUE(FrameHolds(receiver.frames[2], 3, file.substr(256) + std::string(84, 26)));
    EXPECT_EQ(port.outputs.back(), kEotText);
    // The four outputs are the three frames and the EOT.
    EXPECT_EQ(port.outputs.size(), 4u);  // no retry, no cancel
    EXPECT_EQ(status.History().front(), "XMODEM: Waiting for first 'C'...");
    EXPECT_TRUE(StatusShown("Waiting for response... 200"));  // the "C" came after the first cycle
    EXPECT_TRUE(StatusShown("Sending po.txt by Xmodem. Packet #3"));
    EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : 300");
    // Half a second for the receiver between its "C" and the first block.
    EXPECT_NE(std::find(clock.steps.begin(), clock.steps.end(), "sleep 500"), clock.steps.end());
}

// With no data, no frame goes out and only the EOT is written, yet the send still ends as done.
TEST_F(Send, AnEmptyFileSendsNoBlock)
{
    receiver.SendC(0);
    ASSERT_EQ(Run(""), TMisc::kSendDone);
    EXPECT_EQ(port.outputs, std::vector<std::string>{kEotText});
    EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : 0");
}

TEST_F(Send, BlockNumbersWrapAfter255)
{
    // 257 blocks are numbered 1 to 255, then 0, then 1. So frame index 255 carries number 0. The
    // size reported is 257 × 128 = 32896.
    const std::string file = Pattern(257 * 128);
    receiver.SendC(0);
    ASSERT_EQ(Run(file), TMisc::kSendDone);
    ASSERT_EQ(receiver.frames.size(), 257u);
    EXPECT_TRUE(FrameHolds(receiver.frames[254], 255, file.substr(254 * 128, 128)));
    EXPECT_TRUE(FrameHolds(receiver.frames[255], 0, file.substr(255 * 128, 128)));
    EXPECT_TRUE(FrameHolds(receiver.frames[256], 1, file.substr(256 * 128, 128)));
    EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : 32896");
}

// SendC is never called, so no "C" arrives. The wait lasts at least 201 × 730 = 146730 ms before
// the cancel sequence is the only output.
TEST_F(Send, AReceiverThatNeverSendsCGetsTheCancelSequenceAfterTheFullWait)
{
    const int64_t start = clock.now;
    EXPECT_EQ(Run("abc"), TMisc::kSendFailed);
    EXPECT_EQ(port.outputs, std::vector<std::string>{kCancel});
    EXPECT_EQ(popups, std::vector<std::string>{"Timed out waiting for Sending computer..."});
    EXPECT_EQ(status.Text(), "Error Sending po.txt by Xmodem.");
    EXPECT_GE(Elapsed(start), 201 * 730);
}

// A transfer that ends before every block is acknowledged is cancelled with
// five CAN and never gets an EOT, which a receiver would take as the end of
// a whole file.
TEST_F(Send, ATransferThatFailsIsCancelledAndNeverEndedWithEot)
{
    // One scripted failure: the receiver's answers, an optional abort trigger, and what must be
    // seen afterwards.
    struct Case {
        const char* what;
        std::function<std::string(size_t)> reply;  // the receiver's answer to frame n
        std::function<bool()> abortWhen;           // checked at every pump
        size_t frames;                             // frames put on the line
        const char* status;
        bool abortSet;
    };
    // Frame counts are traced from the replies. Acking only frame 1 gives 1 + 5 tries of block 2 =
    // 6 frames. A CAN to every frame still lets five frames out. A CAN, then an ACK of the retry,
    // ends after 2 frames as interrupted. An abort raised once block 1 is out stops before block
    // 2.
    const std::vector<Case> cases = {
        {"the fifth try of block 2 fails", [](size_t n) { return n == 1 ? kAckText : ""; }, {}, 6,
         "Error Sending po.txt by Xmodem.", false},
        {"the receiver cancels", [](size_t) { return kCancel; }, {}, 5, "Error Sending po.txt by Xmodem.", true},
        {"the receiver cancels, then acknowledges the retry", [](size_t n) { return n == 1 ? kCancel : kAckText; },
         {}, 2, "INTERUPTED Sending po.txt by Xmodem.", true},
        {"an abort between blocks", [](size_t) { return kAckText; },
         [this] { return receiver.frames.size() == 1 && port.outputs.size() == 1; }, 1,
         "INTERUPTED Sending po.txt by Xmodem.", true},
        // Block 2's remaining tries go out and fail at once.
        {"an abort while block 2 waits for its ACK", [](size_t n) { return n == 1 ? kAckText : ""; },
         [this] { return receiver.frames.size() == 2; }, 6, "Error Sending po.txt by Xmodem.", true},
    };
    // The fixture is shared by all cases, so frames, EOT count, outputs and AbortRequested are
    // reset before each run.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        receiver.frames.clear();
        receiver.eots = 0;
        port.outputs.clear();
        modZELComms::AbortRequested = false;
        receiver.reply = k.reply;
        // onPump captures k by reference; k stays alive for the whole iteration in which
        // XmodemSend runs.
        clock.onPump = [&] {
            if (k.abortWhen && k.abortWhen())
                modZELComms::AbortRequested = true;
        };
        receiver.SendC(0);
        // end starts as Sent, so seeing Failed afterwards proves XmodemSend wrote it.
        TMisc::SendEnd end = TMisc::SendEnd::Sent;
        testsupport::WriteFile(c + "/IMPORT/po.txt", Pattern(300));

        EXPECT_EQ(XmodemSend("C:\\IMPORT\\po.txt", &status, 128, &end), TMisc::kSendFailed);

        EXPECT_EQ(end, TMisc::SendEnd::Failed);
        EXPECT_EQ(receiver.frames.size(), k.frames);
        EXPECT_EQ(receiver.eots, 0) << "no EOT after a failure";
        ASSERT_FALSE(port.outputs.empty());
        // Exactly one cancel sequence goes out, and it is the last output, whatever caused the
        // failure.
        EXPECT_EQ(port.outputs.back(), kCancel);
        EXPECT_EQ(std::count(port.outputs.begin(), port.outputs.end(), kCancel), 1);
        EXPECT_EQ(modZELComms::AbortRequested, k.abortSet);
        EXPECT_EQ(status.Text(), k.status);
    }
}

TEST_F(Send, ABlockNeverAcknowledgedIsTriedFiveTimes)
{
    receiver.SendC(0);
    // Only frame 1 is acknowledged, so block 2 uses up all its tries and block 3 never leaves.
    receiver.reply = [](size_t n) { return n == 1 ? kAckText : ""; };
    const int64_t start = clock.now;
    EXPECT_EQ(Run(Pattern(300)), TMisc::kSendFailed);
    ASSERT_EQ(receiver.frames.size(), 6u);  // block 1 once, block 2 five times, block 3 never
    EXPECT_TRUE(FrameHolds(receiver.frames[5], 2, Pattern(300).substr(128, 128)));
    // Five tries of six 730 ms waits each: at least 21900 ms and below 25550 ms.
    EXPECT_GE(Elapsed(start), 5 * 6 * 730);
    EXPECT_LT(Elapsed(start), 5 * 7 * 730) << "count 5: six cycles a try";
}

// EOT is repeated like a block until the receiver acknowledges it; a NAK
// ends its wait at once. Only an acknowledged EOT makes the file sent.
TEST_F(Send, TheEotIsRepeatedUntilAcknowledged)
{
    // One scripted answer pattern for the EOT, with the result, end state, EOT count, final status
    // and time window expected.
    struct Case {
        const char* what;
        std::function<std::string(int)> eotReply;
        int32_t result;
        TMisc::SendEnd end;
        int eots;
        const char* status;
        int64_t atLeastMs, below;  // time spent after the last block
    };
    // The time windows are derived from the waits. A NAK ends the wait at once, so two EOTs finish
    // within 1460 ms. A lost EOT waits six cycles before the repeat, giving 4380 to under 5840 ms.
    // Five NAKs finish under 3650 ms, while five silent tries take 21900 to under 25550 ms.
    const std::vector<Case> cases = {
        {"acknowledged at once", [](int) { return kAckText; }, TMisc::kSendDone, TMisc::SendEnd::Sent, 1,
         "Sent po.txt by Xmodem. Filesize : 300", 0, 730},
        {"the first NAKed", [](int n) { return n == 1 ? kNakText : kAckText; }, TMisc::kSendDone,
         TMisc::SendEnd::Sent, 2, "Sent po.txt by Xmodem. Filesize : 300", 0, 2 * 730},
        {"the first lost", [](int n) { return n == 1 ? std::string() : kAckText; }, TMisc::kSendDone,
         TMisc::SendEnd::Sent, 2, "Sent po.txt by Xmodem. Filesize : 300", 6 * 730, 8 * 730},
        {"never acknowledged", [](int) { return std::string(); }, TMisc::kSendFailed,
         TMisc::SendEnd::EndNotAcknowledged, 5, "Error Sending po.txt by Xmodem.", 5 * 6 * 730, 5 * 7 * 730},
        {"always NAKed", [](int) { return kNakText; }, TMisc::kSendFailed, TMisc::SendEnd::EndNotAcknowledged, 5,
         "Error Sending po.txt by Xmodem.", 0, 5 * 730},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        receiver.frames.clear();
        receiver.eots = 0;
        port.outputs.clear();
        receiver.eotReply = k.eotReply;
        // Every block reply overwrites lastBlockAt, so after the run it holds the time the third
        // block was acknowledged.
        int64_t lastBlockAt = 0;
        receiver.reply = [&](size_t) {
            lastBlockAt = clock.now;
            return kAckText;
        };
        receiver.SendC(0);
        testsupport::WriteFile(c + "/IMPORT/po.txt", Pattern(300));
        // end starts as Failed, so a Sent result proves the end was written.
        TMisc::SendEnd end = TMisc::SendEnd::Failed;

        EXPECT_EQ(XmodemSend("C:\\IMPORT\\po.txt", &status, 128, &end), k.result);

        EXPECT_EQ(end, k.end);
        EXPECT_EQ(receiver.eots, k.eots);
        // Even when the EOT is never acknowledged, no cancel sequence follows once every block was
        // acknowledged.
        EXPECT_EQ(port.outputs.back(), kEotText) << "no cancel after the last block was acknowledged";
        EXPECT_EQ(status.Text(), k.status);
        EXPECT_GE(clock.now - lastBlockAt, k.atLeastMs);
        EXPECT_LT(clock.now - lastBlockAt, k.below);
    }
}

// A block size other than 128, including zero and negatives, is refused before anything reaches
// the port or the status history.
TEST_F(Send, OnlyBlocksOf128AreSent)
{
    receiver.SendC(0);
    testsupport::WriteFile(c + "/IMPORT/po.txt", "abc");
    for (const int32_t size : {1024, 64, 0, -128})
        EXPECT_EQ(XmodemSend("C:\\IMPORT\\po.txt", &status, size), TMisc::kSendFailed) << size;
    EXPECT_TRUE(port.outputs.empty());
    EXPECT_TRUE(status.History().empty());
}

// Opening the missing file throws platform::Error, whose description begins with the path as given
// followed by " (". Nothing is written to the port.
TEST_F(Send, AFileThatCannotBeOpenedIsAnErrorNamingIt)
{
    receiver.SendC(0);
    try {
        XmodemSend("C:\\IMPORT\\missing.txt", &status, 128);
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.Description().rfind("C:\\IMPORT\\missing.txt (", 0), 0u) << e.Description();
    }
    EXPECT_TRUE(port.outputs.empty());
}

// The surrounding quotes are removed before the file is opened, and the status names only the
// file.
TEST_F(Send, AQuotedPathIsOpenedWithoutItsQuotes)
{
    receiver.SendC(0);
    testsupport::WriteFile(c + "/IMPORT/po.txt", "abc");
    const std::string path = "\"C:\\IMPORT\\po.txt\"";
    ASSERT_EQ(XmodemSend(path, &status, 128), TMisc::kSendDone);
    EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : 3");
}
