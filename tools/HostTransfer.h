// An XMODEM transfer running inside a host dialogue. While it runs, the host
// hands it every byte the program sends and every timer; the transfer takes
// the bytes one at a time, so that those that follow its end (the program's
// next command) go back to the dialogue.
//
// Downloads go out with 128-byte blocks and an 8-bit checksum once the
// program's NAK arrives; uploads are taken in with CRC-16 ("C").
#pragma once

#include "HostDialogue.h"
#include "SimXmodemReceiver.h"
#include "SimXmodemSender.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zelsim {

class HostTransfer {
public:
    // Starts sending `data`; the sender waits for the program's NAK.
    void StartSend(Line& line, std::string data, const XmodemFaults& faults);
    // Starts receiving; the receiver asks with "C".
    void StartReceive(Line& line, const XmodemFaults& faults);

    // A transfer has been started and has not ended.
    bool Running() const;
    // Hands the transfer bytes until it ends; returns how many it took.
    std::size_t Feed(Line& line, std::string_view bytes);
    void OnTimer(Line& line);

    // How the last transfer ended (Running while it runs or before any).
    XmodemOutcome Outcome() const;
    // What an upload brought, as received (whole blocks, padding included).
    const std::string& Received() const;
    // Forgets the ended transfer.
    void Reset();

private:
    std::unique_ptr<SimXmodemSender> sender_;
    std::unique_ptr<SimXmodemReceiver> receiver_;
};

}  // namespace zelsim
