// The place of the host dialogues: once a dial connects, every byte the
// program sends goes to the host dialogue that the phone book names for the
// number, and the host answers through the line it is handed.
//
// A host dialogue lives for one connection: it is made when the modem answers
// CONNECT and destroyed when the call ends (the program closes the port, the
// carrier drops, or the host hangs up). All calls come from the simulator's
// one thread; nothing here blocks.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelsim {

// What a host sees of the connection.
class Line {
public:
    virtual ~Line() = default;
    // Sends bytes to the program as one chunk: paced at the line's rate and
    // written with a single write, so it is never split by scheduling. Ignored
    // once the connection has ended.
    virtual void Send(std::string_view bytes) = 0;
    // Asks for OnTimer after `ms` milliseconds; a later request replaces an
    // earlier one, and a negative value cancels it.
    virtual void WakeAfter(int64_t ms) = 0;
    // The host hangs up: after the current callback the modem reports
    // NO CARRIER and returns to command mode.
    virtual void HangUp() = 0;
    // Milliseconds since the simulator started (the transcript's clock).
    virtual int64_t NowMs() const = 0;
};

class HostDialogue {
public:
    virtual ~HostDialogue() = default;
    // The modem has just sent CONNECT; whatever the host sends now follows it.
    virtual void OnConnect(Line& line) { (void)line; }
    // Bytes the program sent while online, in the order and the pieces in
    // which the line took them in.
    virtual void OnBytes(Line& line, std::string_view bytes) = 0;
    // The time asked for with WakeAfter has come.
    virtual void OnTimer(Line& line) { (void)line; }
    // The connection has ended; the line is gone.
    virtual void OnHangUp() {}
};

}  // namespace zelsim
