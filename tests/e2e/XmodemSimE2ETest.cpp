// Our XMODEM engine against the simulator's XMODEM hosts over a
// pseudo-terminal, with the real serial control and the real clock: the call
// dials a number whose host sends a file (xsend, checksum blocks on our NAK)
// or takes one (xrecv, CRC blocks after its "C"), clean and with each fault
// the host can make. The transcript shows every byte we put on the line, so
// the tests also see what we answer to a fault, and that we fall silent where
// we must.
#include "TestBytes.h"
#include "Comms.h"
#include "SharedState.h"
#include "SimConfig.h"
#include "SimTranscript.h"
#include "SimXmodemFaults.h"
#include "Simulator.h"
#include "SuiteSettings.h"
#include "TMisc.h"
#include "TempPrefix.h"
#include "serialport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using testsupport::Padded;

const std::string NAK(1, 21), ACK(1, 6), EOT(1, 4), CANCEL(5, 24);

std::string FileOf(size_t length) { return testsupport::FileOf(length, 4242); }

// Block `index` (from 1) of `file` as a CRC sender must frame it.
std::string CrcBlock(const std::string& file, int index)
{
    std::string data = file.substr(static_cast<size_t>(index - 1) * 128, 128);
    data.resize(128, 26);
    const auto number = static_cast<char>(index % 256);
    const uint16_t crc = zelsim::xmodem::Crc16(data);
    return std::string{'\x01', number, static_cast<char>(255 - index % 256)} + data + static_cast<char>(crc >> 8) +
           static_cast<char>(crc & 0xFF);
}

class XmodemSim : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string c = prefix.DriveC();
    std::string hostFile = prefix.Root() + "/host.bin";
    std::string transcript = prefix.Root() + "/line.log";
    std::string savedDrive = TCommon::Tarq.sFilesDrv;
    std::unique_ptr<zelsim::Simulator> sim;
    platform::SerialPort port;
    Boxes::RecordingBox status;

    XmodemSim()
    {
        TCommon::Tarq.sFilesDrv = "C:";
        testsupport::MakeFolders(c + "/IMPORT");
        modZELComms::AbortRequested = false;
    }
    ~XmodemSim() override
    {
        modZELComms::ActiveComm = nullptr;
        if (port.PortOpen())
            port.SetPortOpen(false);
        if (sim)
            sim->Stop();
        modZELComms::AbortRequested = false;
        TCommon::Tarq.sFilesDrv = savedDrive;
    }

    // Starts the simulator with `host` (and its options) behind number 1,
    // opens COM1 as a call does and dials it.
    void Connect(const std::string& host, int64_t rate = 0)
    {
        zelsim::SimConfig config;
        config.rate = rate;
        zelsim::ApplySetting(config, "link", prefix.Prefix() + "/dosdevices/com1");
        zelsim::ApplySetting(config, "transcript", transcript);
        zelsim::ApplySetting(config, "number", "1 connect " + host + " file=\"" + hostFile + "\"");
        sim = std::make_unique<zelsim::Simulator>(config);
        sim->Start();
        port.SetCommPort(1);
        port.SetSettings("38400,N,8,1");
        port.SetPortOpen(true);
        port.SetInputMode(platform::comInputModeBinary);
        port.SetRThreshold(0);
        modZELComms::ActiveComm = &port;
        ASSERT_EQ(Comms::ModemDial(port, "1", nullptr, nullptr), 0);
    }

    // Hangs up, then everything we sent once the call connected.
    std::string SentAfterConnect()
    {
        port.SetPortOpen(false);
        const auto records = zelsim::WaitForTranscript(
            transcript,
            [](const std::vector<zelsim::TranscriptRecord>& all) {
                return !all.empty() && all.back().who == "event" && all.back().bytes == "hangup";
            },
            5000);
        std::string sent;
        bool online = false;
        for (const auto& r : records) {
            if (r.who == "event" && r.bytes.rfind("connect", 0) == 0)
                online = true;
            else if (online && r.who == "program")
                sent += r.bytes;
        }
        return sent;
    }

    // The file the xrecv host wrote, once it is there (empty optional if never).
    std::optional<std::string> HostReceived()
    {
        for (int i = 0; i < 100 && !testsupport::Exists(hostFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!testsupport::Exists(hostFile))
            return std::nullopt;
        return ReadFile(hostFile);
    }
};

class XmodemSimSizes : public XmodemSim, public ::testing::WithParamInterface<size_t> {};

std::string SizeName(const ::testing::TestParamInfo<size_t>& info) { return std::to_string(info.param) + "Bytes"; }

}  // namespace

TEST_P(XmodemSimSizes, ReceiveTakesTheFileWithTheSendersFiller)
{
    const std::string file = FileOf(GetParam());
    WriteFile(hostFile, file);
    Connect("host=xsend");
    std::string path = "C:\\IMPORT\\elecinvc.txt.tmp";
    EXPECT_EQ(TMisc::XmodemReceive(path, &status), TMisc::kReceived) << status.Text();
    EXPECT_EQ(ReadFile(c + "/IMPORT/elecinvc.txt.tmp"), Padded(file));
    std::string answers = NAK;
    for (size_t block = 0; block < Padded(file).size() / 128; ++block)
        answers += ACK;
    EXPECT_EQ(SentAfterConnect(), answers + NAK + ACK)
        << "one NAK to start, an ACK for each block, NAK for the first EOT and ACK for the second";
}

TEST_P(XmodemSimSizes, SendGivesTheFileInCrcBlocks)
{
    const std::string file = FileOf(GetParam());
    WriteFile(c + "/IMPORT/po.txt", file);
    Connect("host=xrecv start-delay=300");
    EXPECT_EQ(TMisc::XmodemSend("C:\\IMPORT\\po.txt", &status, 128), TMisc::kSendDone) << status.Text();
    EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : " + std::to_string(file.size()));
    EXPECT_EQ(HostReceived(), Padded(file));
    std::string frames;
    for (size_t block = 1; block <= Padded(file).size() / 128; ++block)
        frames += CrcBlock(file, static_cast<int>(block));
    EXPECT_EQ(SentAfterConnect(), frames + EOT);
}

INSTANTIATE_TEST_SUITE_P(Sizes, XmodemSimSizes, ::testing::Values(0, 1, 128, 300), SizeName);

// A fault of the host, what we must send in answer once connected, and our result.
struct Fault {
    const char* name;
    const char* options;
    int32_t result;
    std::string sent;
};

std::string FaultName(const ::testing::TestParamInfo<Fault>& info) { return info.param.name; }

class XmodemSimReceiveFaults : public XmodemSim, public ::testing::WithParamInterface<Fault> {};

TEST_P(XmodemSimReceiveFaults, EndOrGoOnAsTheFaultRequires)
{
    const std::string file = FileOf(300);
    WriteFile(hostFile, file);
    Connect(std::string("host=xsend ") + GetParam().options);
    std::string path = "C:\\IMPORT\\in.tmp";
    EXPECT_EQ(TMisc::XmodemReceive(path, &status), GetParam().result) << status.Text();
    if (GetParam().result == TMisc::kReceived) {
        EXPECT_EQ(ReadFile(c + "/IMPORT/in.tmp"), Padded(file));
    } else {
        EXPECT_FALSE(testsupport::Exists(c + "/IMPORT/in.tmp")) << "a failed receive leaves no file";
    }
    EXPECT_EQ(SentAfterConnect(), GetParam().sent);
}

// Our answers to a clean 300-byte file: NAK to start, an ACK for each of its
// three blocks, NAK for the first EOT and ACK for the second.
const std::string kBlockAcks = ACK + ACK + ACK, kEotAnswers = NAK + ACK;

INSTANTIATE_TEST_SUITE_P(
    SenderFaults, XmodemSimReceiveFaults,
    ::testing::Values(
        // A bad block is not answered: the transfer ends at once.
        Fault{"CorruptBlock", "xfault-corrupt=2", TMisc::kChecksumMismatch, NAK + ACK},
        // The block just accepted, sent again, is acknowledged and not stored twice.
        Fault{"RepeatedBlock", "xfault-repeat=1", TMisc::kReceived, NAK + ACK + kBlockAcks + kEotAnswers},
        Fault{"FirstBlockNumberedZero", "xfault-wrong-first=yes", TMisc::kBlockOutOfSequence, NAK},
        // Noise before SOH in a block's first burst is skipped.
        Fault{"NoiseBeforeSoh", "xfault-noise=\"\\r\\n+++noise\\x15\"", TMisc::kReceived,
              NAK + kBlockAcks + kEotAnswers},
        // Bytes after the checksum in the same burst: the block's last byte is no checksum.
        Fault{"ExtraBytesAfterBlock", "xfault-extra=xyz xfault-extra-after=1", TMisc::kChecksumMismatch, NAK},
        // Our ACK of block 1 is lost: about 3 s later we ask again, and block 1 comes
        // again, acknowledged and dropped.
        Fault{"LostAck", "xfault-lose-ack=1", TMisc::kReceived, NAK + ACK + NAK + kBlockAcks + kEotAnswers},
        // A lone EOT after block 1 gets NAK, which the sender takes for block 1's:
        // block 1 again (dropped), then the rest of the file.
        Fault{"StrayEot", "xfault-stray-eot=1", TMisc::kReceived, NAK + ACK + NAK + kBlockAcks + kEotAnswers},
        // An EOT never repeated: after our NAK the block's wait starts again (a NAK
        // every 30 polls), and its time-out ends the file.
        Fault{"EotOnce", "xfault-eot=once", TMisc::kReceived, NAK + kBlockAcks + NAK + NAK + NAK + NAK + ACK},
        // Silence, or a cancel we do not take: NAK every 30 polls, time-out after 100.
        Fault{"SilentSender", "xfault-silence-after=1", TMisc::kReceiveTimeout, NAK + ACK + NAK + NAK + NAK},
        Fault{"CancelFromSender", "xfault-cancel-after=1", TMisc::kReceiveTimeout, NAK + ACK + NAK + NAK + NAK}),
    FaultName);

// A fault of the receiving host, the blocks we must send and what must follow
// them (EOTs, or the cancel sequence), our result and SendEnd, and whether the
// receiver's cancel reached AbortRequested.
struct ReceiverFault {
    const char* name;
    const char* options;
    int32_t result;
    TMisc::SendEnd end;
    std::vector<int> blocks;
    std::string after;
    bool aborted = false;
};

std::string ReceiverFaultName(const ::testing::TestParamInfo<ReceiverFault>& info) { return info.param.name; }

class XmodemSimSendFaults : public XmodemSim, public ::testing::WithParamInterface<ReceiverFault> {};

constexpr int32_t kDone = TMisc::kSendDone, kFailed = TMisc::kSendFailed;
constexpr TMisc::SendEnd kSent = TMisc::SendEnd::Sent, kCut = TMisc::SendEnd::Failed;

TEST_P(XmodemSimSendFaults, EndOrGoOnAsTheFaultRequires)
{
    const std::string file = FileOf(300);
    WriteFile(c + "/IMPORT/po.txt", file);
    Connect(std::string("host=xrecv start-delay=300 ") + GetParam().options);
    // Anything but the expected end, so that one never set shows.
    auto end = GetParam().end == TMisc::SendEnd::Sent ? TMisc::SendEnd::Failed : TMisc::SendEnd::Sent;
    EXPECT_EQ(TMisc::XmodemSend("C:\\IMPORT\\po.txt", &status, 128, &end), GetParam().result) << status.Text();
    EXPECT_EQ(end, GetParam().end);
    EXPECT_EQ(modZELComms::AbortRequested, GetParam().aborted);
    std::string frames;
    for (const int block : GetParam().blocks)
        frames += CrcBlock(file, block);
    if (GetParam().result == TMisc::kSendDone) {
        EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : 300");
        EXPECT_EQ(HostReceived(), Padded(file)) << "the host's copy is whole, a block sent twice stored once";
    } else {
        EXPECT_EQ(status.Text(), "Error Sending po.txt by Xmodem.");
    }
    EXPECT_EQ(SentAfterConnect(), frames + GetParam().after);
    if (GetParam().result != TMisc::kSendDone) {
        EXPECT_FALSE(testsupport::Exists(hostFile));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReceiverFaults, XmodemSimSendFaults,
    ::testing::Values(
        // A NAK is not what we wait for: after five cycles without ACK the block goes again.
        ReceiverFault{"NakOfBlock", "xfault-corrupt=2", kDone, kSent, {1, 2, 2, 3}, EOT},
        ReceiverFault{"AckTwice", "xfault-repeat=1", kDone, kSent, {1, 2, 3}, EOT},
        ReceiverFault{"NoiseBeforeC", "xfault-noise=\"+++\\r\\nnoise\\x06\"", kDone, kSent, {1, 2, 3}, EOT},
        ReceiverFault{"ExtraBytesAfterAck", "xfault-extra=xyz xfault-extra-after=1", kDone, kSent, {1, 2, 3}, EOT},
        ReceiverFault{"LostAck", "xfault-lose-ack=2", kDone, kSent, {1, 2, 2, 3}, EOT},
        // A NAK of EOT sends it again at once.
        ReceiverFault{"EotNakedFirst", "xfault-eot=nak-first", kDone, kSent, {1, 2, 3}, EOT + EOT},
        // Every block acknowledged, EOT never: five EOTs, then the failure, and no cancel.
        ReceiverFault{"EotNeverAcked", "xfault-eot=never-ack", kFailed, TMisc::SendEnd::EndNotAcknowledged,
                      {1, 2, 3}, std::string(5, EOT[0])},
        // Five tries of block 2, then the cancel sequence and never an EOT.
        ReceiverFault{"SilentReceiver", "xfault-silence-after=1", kFailed, kCut, {1, 2, 2, 2, 2, 2}, CANCEL},
        // Five CAN in place of ACK: the flag is set and the other four tries end at
        // once; our cancel sequence follows, no EOT.
        ReceiverFault{"CancelFromReceiver", "xfault-cancel-after=1", kFailed, kCut, {1, 1, 1, 1, 1}, CANCEL, true}),
    ReceiverFaultName);
