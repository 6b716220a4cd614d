// The simulator's XMODEM sender (checksum blocks).
#include "SimXmodemSender.h"

#include <algorithm>

namespace zelsim {

using namespace xmodem;

// blockCount_ rounds up to whole 128-byte blocks: 300 bytes give (300 + 127) / 128 = 3 blocks. An
// empty file gives 0, and that case sends EOT at once.
SimXmodemSender::SimXmodemSender(std::string data, XmodemFaults faults)
    : data_(std::move(data)), faults_(std::move(faults)),
      blockCount_(static_cast<int>((data_.size() + kBlockSize - 1) / kBlockSize))
{
}

XmodemOutcome SimXmodemSender::Outcome() const { return outcome_; }

void SimXmodemSender::Start(Line& line)
{
    // If the 60 s wait runs out while still in AwaitStart, OnTimer ends the transfer as Failed
    // without sending the cancel sequence.
    state_ = State::AwaitStart;
    line.WakeAfter(kStartWaitMs);
}

void SimXmodemSender::OnBytes(Line& line, std::string_view bytes)
{
    // After the single EOT of XmodemEotFault::Once, nothing the receiver sends is acted on.
    if (state_ == State::Mute)
        return;
    for (const char c : bytes) {
        // Finish can end the transfer in the middle of a chunk, so the remaining bytes are
        // ignored.
        if (outcome_ != XmodemOutcome::Running)
            return;
        if (OnByte(line, c))
            return;
    }
}

bool SimXmodemSender::OnByte(Line& line, char c)
{
    // CAN is checked before the state switch, so two in a row cancel in any state. Any other byte
    // in between resets the pair.
    if (c == kCan) {
        if (lastWasCan_) {
            Finish(line, XmodemOutcome::Cancelled, false);
            return true;
        }
        lastWasCan_ = true;
        return false;
    }
    lastWasCan_ = false;
    switch (state_) {
    case State::AwaitStart:
        if (c != kNak)
            return false;  // "C" asks for CRC blocks, which this sender does not make
        // A cancelAfterBlock of 0 cancels on the first NAK, before any block goes out.
        if (faults_.cancel && faults_.cancelAfterBlock == 0) {
            Finish(line, XmodemOutcome::Cancelled, true);
            return true;
        }
        block_ = 1;
        tries_ = 0;
        if (blockCount_ == 0)
            SendEot(line);
        else
            SendBlock(line);
        return true;
    // The resend of block_, the block already acknowledged, reaches the receiver as a duplicate.
    // If the 300 ms pass with no NAK, OnTimer moves on through SendNext.
    case State::StrayEotPause:
        // The receiver's NAK of the stray EOT reads as a NAK of the last block.
        if (c != kNak)
            return false;
        SendBlock(line);
        return true;
    case State::AwaitBlockAck:
    case State::AwaitEotAck:
        if (c == kAck) {
            OnAck(line);
            return true;
        }
        if (c == kNak) {
            Resend(line);
            return true;
        }
        return false;
    case State::Idle:
    case State::Mute:
    case State::Ended:
        return false;
    }
    return false;
}

void SimXmodemSender::OnTimer(Line& line)
{
    if (outcome_ != XmodemOutcome::Running)
        return;
    if (state_ == State::AwaitStart)
        Finish(line, XmodemOutcome::Failed, false);
    else if (state_ == State::AwaitBlockAck || state_ == State::AwaitEotAck)
        Resend(line);
    else if (state_ == State::StrayEotPause)
        SendNext(line);
}

void SimXmodemSender::OnAck(Line& line)
{
    if (state_ == State::AwaitEotAck) {
        Finish(line, XmodemOutcome::Done, false);
        return;
    }
    // The ignored ACK leaves the sender in AwaitBlockAck, and tries_ is not reset. The timer then
    // resends the block, which the receiver acknowledges as a duplicate. The once-flag lets that
    // second ACK through.
    if (faults_.loseAckOfBlock == block_ && !ackLost_) {
        ackLost_ = true;
        return;
    }
    tries_ = 0;
    // The repeat goes out after the ACK, so the later cancel and stray-EOT checks for this block
    // run only on the repeat's ACK.
    if (faults_.repeatBlock == block_ && !repeatDone_) {
        repeatDone_ = true;
        SendBlock(line);
        return;
    }
    if (faults_.cancel && faults_.cancelAfterBlock == block_) {
        Finish(line, XmodemOutcome::Cancelled, true);
        return;
    }
    if (faults_.strayEotAfterBlock == block_ && !strayEotDone_) {
        strayEotDone_ = true;
        line.Send(std::string(1, kEot));
        state_ = State::StrayEotPause;
        line.WakeAfter(kStrayEotPauseMs);
        return;
    }
    SendNext(line);
}

void SimXmodemSender::SendNext(Line& line)
{
    ++block_;
    if (block_ > blockCount_)
        SendEot(line);
    else
        SendBlock(line);
}

void SimXmodemSender::Resend(Line& line)
{
    // tries_ counts sendings, because SendBlock and SendEot increment it. After the 10th sending,
    // the next NAK or timeout ends the transfer as Failed with the cancel sequence.
    if (tries_ >= kMaxTries) {
        Finish(line, XmodemOutcome::Failed, true);
        return;
    }
    if (state_ == State::AwaitEotAck)
        SendEot(line);
    else
        SendBlock(line);
}

void SimXmodemSender::SendBlock(Line& line)
{
    std::string chunk;
    // The noise goes only before the first sending of block 1, ahead of its SOH in the same chunk.
    if (block_ == 1 && !noiseDone_) {
        noiseDone_ = true;
        chunk += faults_.noiseBeforeSoh;
    }
    // Only the first sending of that block is corrupted. Its resend after the NAK carries the
    // right checksum.
    const bool corrupt = faults_.corruptBlock == block_ && !corruptDone_;
    corruptDone_ = corruptDone_ || corrupt;
    const bool wrongNumber = block_ == 1 && faults_.wrongFirstBlockNumber && !wrongNumberDone_;
    wrongNumberDone_ = wrongNumberDone_ || wrongNumber;
    chunk += Frame(corrupt, wrongNumber);
    if (faults_.extraAfterBlockNumber == block_ && !extraDone_) {
        extraDone_ = true;
        chunk += faults_.extraAfterBlock;
    }
    line.Send(chunk);
    ++framesSent_;
    ++tries_;
    // Silence ends the transfer right after the block is on the line, so no ACK or timer is waited
    // for.
    if (faults_.silenceAfterBlock == block_) {
        Finish(line, XmodemOutcome::Failed, false);
        return;
    }
    state_ = State::AwaitBlockAck;
    line.WakeAfter(kAnswerWaitMs);
}

void SimXmodemSender::SendEot(Line& line)
{
    line.Send(std::string(1, kEot));
    ++tries_;
    if (faults_.eot == XmodemEotFault::Once) {
        state_ = State::Mute;
        line.WakeAfter(-1);
        return;
    }
    state_ = State::AwaitEotAck;
    line.WakeAfter(kAnswerWaitMs);
}

void SimXmodemSender::Finish(Line& line, XmodemOutcome outcome, bool sendCancel)
{
    // A negative cancelLength is clamped to 0, and then no CAN bytes are sent.
    if (sendCancel)
        line.Send(std::string(static_cast<size_t>(std::max(faults_.cancelLength, 0)), kCan));
    outcome_ = outcome;
    state_ = State::Ended;
    line.WakeAfter(-1);
}

std::string SimXmodemSender::Frame(bool corrupt, bool wrongNumber) const
{
    // std::min keeps substr's offset inside data_. The last block is filled with kPad: with 300
    // bytes, block 3 takes 44 bytes and 84 pad bytes.
    std::string data = data_.substr(std::min(data_.size(), static_cast<size_t>(block_ - 1) * kBlockSize), kBlockSize);
    data.resize(kBlockSize, kPad);
    // Block numbers wrap: block 256 is numbered 0 and block 257 is numbered 1. The next byte is
    // the complement, 255 minus the number.
    const auto number = static_cast<uint8_t>(wrongNumber ? 0 : block_ % 256);
    std::string frame;
    frame += kSoh;
    frame += static_cast<char>(number);
    frame += static_cast<char>(255 - number);
    frame += data;
    // The corrupting +1 wraps within the char, so a checksum of 255 becomes 0.
    frame += static_cast<char>(Checksum(data) + (corrupt ? 1 : 0));
    return frame;
}

}  // namespace zelsim
