// The hostfile host: a second host with a dialogue of its own. It asks for a
// password, says READY to the right one, answers the ETX byte with its
// command prompt, and sends a file of its folder by XMODEM on request.
//
//   host:    CR LF "Password:"            (prompt-delay after CONNECT)
//   program: the password, CR
//   host:    CR LF "READY" CR LF          (a wrong password: CR LF
//                                          "INVALID PASSWORD" CR LF, then
//                                          the host hangs up)
//   program: ETX (byte 3); anything else before it is ignored
//   host:    CR LF "Command?"
//   program: "XXMODEM " name, CR
//   host:    the file FOLDER/name by XMODEM (128-byte blocks, 8-bit
//            checksum, on the program's NAK), then CR LF "Command?" (after a
//            failed transfer only once the program types again)
//
// At the command prompt an ETX gives the prompt again; a name that is not a
// plain file of the folder gets CR LF "FILE NOT FOUND: " name, any other line
// CR LF "UNKNOWN COMMAND", each followed by the prompt. Lines end with CR, LF
// or CR LF.
#pragma once

#include "HostDialogue.h"
#include "HostLines.h"
#include "HostTransfer.h"
#include "TransferFaults.h"

#include <cstdint>
#include <string>

namespace zelsim {

struct HostfileOptions {
    std::string folder;          // where the requested files are
    std::string password;        // empty: any password is taken
    int64_t promptDelayMs = 500;
    std::string promptText = "Password:";
    TransferFaultPlan faults;
};

class HostfileHost : public HostDialogue {
public:
    explicit HostfileHost(HostfileOptions options) : options_(std::move(options)) {}
    void OnConnect(Line& line) override;
    void OnBytes(Line& line, std::string_view bytes) override;
    void OnTimer(Line& line) override;

private:
    enum class State { BeforePrompt, AwaitPassword, AwaitEtx, Commands, Ended };

    void OnByte(Line& line, char c);
    void OnCommand(Line& line, const std::string& text);
    void EndTransfer(Line& line);

    HostfileOptions options_;
    State state_ = State::BeforePrompt;
    HostLines lines_;
    HostTransfer transfer_;
};

}  // namespace zelsim
