// Reading a received text file line by line through a buffer of fixed size:
// a line ends at a CR or at a CR LF pair (a line feed alone does not end a
// line), and a line feed that begins a line is dropped. A line longer than
// the buffer comes in several pieces, so memory does not grow with the file
// or with its lines.
#pragma once

#include "datafile.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace frmZELComms {

class TextLines {
public:
    // One piece of a line. The first piece of a line holds the whole line,
    // or at least the buffer's size less one of its characters.
    struct Piece {
        std::string_view bytes;   // valid until the next call of Next
        bool first = false;       // the piece begins a line
        bool last = false;        // the line ends with this piece
        bool terminated = false;  // with `last`: it ended at a line end, not at the end of the file
    };

    static constexpr size_t kDefaultBufferSize = 64 * 1024;
    static constexpr size_t kMinBufferSize = 64;

    // Reads `file` from where it stands; a smaller buffer size than
    // kMinBufferSize is raised to it.
    explicit TextLines(platform::InputFile& file, size_t bufferSize = kDefaultBufferSize);

    // The next piece; false when the input holds no further line. Read
    // errors raise platform::Error.
    bool Next(Piece& piece);

private:
    // Moves the unread bytes to the front and reads more behind them.
    void Fill();

    platform::InputFile& file_;
    std::string buffer_;
    size_t begin_ = 0;  // first unread byte
    size_t end_ = 0;    // one past the last byte read
    bool eof_ = false;
    bool atLineStart_ = true;
};

}  // namespace frmZELComms
