// Two hosts that do nothing but one XMODEM transfer, started as soon as the
// call connects: `xsend` sends a file's bytes to the program (checksum
// blocks, once the program's NAK comes) and `xrecv` takes a file from it (CRC
// blocks, asked for with "C") and writes it when the transfer is done. Both
// take the transfer faults as xfault-* options, so the program's XMODEM can
// be tried without the order host's commands.
#pragma once

#include "Hosts.h"
#include "SimXmodemReceiver.h"
#include "SimXmodemSender.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelsim {

// The fault options, with the XmodemFaults member each one sets:
//   xfault-corrupt=N (corruptBlock), xfault-repeat=N (repeatBlock),
//   xfault-wrong-first=yes|no (wrongFirstBlockNumber),
//   xfault-noise=TEXT (noiseBeforeSoh), xfault-extra=TEXT and
//   xfault-extra-after=N (extraAfterBlock, extraAfterBlockNumber),
//   xfault-silence-after=N (silenceAfterBlock),
//   xfault-cancel-after=N (cancel, cancelAfterBlock; 0 = at the start),
//   xfault-lose-ack=N (loseAckOfBlock), xfault-cancel-length=N (cancelLength),
//   xfault-stray-eot=N (strayEotAfterBlock),
//   xfault-eot=never-ack|nak-first|once (eot).
// Block numbers count from 1. Throws std::invalid_argument for a bad value.
XmodemFaults ParseXmodemFaults(const HostOptions& options);
const std::vector<std::string_view>& XmodemFaultOptions();

// The two hosts as the table of hosts makes them: file=PATH (needed) and the
// fault options; xrecv also takes start-delay=MS, the wait between CONNECT
// and its first "C" (default 0). Throw std::invalid_argument for a bad value.
std::unique_ptr<HostDialogue> MakeXmodemSendHost(const HostOptions& options);
std::unique_ptr<HostDialogue> MakeXmodemReceiveHost(const HostOptions& options);
std::vector<std::string_view> XmodemSendHostOptions();
std::vector<std::string_view> XmodemReceiveHostOptions();

// Sends the bytes of `path`, read when the call connects (a file that cannot
// be read makes the host hang up at once).
class XmodemSendHost : public HostDialogue {
public:
    XmodemSendHost(std::string path, XmodemFaults faults) : path_(std::move(path)), faults_(std::move(faults)) {}
    void OnConnect(Line& line) override;
    void OnBytes(Line& line, std::string_view bytes) override;
    void OnTimer(Line& line) override;

private:
    std::string path_;
    XmodemFaults faults_;
    std::optional<SimXmodemSender> sender_;
};

// Receives into `path`, written (replaced) once EOT has been acknowledged;
// a transfer that does not end well leaves the file alone. The transfer
// starts `startDelayMs` after CONNECT.
class XmodemReceiveHost : public HostDialogue {
public:
    XmodemReceiveHost(std::string path, XmodemFaults faults, int64_t startDelayMs = 0)
        : path_(std::move(path)), receiver_(std::move(faults)), startDelayMs_(startDelayMs) {}
    void OnConnect(Line& line) override;
    void OnBytes(Line& line, std::string_view bytes) override;
    void OnTimer(Line& line) override;

private:
    void SaveWhenDone();

    std::string path_;
    SimXmodemReceiver receiver_;
    int64_t startDelayMs_ = 0;
    bool started_ = false;
    bool saved_ = false;
};

}  // namespace zelsim
