// The line primitives of the module Comms: reading what arrived, sending a
// line, waiting for a piece of text, dialing the modem, and decoding the
// serial control's events.
//
// The host dialogue is line by line: the program sends a command (carrying
// its own carriage return) and waits until a prompt arrives. Waits poll: each
// cycle sleeps 30 ms, reads a burst, then lets the window process its events
// between sleeps of 250, 250 and 200 ms, so a count of N cycles gives up after
// at least (N + 1) x 0.73 s. The clock, sleep and event pump come from
// platform/hooks.h. Everything runs on the window's thread.
#pragma once

#include "Boxes.h"
#include "commcontrol.h"

#include <cstdint>
#include <string>

namespace Comms {

// Results of CommSend.
enum SendResult : int32_t {
    kSent = 0,          // sent (and, when awaited, ACK received)
    kSendNoReply = 1000,  // no reply byte within the acknowledgement time-out
    kSendNotAck = 1001,   // a reply byte other than ACK
};

// Results of CommWaitFor.
enum WaitResult : int32_t {
    kWaitFound = 0,
    kWaitOther = 1,  // CommWaitForEither: the other text came first
    kWaitTimeout = 2000,
    kWaitAbort = 9999,
};

// Results of ModemDial.
enum DialResult : int32_t {
    kDialConnect = 0,
    kDialTimeout = 3001,    // no carriage return from the modem within the wait
    kDialBusy = 3002,
    kDialNoTone = 3003,
    kDialNoCarrier = 3004,
    kDialOther = 3009,
    kDialAbort = 9999,
};

// One burst: every byte that arrives until the port stays silent for one gap
// (10 ms when fast, 50 ms otherwise). Empty, without sleeping, when nothing
// waits. Port errors are skipped; the read ends, returning what it has, when
// the port cannot report its count or deliver its bytes (a closed port).
std::string ReadInput(platform::CommControl& port, bool fast);

// Throws away whatever waits in the port, leaving InputLen as it was.
// Port errors reach the caller.
void FlushInput(platform::CommControl& port);

// Empties the port, traces "[SEND] " + text in the trace box (if given) and
// writes the text unchanged. With ackWait, waits up to ackTimeoutSeconds on
// the monotonic clock for one reply byte: 0 for ACK, 1001 for any other,
// 1000 for none. A port error ends the send at once with the result it had;
// nothing is raised. Leaves InputLen at 0.
int32_t CommSend(platform::CommControl& port, const std::string& text, bool ackWait, Boxes::TextBox* traceBox,
                 int16_t ackTimeoutSeconds);

// Waits up to count + 1 polling cycles for `text` to occur (exactly, letter
// case included) anywhere in what arrives during the call. Counts down in the
// status box ("Waiting for response... " + n) and traces in the trace box;
// both may be absent. Gives up with 9999 when AbortRequested is set (tested
// twice per cycle). On return `text` holds everything received during the
// call, whatever the result: 0 found, 2000 time-out, 9999 abort. Leaves
// RThreshold at 0. Port errors are skipped.
int32_t CommWaitFor(platform::CommControl& port, std::string& text, int16_t count, Boxes::TextBox* statusBox,
                    Boxes::TextBox* traceBox);

// CommWaitFor that also ends, with kWaitOther, as soon as `other` (when not
// empty) has arrived; `text` wins when both are in the same burst.
int32_t CommWaitForEither(platform::CommControl& port, std::string& text, const std::string& other, int16_t count,
                          Boxes::TextBox* statusBox, Boxes::TextBox* traceBox);

// Dials "ATDT" + number + CR and classifies the modem's answer line (see
// DialResult). The port stays open whatever the result.
int32_t ModemDial(platform::CommControl& port, const std::string& number, Boxes::TextBox* statusBox,
                  Boxes::TextBox* traceBox);

// Decodes the event the control is delivering (CommEvent): line events append
// their token to the trace box, a receive event reads what arrived and hands
// it to ProcessReceived. Port errors and an absent trace box are skipped.
void CommOnEvent(platform::CommControl& port, Boxes::TextBox* traceBox);

}  // namespace Comms
