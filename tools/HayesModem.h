// The command mode of a Hayes modem: collects "AT" command lines from the
// bytes the program sends, echoes them while echo is on, runs the commands and
// formats the result codes.
//
// A command line starts with AT (either case) and ends with a carriage return;
// bytes before the AT are dropped (so a stray line feed or text that is not a
// command gets no answer), a backspace removes the last byte. The commands are
// a table: E (echo), V (words or digits as results), Q0, H, Z and &F (back to
// the factory settings: echo on, words), X, M and L (accepted, no effect), and
// D (dial: the rest of the line, after an optional T or P, is the number). Any
// other command, a value out of range or a line longer than 255 bytes answers
// ERROR and runs nothing of the line.
//
// Results in words (V1) are CR LF + words + CR LF; as digits (V0) the code and
// a CR. Echo (E1) sends back every byte the modem takes in command mode.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelsim {

enum class ResultCode { Ok, Connect, Ring, NoCarrier, Error, NoDialtone, Busy, NoAnswer };

// What the modem does with the bytes it was fed, in order.
struct ModemAction {
    enum Kind { Send, Dial } kind;
    std::string bytes;  // Send: one chunk for the line (an echo or a result); Dial: the number
};

class HayesModem {
public:
    // Takes bytes in command mode. Stops after a dial command and returns how
    // many bytes it took (up to the dial line's CR); otherwise all of them.
    size_t Feed(std::string_view bytes, std::vector<ModemAction>& actions);

    // A result as it goes on the line; `words` replaces the usual words (V1 only).
    std::string Result(ResultCode code, std::string_view words = {}) const;

    // The factory settings, and nothing half-typed.
    void Reset();

    bool Echo() const { return echo_; }
    bool Verbose() const { return verbose_; }

private:
    // Both answer the line (or dial); true when the line was a dial.
    bool EndOfLine(std::vector<ModemAction>& actions);
    // Runs the commands after "AT".
    bool Execute(std::string_view commands, std::vector<ModemAction>& actions);

    bool echo_ = true;
    bool verbose_ = true;
    enum class Prefix { None, A, AT } prefix_ = Prefix::None;
    std::string line_;  // what follows AT
    bool overlong_ = false;
};

}  // namespace zelsim
