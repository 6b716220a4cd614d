// What happens on the line while the program has the port open: the modem in
// command mode, a dial in progress, a connection to the host dialogue of the
// number dialled, and the loss of the carrier.
//
// A dial looks the number up in the phone book and answers after the entry's
// delay; a silent number leaves the modem mute until the port is closed. Any
// byte the program sends while a dial is in progress abandons it: the modem
// answers NO CARRIER and is back in command mode. Online, every byte goes to
// the host unchanged (there is no escape sequence).
//
// The carrier is lost when the entry's drop-bytes have crossed the line
// (exactly that many, counting both directions: the host's bytes that fit
// still arrive, what the program sends beyond them never reaches the host),
// when drop-ms have passed since CONNECT (host data still waiting to leave is
// lost), or when the host hangs up (what it sent before still arrives). The
// modem then sends NO CARRIER and is back in command mode with its settings
// as they were. Closing the port ends the call and puts the modem back to
// its factory settings (echo on, results in words), as a modem set to reset
// when DTR drops does.
#pragma once

#include "HayesModem.h"
#include "HostDialogue.h"
#include "SimConfig.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelsim {

// Where the session sends its chunks and notes.
class SessionOutput {
public:
    virtual ~SessionOutput() = default;
    // Queues one chunk for the line; hostData marks what the host sent.
    virtual void Send(std::string bytes, bool hostData) = 0;
    // Forgets the host's chunks that have not started to leave.
    virtual void DiscardHostData() = 0;
    // An event for the transcript.
    virtual void Note(std::string_view event) = 0;
    // Milliseconds since the simulator started.
    virtual int64_t NowMs() const = 0;
};

class ModemSession : private Line {
public:
    ModemSession(const SimConfig& config, SessionOutput& output);
    ~ModemSession() override;

    // Bytes the program sent.
    void OnBytes(std::string_view bytes);
    // Runs whatever has fallen due (the dial's answer, a carrier drop, the host's timer).
    void OnTime();
    // When OnTime next has something to do, in NowMs terms.
    std::optional<int64_t> NextTimeMs() const;
    // The program closed the port.
    void OnPortClosed();

private:
    enum class Mode { Command, Dialling, Online, Mute };

    void CommandBytes(std::string_view bytes);
    void OnlineBytes(std::string_view bytes);
    void StartDial(const std::string& number);
    void AbandonDial();
    void FinishDial();
    void GoOnline();
    void AfterHost();
    // inFlightLost: the host data not yet sent is lost with the carrier.
    void LoseCarrier(const std::string& why, bool inFlightLost);
    void EndHost();
    // Counts bytes crossing online; returns how many of `size` still fit
    // before the carrier drops, and marks the drop when the limit is reached.
    size_t OnlineAllowance(size_t size);

    // Line, for the host.
    void Send(std::string_view bytes) override;
    void WakeAfter(int64_t ms) override;
    void HangUp() override;
    int64_t NowMs() const override;

    const SimConfig& config_;
    SessionOutput& output_;
    HayesModem modem_;
    Mode mode_ = Mode::Command;
    const PhoneEntry* entry_ = nullptr;
    std::optional<int64_t> dialDueMs_;
    std::unique_ptr<HostDialogue> host_;
    std::optional<int64_t> hostWakeMs_;
    std::optional<int64_t> dropAtMs_;
    int64_t onlineBytes_ = 0;
    std::string dropReason_;  // set when the carrier is to drop after the current step
};

}  // namespace zelsim
