// Lines typed at a host, taken a byte at a time: a line ends with CR, LF or
// CR LF (an LF straight after a CR belongs to it), may arrive in any number
// of pieces, and is cut at 1,024 bytes. A byte at a time, so that the bytes
// after a line that starts a transfer can go to the transfer. The XMODEM
// control bytes (SOH, EOT, ACK, NAK, CAN, SUB) are no part of a line: they
// are what a receiver that gave up leaves on the line after a transfer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zelsim {

class HostLines {
public:
    static constexpr std::size_t kMaxLine = 1024;

    // The line that `c` ends, if it ends one.
    std::optional<std::string> Take(char c)
    {
        if (c == 1 || c == 4 || c == 6 || c == 21 || c == 24 || c == 26)
            return std::nullopt;
        if (c == '\n' && afterCr_) {
            afterCr_ = false;
            return std::nullopt;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            std::string text = std::move(pending_);
            pending_.clear();
            return text;
        }
        if (pending_.size() < kMaxLine)
            pending_ += c;  // the rest of an overlong line is dropped
        return std::nullopt;
    }

    // Forgets the line being typed (and a CR it followed).
    void Clear()
    {
        pending_.clear();
        afterCr_ = false;
    }

private:
    std::string pending_;
    bool afterCr_ = false;
};

}  // namespace zelsim
