// The simulator's XMODEM sender: 128-byte blocks with an 8-bit checksum, the
// last block filled up with byte 26. It waits for the receiver's NAK (a "C"
// asking for CRC is not taken up), sends each block until it is acknowledged,
// then EOT until that is acknowledged; two CAN bytes in a row from the
// receiver cancel it. Faults (XmodemFaults) make it misbehave once each.
//
// Waits: 60 s for the receiver's first NAK; 10 s for the answer to a block
// or to EOT, after which it is sent again; a block or EOT sent 10 times
// without an ACK ends the transfer with the cancel sequence (Failed). A
// sender told to fall silent reports Failed at once and sends nothing more;
// one told to send EOT only once stays Running, mute, until the call ends.
// The pause after a stray EOT byte lasts 300 ms.
#pragma once

#include "HostDialogue.h"
#include "SimXmodemFaults.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zelsim {

class SimXmodemSender {
public:
    SimXmodemSender(std::string data, XmodemFaults faults = {});
    void Start(Line& line);                          // now waits for the receiver's NAK
    void OnBytes(Line& line, std::string_view bytes);
    void OnTimer(Line& line);                        // the transfer owns the line's timer while Running
    XmodemOutcome Outcome() const;

    // Blocks of the file (the last one filled up); 0 for an empty file.
    int BlockCount() const { return blockCount_; }
    // Frames put on the line, retransmissions and repeats included.
    int FramesSent() const { return framesSent_; }

    static constexpr int64_t kStartWaitMs = 60'000;
    static constexpr int64_t kAnswerWaitMs = 10'000;
    static constexpr int kMaxTries = 10;
    static constexpr int64_t kStrayEotPauseMs = 300;

private:
    enum class State { Idle, AwaitStart, AwaitBlockAck, StrayEotPause, AwaitEotAck, Mute, Ended };

    // Acts on one byte from the receiver; true when it sent something, after
    // which the rest of that chunk is dropped (as a sender that purges its
    // input before each block).
    bool OnByte(Line& line, char c);
    void OnAck(Line& line);
    void SendNext(Line& line);  // the block after the acknowledged one, or EOT
    void Resend(Line& line);  // after a NAK or a silent wait
    void SendBlock(Line& line);
    void SendEot(Line& line);
    void Finish(Line& line, XmodemOutcome outcome, bool sendCancel);
    std::string Frame(bool corrupt, bool wrongNumber) const;

    std::string data_;
    XmodemFaults faults_;
    XmodemOutcome outcome_ = XmodemOutcome::Running;
    State state_ = State::Idle;
    int blockCount_ = 0;
    int block_ = 0;  // the block being sent, counted from 1
    int tries_ = 0;  // sendings of the current block or EOT
    int framesSent_ = 0;
    bool lastWasCan_ = false;
    bool corruptDone_ = false;
    bool wrongNumberDone_ = false;
    bool noiseDone_ = false;
    bool extraDone_ = false;
    bool repeatDone_ = false;
    bool ackLost_ = false;
    bool strayEotDone_ = false;
};

}  // namespace zelsim
