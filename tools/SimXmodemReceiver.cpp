// The simulator's XMODEM receiver (CRC-16 blocks).
#include "SimXmodemReceiver.h"

#include <algorithm>

namespace zelsim {

using namespace xmodem;

SimXmodemReceiver::SimXmodemReceiver(XmodemFaults faults) : faults_(std::move(faults)) {}

XmodemOutcome SimXmodemReceiver::Outcome() const { return outcome_; }

const std::string& SimXmodemReceiver::Data() const { return data_; }

void SimXmodemReceiver::Start(Line& line)
{
    // A cancel fault with cancelAfterBlock 0 goes out in place of the first "C", so no block is
    // ever asked for.
    if (faults_.cancel && faults_.cancelAfterBlock == 0) {
        Finish(line, XmodemOutcome::Cancelled, true);
        return;
    }
    line.Send(faults_.noiseBeforeSoh + "C");
    // The first "C" counts as the first of kMaxTries tries.
    failures_ = 1;
    line.WakeAfter(kStartRepeatMs);
}

void SimXmodemReceiver::OnBytes(Line& line, std::string_view bytes)
{
    // Once the transfer has ended, bytes that come later are ignored.
    if (outcome_ != XmodemOutcome::Running)
        return;
    // A block may arrive split over several chunks, so bytes gather in pending_ until Parse can
    // take them.
    pending_ += bytes;
    Parse(line);
}

// Takes whole blocks, EOT and CAN CAN off the front of what has arrived and
// skips the noise between them.
void SimXmodemReceiver::Parse(Line& line)
{
    while (outcome_ == XmodemOutcome::Running && !pending_.empty()) {
        // inFrame_ means that an SOH stands at the front of pending_ and the whole block is
        // awaited.
        if (inFrame_) {
            if (pending_.size() < kFrameSize) {
                // A short wait for the rest of the block; if it never comes, OnTimer answers with
                // a NAK.
                line.WakeAfter(kInBlockWaitMs);
                return;
            }
            const std::string frame = pending_.substr(0, kFrameSize);
            pending_.erase(0, kFrameSize);
            inFrame_ = false;
            OnFrame(line, frame);
            continue;
        }
        // Outside a block, bytes are taken one at a time; any byte other than SOH, EOT or CAN is
        // dropped as noise.
        const char c = pending_.front();
        pending_.erase(0, 1);
        const bool can = c == kCan;
        // Only two CAN bytes in a row cancel; any other byte between them clears lastWasCan_.
        if (can && lastWasCan_) {
            Finish(line, XmodemOutcome::Cancelled, false);
            return;
        }
        lastWasCan_ = can;
        if (c == kSoh) {
            // The SOH is put back, so the frame taken on the next pass starts with it, as
            // OnFrame's indices expect.
            pending_.insert(0, 1, c);
            inFrame_ = true;
        } else if (c == kEot) {
            OnEot(line);
        }
    }
}

void SimXmodemReceiver::OnEot(Line& line)
{
    if (faults_.eot == XmodemEotFault::NeverAck)
        return;  // taken for noise: the wait for the next block goes on
    if (faults_.eot == XmodemEotFault::NakFirst && !eotNakDone_) {
        eotNakDone_ = true;
        Nak(line);
        return;
    }
    line.Send(std::string(1, kAck));
    Finish(line, XmodemOutcome::Done, false);
}

void SimXmodemReceiver::OnFrame(Line& line, std::string_view frame)
{
    const auto number = static_cast<uint8_t>(frame[1]);
    const auto complement = static_cast<uint8_t>(frame[2]);
    const std::string_view data = frame.substr(3, kBlockSize);
    const auto crc = static_cast<uint16_t>(static_cast<uint8_t>(frame[131]) << 8 | static_cast<uint8_t>(frame[132]));
    // The bytes promote to int, so a valid pair adds up to exactly 255, for example 1 + 254.
    const bool damaged = number + complement != 255 || crc != Crc16(data);
    // The number on the line wraps: after 255 blocks the next one expected is numbered 0.
    const auto expected = static_cast<uint8_t>((blocks_ + 1) % 256);
    // The fault hits only a sound block that would otherwise be stored, and only on its first
    // arrival.
    const bool corruptNow = !damaged && number == expected && faults_.corruptBlock == blocks_ + 1 && !corruptDone_;
    if (damaged || corruptNow) {
        corruptDone_ = corruptDone_ || corruptNow;
        pending_.clear();  // whatever else came with a damaged block is not trusted
        Nak(line);
        return;
    }
    if (number == expected) {
        data_ += data;
        ++blocks_;
        failures_ = 0;
        Answer(line);
    } else if (blocks_ > 0 && number == static_cast<uint8_t>(blocks_ % 256)) {
        ++duplicates_;
        failures_ = 0;
        line.Send(std::string(1, kAck));
        line.WakeAfter(kBlockWaitMs);
    } else {
        // A sound block with any other number is out of order and cancels the transfer.
        Finish(line, XmodemOutcome::Failed, true);
    }
}

void SimXmodemReceiver::Answer(Line& line)
{
    // blocks_ already counts the block just stored, so the cancel goes out in place of its ACK.
    if (faults_.cancel && faults_.cancelAfterBlock == blocks_) {
        Finish(line, XmodemOutcome::Cancelled, true);
        return;
    }
    // The block stays stored; when the sender sends it again, OnFrame takes it as a duplicate and
    // acknowledges it.
    if (faults_.loseAckOfBlock == blocks_ && !ackLost_) {
        ackLost_ = true;
    } else {
        std::string chunk(1, kAck);
        if (faults_.extraAfterBlockNumber == blocks_ && !extraDone_) {
            extraDone_ = true;
            chunk += faults_.extraAfterBlock;
        }
        line.Send(chunk);
        if (faults_.repeatBlock == blocks_)
            line.Send(std::string(1, kAck));
    }
    // The silence fault applies after this block's ACK, or after its lost ACK; nothing more is
    // sent, and no cancel.
    if (faults_.silenceAfterBlock == blocks_) {
        Finish(line, XmodemOutcome::Failed, false);
        return;
    }
    line.WakeAfter(kBlockWaitMs);
}

void SimXmodemReceiver::Nak(Line& line)
{
    // failures_ counts NAKs since the last good block, so kMaxTries failures in a row cancel the
    // transfer.
    if (failures_ >= kMaxTries) {
        Finish(line, XmodemOutcome::Failed, true);
        return;
    }
    ++failures_;
    ++naks_;
    line.Send(std::string(1, kNak));
    line.WakeAfter(kBlockWaitMs);
}

void SimXmodemReceiver::OnTimer(Line& line)
{
    if (outcome_ != XmodemOutcome::Running)
        return;
    // A partial block is discarded and asked for again.
    if (inFrame_) {  // the rest of the block never came
        inFrame_ = false;
        pending_.clear();
        Nak(line);
        return;
    }
    // No block and no NAK yet: the "C" is repeated, and after kMaxTries tries the transfer fails
    // without a cancel.
    if (blocks_ == 0 && naks_ == 0) {  // nothing has come yet: ask again for CRC blocks
        if (failures_ >= kMaxTries) {
            Finish(line, XmodemOutcome::Failed, false);
            return;
        }
        ++failures_;
        line.Send("C");
        line.WakeAfter(kStartRepeatMs);
        return;
    }
    // Otherwise a silent pause counts as a failure and the sender is asked to repeat.
    Nak(line);
}

void SimXmodemReceiver::Finish(Line& line, XmodemOutcome outcome, bool sendCancel)
{
    // A negative cancelLength is treated as 0, so no CAN bytes are sent.
    if (sendCancel)
        line.Send(std::string(static_cast<size_t>(std::max(faults_.cancelLength, 0)), kCan));
    outcome_ = outcome;
    line.WakeAfter(-1);
}

}  // namespace zelsim
