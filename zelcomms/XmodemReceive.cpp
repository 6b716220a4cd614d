// XmodemReceive: receiving one file by XMODEM with 128-byte blocks and an
// 8-bit checksum.
//
// How a receive runs. The host has already been told to send. We open the
// file, empty the port and send NAK, which asks the sender for blocks with a
// checksum (a "C" would ask for CRC). Each block is SOH, its number, the
// number's complement (not examined), 128 data bytes and the checksum: 132
// bytes, usually in one burst (what arrives until the line is silent for
// 10 ms); anything before SOH is noise and dropped, but a block text that
// runs on past its 132 bytes is a bad block. A good block is answered
// with ACK and appended to the file as it is, filler included. A block that
// repeats the one just accepted (its ACK was lost, or the sender took a NAK
// of ours for its answer) is acknowledged and dropped. A block with any other
// unexpected number or a wrong checksum ends the transfer at once: nothing
// is sent back, the host gives up on its own, and the partial file is
// deleted. Silence is polled in steps of at least 100 ms; every 30th poll of
// a block repeats the NAK, and 200 polls before the first block (100
// afterwards) end the transfer as timed out.
//
// The end of the file. A short burst (under 10 bytes) that begins with EOT
// between blocks looks like the end, but one noise byte 4 looks the same. So
// the first such burst is answered with NAK: a sender repeats its EOT until
// it is acknowledged, and that second EOT (with no new block in between) is
// the end: ACK, and the file is kept. A new block instead shows the first
// was noise (a repeat of the block just accepted does not: a sender may send
// it again on our NAK, and counting it would let such a sender and us trade
// EOT, NAK and the same block without end). A sender that sends EOT only once and then nothing (no block, no
// cancel) until the time-out also ends the file, as it always did.
//
// The disk. Before each block is acknowledged, the room left on the file's
// disk is checked: a download that would leave less than the floor of
// diskspace.h is cancelled (five CAN) and deleted, so that a host that never
// stops sending cannot fill the disk.
//
// The file. Blocks are written to the file's name + ".part" and only a
// received file takes its own name, so a file of that name is always whole:
// a receive that fails, or a run killed in the middle, leaves at most the
// ".part" file (deleted by a failed receive; by the next run after a kill).
// The end is acknowledged only once the file has its name: a host that
// counts a batch as delivered on that ACK never does so for a file that a
// kill could still take away.
//
// Errors of the file or the port are logged and the step is tried again, ten
// times at most.
#include "TMisc.h"
#include "XmodemFrames.h"

#include "Comms.h"
#include "EventLog.h"
#include "SharedState.h"
#include "Transcript.h"
#include "datafile.h"
#include "diskspace.h"
#include "error.h"
#include "hooks.h"

#include <array>
#include <optional>

namespace TMisc {

namespace {

using namespace Xmodem;

constexpr size_t kFrameLength = 132;
constexpr int kFirstPollLimit = 200;
constexpr int kPollLimit = 100;
constexpr int kNakEveryPolls = 30;
constexpr int64_t kEmptyPollSleepMs = 100;
constexpr size_t kEotBurstBelow = 10;  // a burst this long or longer is never the end
constexpr int kMaxRetries = 10;

// A step failed on its first try and on every retry.
struct GaveUp {};

void LogFailure(const platform::Error& error)
{
    try {
        TCommon::LogEvent("Error: " + error.Description() + " in XMODEM", 0, "");
    } catch (const platform::Error&) {
        // An unwritable log must not stop the retry.
    }
}

// Runs the step; a failure is logged and the step tried again, kMaxRetries
// times at most, then GaveUp is raised.
template <typename Step>
void Retried(Step&& step)
{
    for (int retry = 0;; ++retry) {
        try {
            step();
            return;
        } catch (const platform::Error& error) {
            LogFailure(error);
            if (retry == kMaxRetries)
                throw GaveUp{};
        }
    }
}

class Receiver {
public:
    // The name is taken first: it strips the quotes from the caller's path,
    // and the file is then opened and deleted under the unquoted path.
    Receiver(std::string& path, Boxes::TextBox* statusBox)
        : name_(FileNameFromPath(path)), path_(path), partPath_(path + ".part"), statusBox_(statusBox) {}

    int32_t Run();
    int32_t Finish(int32_t result);
    int32_t Blocks() const { return accepted_; }

private:
    static constexpr int32_t kBlockIn = -1;  // ReadBlock: a whole block text is in

    int32_t ReadBlock(std::string& block);
    int32_t OnEotBurst(int& polls);
    int32_t OnSilence(int polls);
    int32_t EndOfFile();
    int32_t AcceptBlock(const std::string& block);
    bool RoomForBlock();
    void SetStatus(const std::string& text);
    void Send(char control);
    void Send(const std::string& bytes);

    std::string name_;
    std::string path_;
    std::string partPath_;  // where the blocks go until the file is whole
    Boxes::TextBox* statusBox_;
    std::optional<platform::OutputFile> file_;
    bool kept_ = false;  // the file has its name
    int previous_ = 0;  // number of the last accepted block; -1 after 255
    int32_t accepted_ = 0;
    bool firstPending_ = true;
    int pollLimit_ = kFirstPollLimit;
    // An EOT burst was answered with NAK and no new block accepted since.
    bool eotNaked_ = false;
    // Since that NAK, neither a block (SOH) nor a cancel (CAN CAN) has come.
    bool quietSinceEotNak_ = false;
};

int32_t Receiver::Run()
{
    Retried([&] { file_.emplace(partPath_); });
    Retried([&] { Comms::FlushInput(Port()); });
    SetStatus("XMODEM: Waiting for first packet");
    Send(kNak);
    for (;;) {
        std::string block;
        if (const int32_t result = ReadBlock(block); result != kBlockIn)
            return result;
        if (firstPending_) {
            firstPending_ = false;
            pollLimit_ = kPollLimit;
        }
        if (const int32_t result = AcceptBlock(block); result != kReceived)
            return result;
    }
}

// Polls until the block text holds a whole frame, or the transfer ends
// (EOT, time-out, abort).
int32_t Receiver::ReadBlock(std::string& block)
{
    bool sohSeen = false;
    int polls = 0;
    while (block.size() < kFrameLength) {
        platform::DoEvents();
        if (modZELComms::AbortRequested) {
            SetStatus("Abort requested");
            return kReceiveAborted;
        }
        std::string burst;
        Retried([&] { burst = Comms::ReadInput(Port(), true); });
        ++polls;
        if (burst.empty()) {
            if (const int32_t result = OnSilence(polls); result != kBlockIn)
                return result;
            continue;
        }
        // Once a block has begun, a short burst starting with byte 4 is the
        // rest of that block, never the end of the file.
        if (!sohSeen && burst[0] == kEot && burst.size() < kEotBurstBelow) {
            if (const int32_t result = OnEotBurst(polls); result != kBlockIn)
                return result;
            continue;
        }
        if (burst.find(kCancelSequence.substr(0, 2)) != std::string::npos)
            quietSinceEotNak_ = false;
        if (sohSeen) {
            block += burst;
        } else if (const size_t soh = burst.find(kSoh); soh != std::string::npos) {
            block = burst.substr(soh);
            sohSeen = true;
            quietSinceEotNak_ = false;
        }
    }
    return kBlockIn;
}

// The first EOT burst since the last new block is answered with NAK and the
// block's wait starts again; the next one is the end of the file.
int32_t Receiver::OnEotBurst(int& polls)
{
    if (eotNaked_)
        return EndOfFile();
    Send(kNak);
    eotNaked_ = true;
    quietSinceEotNak_ = true;
    polls = 0;
    return kBlockIn;
}

// The file is whole: it takes its name, and then the end is acknowledged.
// An ACK that cannot be sent changes nothing: the file is whole all the same.
int32_t Receiver::EndOfFile()
{
    try {
        file_->Close();
        platform::RenameFile(partPath_, path_);
    } catch (const platform::Error& error) {
        LogFailure(error);
        return kReceiveGaveUp;
    }
    kept_ = true;
    try {
        Send(kAck);
    } catch (const GaveUp&) {
    }
    return kReceived;
}

// An empty poll: the time-out, or a pause with a NAK every kNakEveryPolls.
// A time-out after a NAKed EOT with nothing since takes that EOT as the end.
int32_t Receiver::OnSilence(int polls)
{
    if (polls > pollLimit_) {
        if (eotNaked_ && quietSinceEotNak_)
            return EndOfFile();
        SetStatus("XMODEM ERROR: Timeout");
        return kReceiveTimeout;
    }
    platform::SleepMs(kEmptyPollSleepMs);
    if (polls % kNakEveryPolls == 0) {
        const std::string retry = " Retry:" + std::to_string(polls / kNakEveryPolls);
        SetStatus(firstPending_ ? "XMODEM: Waiting for first packet." + retry
                                : "XMODEM: Req Resend Packet# " + std::to_string(accepted_) + retry);
        Send(kNak);
    }
    return kBlockIn;
}

// Checks the block's number and checksum; a good block is acknowledged and
// written, a good repeat of the block just accepted acknowledged and dropped.
// kReceived means "go on with the next block".
int32_t Receiver::AcceptBlock(const std::string& block)
{
    const int number = static_cast<unsigned char>(block[1]);
    const std::string data = block.substr(3, kBlockSize);
    // A frame is exactly 132 bytes. Text that runs on past it (noise after
    // the checksum, or a cut frame followed by the next) is no good block,
    // whatever byte it happens to end with.
    const bool checksumGood = block.size() == kFrameLength && block[kFrameLength - 1] == Checksum8(data)[0];
    const bool repeat = accepted_ > 0 && number == (previous_ + 256) % 256;
    if (repeat) {
        if (!checksumGood)
            return kChecksumMismatch;
        Send(kAck);
        return kReceived;
    }
    if (number != previous_ + 1)
        return kBlockOutOfSequence;
    previous_ = number == 255 ? -1 : number;
    ++accepted_;
    if (!checksumGood)
        return kChecksumMismatch;
    if (!RoomForBlock()) {
        Send(kCancelSequence);
        SetStatus("XMODEM ERROR: Disk full");
        return kReceiveDiskFull;
    }
    eotNaked_ = false;
    Send(kAck);
    SetStatus("Recv. " + name_ + " (Xmodem). Packet#" + std::to_string(accepted_) +
              " Bytes: " + KilobytesText(accepted_));
    Retried([&] { file_->Write(data); });
    return kReceived;
}

// True unless one more block would take the file's disk below its floor. A
// disk that cannot be asked is not held against the download.
bool Receiver::RoomForBlock()
{
    const std::optional<platform::DiskSpace> space = platform::DiskSpaceOf(partPath_);
    return !space || !platform::LeavesTooLittle(*space, kBlockSize);
}

void Receiver::SetStatus(const std::string& text)
{
    if (statusBox_)
        Retried([&] { statusBox_->SetText(text); });
}

void Receiver::Send(char control) { Send(std::string(1, control)); }

void Receiver::Send(const std::string& bytes)
{
    Retried([&] { Comms::CommSend(Port(), bytes, false, nullptr, 1); });
}

// Closes the file; whatever did not end in 0 deletes it. A file never
// opened is left alone: it may be someone else's.
int32_t Receiver::Finish(int32_t result)
{
    if (kept_ || !file_)
        return result;
    try {
        file_->Close();
    } catch (const platform::Error& error) {
        LogFailure(error);
    }
    platform::RemoveFile(partPath_);
    return result;
}

// The transfer's outcome in the run's transcript; not its blocks.
void TranscribeReceive(const std::string& path, int32_t result, int32_t blocks)
{
    static constexpr std::array<const char*, 7> kOutcomes{
        "received", "timed out", "block out of sequence", "checksum mismatch", "gave up", "aborted",
        "stopped for disk space"};
    const auto index = static_cast<size_t>(result);
    const std::string outcome = index < kOutcomes.size() ? kOutcomes[index] : "failed";
    modZELComms::Transcript::Line("XMODEM receive " + path + ": " + outcome + " (result " + std::to_string(result) +
                                  "), " + std::to_string(blocks) + " blocks, " +
                                  std::to_string(int64_t{blocks} * int64_t{kBlockSize}) + " bytes");
}

}  // namespace

int32_t XmodemReceive(std::string& path, Boxes::TextBox* statusBox)
{
    Receiver receiver(path, statusBox);
    int32_t result = kReceiveGaveUp;
    try {
        result = receiver.Run();
    } catch (const GaveUp&) {
        result = kReceiveGaveUp;
    }
    result = receiver.Finish(result);
    TranscribeReceive(path, result, receiver.Blocks());
    return result;
}

}  // namespace TMisc
