// XmodemSend against a scripted host receiver on a fake clock.
#include "XmodemFixture.h"
#include "error.h"

#include <algorithm>

using namespace xmodemtest;
using TMisc::XmodemSend;

namespace {

class Send : public XmodemFixture {
protected:
    ScriptedReceiver receiver{port};

    int32_t Run(const std::string& content, const std::string& path = "C:\\IMPORT\\po.txt")
    {
        testsupport::WriteFile(c + "/IMPORT/po.txt", content);
        return XmodemSend(path, &status, 128);
    }
};

// The frame's data if its header and CRC are right, else a failure.
::testing::AssertionResult FrameHolds(const std::string& frame, int number, const std::string& data)
{
    if (frame.size() != 133 || frame[0] != kSoh)
        return ::testing::AssertionFailure() << "not a 133-byte SOH frame";
    if (static_cast<unsigned char>(frame[1]) != number || static_cast<unsigned char>(frame[2]) != 255 - number)
        return ::testing::AssertionFailure() << "numbered " << int(static_cast<unsigned char>(frame[1])) << "/"
                                             << int(static_cast<unsigned char>(frame[2]));
    const std::string payload = frame.substr(3, 128);
    if (payload != data)
        return ::testing::AssertionFailure() << "wrong data";
    const uint16_t crc = TMisc::Crc16Xmodem(payload);
    if (static_cast<unsigned char>(frame[131]) != crc >> 8 || static_cast<unsigned char>(frame[132]) != (crc & 0xFF))
        return ::testing::AssertionFailure() << "wrong CRC";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(Send, ThreeHundredBytesGoOutAsThreeBlocksThenOneEot)
{
    const std::string file = Pattern(300);
    receiver.SendC(2000);
    ASSERT_EQ(Run(file), TMisc::kSendDone);

    ASSERT_EQ(receiver.frames.size(), 3u);
    EXPECT_TRUE(FrameHolds(receiver.frames[0], 1, file.substr(0, 128)));
    EXPECT_TRUE(FrameHolds(receiver.frames[1], 2, file.substr(128, 128)));
    EXPECT_TRUE(FrameHolds(receiver.frames[2], 3, file.substr(256) + std::string(84, 26)));
    EXPECT_EQ(port.outputs.back(), kEotText);
    EXPECT_EQ(port.outputs.size(), 4u);  // no retry, no cancel
    EXPECT_EQ(status.History().front(), "XMODEM: Waiting for first 'C'...");
    EXPECT_TRUE(StatusShown("Waiting for response... 200"));  // the "C" came after the first cycle
    EXPECT_TRUE(StatusShown("Sending po.txt by Xmodem. Packet #3"));
    EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : 300");
    // Half a second for the receiver between its "C" and the first block.
    EXPECT_NE(std::find(clock.steps.begin(), clock.steps.end(), "sleep 500"), clock.steps.end());
}

TEST_F(Send, AnEmptyFileSendsNoBlock)
{
    receiver.SendC(0);
    ASSERT_EQ(Run(""), TMisc::kSendDone);
    EXPECT_EQ(port.outputs, std::vector<std::string>{kEotText});
    EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : 0");
}

TEST_F(Send, BlockNumbersWrapAfter255)
{
    const std::string file = Pattern(257 * 128);
    receiver.SendC(0);
    ASSERT_EQ(Run(file), TMisc::kSendDone);
    ASSERT_EQ(receiver.frames.size(), 257u);
    EXPECT_TRUE(FrameHolds(receiver.frames[254], 255, file.substr(254 * 128, 128)));
    EXPECT_TRUE(FrameHolds(receiver.frames[255], 0, file.substr(255 * 128, 128)));
    EXPECT_TRUE(FrameHolds(receiver.frames[256], 1, file.substr(256 * 128, 128)));
    EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : 32896");
}

TEST_F(Send, AReceiverThatNeverSendsCGetsTheCancelSequenceAfterTheFullWait)
{
    const int64_t start = clock.now;
    EXPECT_EQ(Run("abc"), TMisc::kSendFailed);
    EXPECT_EQ(port.outputs, std::vector<std::string>{kCancel});
    EXPECT_EQ(popups, std::vector<std::string>{"Timed out waiting for Sending computer..."});
    EXPECT_EQ(status.Text(), "Error Sending po.txt by Xmodem.");
    EXPECT_GE(Elapsed(start), 201 * 730);
}

TEST_F(Send, AReceiverThatCancelsSetsAbortRequested)
{
    receiver.SendC(0);
    receiver.reply = [](size_t) { return kCancel; };
    EXPECT_EQ(Run(Pattern(1000)), TMisc::kSendFailed);
    EXPECT_TRUE(modZELComms::AbortRequested);
    EXPECT_EQ(receiver.frames.size(), 5u);  // the same first block, five times
    EXPECT_EQ(receiver.frames[4], receiver.frames[0]);
    EXPECT_EQ(port.outputs.back(), kEotText);
    EXPECT_EQ(status.Text(), "Error Sending po.txt by Xmodem.");
}

TEST_F(Send, ACancelThenAnAckOnTheRetryEndsAsInterupted)
{
    receiver.SendC(0);
    receiver.reply = [](size_t n) { return n == 1 ? kCancel : kAckText; };
    EXPECT_EQ(Run(Pattern(300)), TMisc::kSendFailed);
    EXPECT_EQ(receiver.frames.size(), 2u) << "block 1 twice, then the abort before block 2";
    EXPECT_TRUE(StatusShown("Abort requested"));
    ASSERT_GE(port.outputs.size(), 2u);
    EXPECT_EQ(port.outputs[port.outputs.size() - 2], kCancel);
    EXPECT_EQ(port.outputs.back(), kEotText);
    EXPECT_EQ(status.Text(), "INTERUPTED Sending po.txt by Xmodem.");
}

TEST_F(Send, ABlockNeverAcknowledgedIsTriedFiveTimes)
{
    receiver.SendC(0);
    receiver.reply = [](size_t n) { return n == 1 ? kAckText : ""; };
    const int64_t start = clock.now;
    EXPECT_EQ(Run(Pattern(300)), TMisc::kSendFailed);
    ASSERT_EQ(receiver.frames.size(), 6u);  // block 1 once, block 2 five times, block 3 never
    EXPECT_TRUE(FrameHolds(receiver.frames[5], 2, Pattern(300).substr(128, 128)));
    EXPECT_EQ(receiver.eots, 1);
    EXPECT_FALSE(modZELComms::AbortRequested);
    EXPECT_GE(Elapsed(start), 5 * 6 * 730);
    EXPECT_LT(Elapsed(start), 5 * 7 * 730) << "count 5: six cycles a try";
    EXPECT_EQ(status.Text(), "Error Sending po.txt by Xmodem.");
}

TEST_F(Send, AnAbortBetweenBlocksCancelsAndReportsInterupted)
{
    receiver.SendC(0);
    clock.onPump = [this] {
        if (receiver.frames.size() == 1)
            modZELComms::AbortRequested = true;
    };
    EXPECT_EQ(Run(Pattern(300)), TMisc::kSendFailed);
    ASSERT_EQ(port.outputs.size(), 3u);
    EXPECT_EQ(port.outputs[1], kCancel);
    EXPECT_EQ(port.outputs[2], kEotText);
    EXPECT_TRUE(StatusShown("Abort requested"));
    EXPECT_EQ(status.Text(), "INTERUPTED Sending po.txt by Xmodem.");
}

TEST_F(Send, OnlyBlocksOf128AreSent)
{
    receiver.SendC(0);
    testsupport::WriteFile(c + "/IMPORT/po.txt", "abc");
    for (const int32_t size : {1024, 64, 0, -128})
        EXPECT_EQ(XmodemSend("C:\\IMPORT\\po.txt", &status, size), TMisc::kSendFailed) << size;
    EXPECT_TRUE(port.outputs.empty());
    EXPECT_TRUE(status.History().empty());
}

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

TEST_F(Send, AQuotedPathIsOpenedWithoutItsQuotes)
{
    receiver.SendC(0);
    testsupport::WriteFile(c + "/IMPORT/po.txt", "abc");
    const std::string path = "\"C:\\IMPORT\\po.txt\"";
    ASSERT_EQ(XmodemSend(path, &status, 128), TMisc::kSendDone);
    EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : 3");
}
