// XmodemReceive: receiving one file by XMODEM with 128-byte blocks and an
// 8-bit checksum.
//
// How a receive runs. The host has already been told to send. We open the
// file, empty the port and send NAK, which asks the sender for blocks with a
// checksum (a "C" would ask for CRC). Each block is SOH, its number, the
// number's complement (not examined), 128 data bytes and the checksum: 132
// bytes, usually in one burst (what arrives until the line is silent for
// 10 ms); anything before SOH is noise and dropped. A good block is answered
// with ACK and appended to the file as it is, filler included. A block with an
// unexpected number (a repeat too) or a wrong checksum ends the transfer at
// once: nothing is sent back, the host gives up on its own, and the partial
// file is deleted. Silence is polled in steps of at least 100 ms; every 30th
// poll of a block repeats the NAK, and 200 polls before the first block (100
// afterwards) end the transfer as timed out. A short burst (under 10 bytes)
// that begins with EOT between blocks is the end: ACK, and the file is kept.
// Errors of the file or the port are logged and the step is tried again, ten
// times at most.
#include "TMisc.h"
#include "XmodemFrames.h"

#include "Comms.h"
#include "EventLog.h"
#include "SharedState.h"
#include "datafile.h"
#include "error.h"
#include "hooks.h"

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
        : name_(FileNameFromPath(path)), path_(path), statusBox_(statusBox) {}

    int32_t Run();
    int32_t Finish(int32_t result);

private:
    static constexpr int32_t kBlockIn = -1;  // ReadBlock: a whole block text is in

    int32_t ReadBlock(std::string& block);
    int32_t AcceptBlock(const std::string& block);
    void SetStatus(const std::string& text);
    void Send(char control);

    std::string name_;
    std::string path_;
    Boxes::TextBox* statusBox_;
    std::optional<platform::OutputFile> file_;
    int previous_ = 0;  // number of the last accepted block; -1 after 255
    int32_t accepted_ = 0;
    bool firstPending_ = true;
    int pollLimit_ = kFirstPollLimit;
};

int32_t Receiver::Run()
{
    Retried([&] { file_.emplace(path_); });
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
            if (polls > pollLimit_) {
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
            continue;
        }
        // Once a block has begun, a short burst starting with byte 4 is the
        // rest of that block, never the end of the file.
        if (!sohSeen && burst[0] == kEot && burst.size() < kEotBurstBelow) {
            Send(kAck);
            return kReceived;
        }
        if (sohSeen) {
            block += burst;
        } else if (const size_t soh = burst.find(kSoh); soh != std::string::npos) {
            block = burst.substr(soh);
            sohSeen = true;
        }
    }
    return kBlockIn;
}

// Checks the block's number and checksum; a good block is acknowledged and
// written. kReceived means "go on with the next block".
int32_t Receiver::AcceptBlock(const std::string& block)
{
    const int number = static_cast<unsigned char>(block[1]);
    if (number != previous_ + 1)
        return kBlockOutOfSequence;
    previous_ = number == 255 ? -1 : number;
    ++accepted_;
    const std::string data = block.substr(3, kBlockSize);
    if (block.back() != Checksum8(data)[0])
        return kChecksumMismatch;
    Send(kAck);
    SetStatus("Recv. " + name_ + " (Xmodem). Packet#" + std::to_string(accepted_) +
              " Bytes: " + KilobytesText(accepted_));
    Retried([&] { file_->Write(data); });
    return kReceived;
}

void Receiver::SetStatus(const std::string& text)
{
    if (statusBox_)
        Retried([&] { statusBox_->SetText(text); });
}

void Receiver::Send(char control)
{
    Retried([&] { Comms::CommSend(Port(), std::string(1, control), false, nullptr, 1); });
}

// Closes the file; whatever did not end in 0 deletes it. A file never
// opened is left alone: it may be someone else's.
int32_t Receiver::Finish(int32_t result)
{
    if (!file_)
        return result;
    try {
        file_->Close();
    } catch (const platform::Error& error) {
        LogFailure(error);
        if (result == kReceived)
            result = kReceiveGaveUp;
    }
    if (result != kReceived)
        platform::RemoveFile(path_);
    return result;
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
    return receiver.Finish(result);
}

}  // namespace TMisc
