// The simulator's XMODEM receiver: CRC-16 blocks of 128 bytes. It asks for
// the transfer with "C", repeated every 3 s until a block begins; a good
// block is stored and acknowledged, a damaged one (bad complement or CRC, or
// cut short) answered with NAK; a block that arrives again with the previous
// number (its ACK was lost) is acknowledged and not stored; any other number
// cancels the transfer. EOT is acknowledged and ends it; two CAN bytes in a
// row from the sender cancel it. Bytes outside a block that are none of
// these are line noise and skipped. The data are kept as they arrived, the
// sender's filler included. The EOT faults (XmodemEotFault) can make it drop
// every EOT or answer the first one with NAK.
//
// Waits: "C" every 3 s, 10 times; then 10 s for each next block and 1 s for
// the rest of a block that has begun, NAK after each; 10 failures in a row
// end the transfer with the cancel sequence (Failed). A receiver told to
// fall silent reports Failed at once and sends nothing more.
#pragma once

#include "HostDialogue.h"
#include "SimXmodemFaults.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zelsim {

class SimXmodemReceiver {
public:
    explicit SimXmodemReceiver(XmodemFaults faults = {});
    void Start(Line& line);                          // sends "C" and repeats it
    void OnBytes(Line& line, std::string_view bytes);
    void OnTimer(Line& line);
    XmodemOutcome Outcome() const;
    const std::string& Data() const;                 // bytes received so far, padding included

    // Blocks stored; NAKs sent; duplicates acknowledged without storing.
    int BlocksReceived() const { return blocks_; }
    int NaksSent() const { return naks_; }
    int Duplicates() const { return duplicates_; }

    static constexpr int64_t kStartRepeatMs = 3'000;
    static constexpr int64_t kBlockWaitMs = 10'000;
    static constexpr int64_t kInBlockWaitMs = 1'000;
    static constexpr int kMaxTries = 10;
    static constexpr size_t kFrameSize = 133;

private:
    void Parse(Line& line);
    void OnFrame(Line& line, std::string_view frame);
    void OnEot(Line& line);
    void Answer(Line& line);  // a block was stored
    void Nak(Line& line);
    void Finish(Line& line, XmodemOutcome outcome, bool sendCancel);

    XmodemFaults faults_;
    XmodemOutcome outcome_ = XmodemOutcome::Running;
    std::string data_;
    std::string pending_;  // bytes of a block that has begun (from its SOH)
    bool inFrame_ = false;
    bool lastWasCan_ = false;
    int blocks_ = 0;
    int failures_ = 0;  // "C"s before the first block, later NAKs in a row
    int naks_ = 0;
    int duplicates_ = 0;
    bool corruptDone_ = false;
    bool ackLost_ = false;
    bool extraDone_ = false;
    bool eotNakDone_ = false;
};

}  // namespace zelsim
