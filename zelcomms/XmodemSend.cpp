// XmodemSend: sending one file by XMODEM with CRC and 128-byte blocks.
//
// How a send runs. The host has already been told to receive. It asks for
// CRC blocks by sending "C" (a capital C anywhere in what arrives will do);
// we wait up to 200 cycles of the line wait for it, then half a second more.
// Each block is SOH, its number (1 to 255, then 0 again), 255 minus the
// number, 128 data bytes (the last block filled up with byte 26) and the
// CRC, high byte first: 133 bytes. A block is sent up to five times, each
// time waiting five cycles for ACK; a receiver that sends five CAN in a row
// instead cancels the transfer by way of AbortRequested.
//
// The end. Only when every block has been acknowledged (and nobody asked to
// abort) does EOT follow, and it is repeated like a block, up to five times,
// until the receiver acknowledges it; a NAK ends that wait at once. Only then
// is the file sent. A receiver that never confirms EOT may still have kept
// the whole file, which the caller learns (SendEnd). A transfer that ends any
// other way (a block that failed five times, an abort, the receiver's
// cancel) is cancelled with five CAN and never gets an EOT: a receiver such
// as rx would take a lone EOT as the end of a whole file and keep the cut
// one. Errors of the file and the port are not caught here: they reach the
// caller.
#include "TMisc.h"
#include "XmodemFrames.h"

#include "Comms.h"
#include "EventLog.h"
#include "SharedState.h"
#include "Transcript.h"
#include "datafile.h"
#include "hooks.h"

namespace TMisc {

namespace {

using namespace Xmodem;

constexpr int16_t kFirstCWaitCount = 200;  // at least 147 s
constexpr int16_t kAckWaitCount = 5;       // at least 4.4 s
constexpr int kTriesPerBlock = 5;  // the EOT gets as many
constexpr int64_t kAfterFirstCMs = 500;

void SetStatus(Boxes::TextBox* statusBox, const std::string& text)
{
    if (statusBox)
        statusBox->SetText(text);
}

void SendText(const std::string& text) { Comms::CommSend(Port(), text, false, nullptr, 1); }

// Sends the frame and waits for ACK, up to kTriesPerBlock times; the result
// of the last wait. A cancel sequence in what arrived sets AbortRequested.
int32_t SendBlock(const std::string& frame, Boxes::TextBox* statusBox)
{
    int32_t waited = Comms::kWaitTimeout;
    for (int attempt = 0; attempt < kTriesPerBlock; ++attempt) {
        SendText(frame);
        std::string received(1, kAck);
        waited = Comms::CommWaitFor(Port(), received, kAckWaitCount, statusBox, nullptr);
        if (waited == Comms::kWaitFound)
            break;
        if (received.find(kCancelSequence) != std::string::npos)
            modZELComms::AbortRequested = true;
    }
    return waited;
}

// Sends EOT and waits for its ACK, up to kTriesPerBlock times; a NAK ends a
// wait at once. The result of the last wait.
int32_t SendEot(Boxes::TextBox* statusBox)
{
    int32_t waited = Comms::kWaitTimeout;
    for (int attempt = 0; attempt < kTriesPerBlock && waited != Comms::kWaitFound; ++attempt) {
        SendText(std::string(1, kEot));
        std::string received(1, kAck);
        waited = Comms::CommWaitForEither(Port(), received, std::string(1, kNak), kAckWaitCount, statusBox, nullptr);
    }
    return waited;
}

}  // namespace

int32_t XmodemSend(const std::string& path, Boxes::TextBox* statusBox, int32_t blockSize, SendEnd* end)
{
    if (end)
        *end = SendEnd::Failed;
    if (blockSize != static_cast<int32_t>(kBlockSize))
        return kSendFailed;
    std::string unquoted = path;
    const std::string name = FileNameFromPath(unquoted);
    platform::InputFile file(unquoted);

    SetStatus(statusBox, "XMODEM: Waiting for first 'C'...");
    std::string received = "C";
    int32_t waited = Comms::CommWaitFor(Port(), received, kFirstCWaitCount, statusBox, nullptr);
    if (waited != Comms::kWaitFound) {
        SendText(kCancelSequence);
        TCommon::LogEvent("Timed out waiting for Sending computer...", 0, "");
        file.Close();
        SetStatus(statusBox, "Error Sending " + name + " by Xmodem.");
        return kSendFailed;
    }
    platform::SleepMs(kAfterFirstCMs);

    int32_t sent = 0;
    uint8_t number = 0;
    while (!file.AtEnd()) {
        platform::DoEvents();
        if (modZELComms::AbortRequested) {
            SetStatus(statusBox, "Abort requested");
            break;
        }
        const std::string data = file.Read(kBlockSize);
        ++sent;
        ++number;  // 255 + 1 wraps to 0
        const std::string frame = CrcFrame(number, data);
        SetStatus(statusBox, "Sending " + name + " by Xmodem. Packet #" + std::to_string(sent));
        waited = SendBlock(frame, statusBox);
        if (waited != Comms::kWaitFound)
            break;
    }

    int32_t result = kSendFailed;
    if (waited != Comms::kWaitFound || modZELComms::AbortRequested) {
        SendText(kCancelSequence);
        SetStatus(statusBox, (waited != Comms::kWaitFound ? "Error Sending " : "INTERUPTED Sending ") + name +
                                 " by Xmodem.");
    } else if (SendEot(statusBox) != Comms::kWaitFound) {
        if (end)
            *end = SendEnd::EndNotAcknowledged;
        SetStatus(statusBox, "Error Sending " + name + " by Xmodem.");
    } else {
        if (end)
            *end = SendEnd::Sent;
        SetStatus(statusBox, "Sent " + name + " by Xmodem. Filesize : " + std::to_string(file.Length()));
        result = kSendDone;
    }
    modZELComms::Transcript::Line("XMODEM send " + unquoted + ": " +
                                  (result == kSendDone ? "sent, end acknowledged"
                                   : end && *end == SendEnd::EndNotAcknowledged ? "end not acknowledged"
                                                                                 : "failed") +
                                  " (result " + std::to_string(result) + "), " + std::to_string(sent) + " blocks, " +
                                  std::to_string(file.Length()) + " bytes in the file");
    file.Close();
    return result;
}

}  // namespace TMisc
