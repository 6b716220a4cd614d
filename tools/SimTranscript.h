// The transcript of the line: one record a line, for every chunk in either
// direction and for what happened to the call, with the milliseconds since the
// simulator started:
//
//   <ms> program "<escaped bytes>"   bytes the program sent, as the line took them in
//   <ms> sim "<escaped bytes>"       bytes sent to the program, one chunk as written
//   <ms> event "<text>"              ready, open, speed 38400, dial, connect, carrier lost,
//                                    hangup, stop, ...
//
// The bytes are escaped as in SimEscape.h. Each record is written (and on
// its way to the file) before its bytes are written to the line, so whoever
// has received a chunk finds its record already in the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelsim {

struct TranscriptRecord {
    int64_t ms = 0;
    std::string who;    // "program", "sim" or "event"
    std::string bytes;  // unescaped
};

class TranscriptWriter {
public:
    TranscriptWriter() = default;
    ~TranscriptWriter();
    TranscriptWriter(const TranscriptWriter&) = delete;
    TranscriptWriter& operator=(const TranscriptWriter&) = delete;

    // Creates (or empties) the file; throws std::runtime_error.
    void Open(const std::string& path);
    // Writes one record; does nothing when no file is open.
    void Record(int64_t ms, std::string_view who, std::string_view bytes);

private:
    int fd_ = -1;
};

// The records of a transcript file; a last line without its line end (a
// record still being written) is left out. Throws std::runtime_error when the
// file cannot be read or a line is not a record.
std::vector<TranscriptRecord> ReadTranscript(const std::string& path);

// The bytes of all records of one kind ("program", "sim"), joined.
std::string JoinedBytes(const std::vector<TranscriptRecord>& records, std::string_view who);

// Rereads the transcript until `done` holds for its records or `timeoutMs`
// has passed; returns the last records read. A missing file counts as empty.
std::vector<TranscriptRecord> WaitForTranscript(
    const std::string& path, const std::function<bool(const std::vector<TranscriptRecord>&)>& done,
    int timeoutMs);

}  // namespace zelsim
