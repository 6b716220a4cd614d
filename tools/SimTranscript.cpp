// Writing and reading the transcript of the line.
#include "SimTranscript.h"

#include "SimEscape.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace zelsim {

TranscriptWriter::~TranscriptWriter()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void TranscriptWriter::Open(const std::string& path)
{
    // O_TRUNC empties an earlier transcript at the same path.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw std::runtime_error("cannot write transcript " + path + ": " + std::strerror(errno));
}

void TranscriptWriter::Record(int64_t ms, std::string_view who, std::string_view bytes)
{
    if (fd_ < 0)
        return;
    // For example, Record(1500, "sim", "OK\r\n") writes: 1500 sim "OK\r\n" with the escapes as
    // text; EscapeBytes never emits a raw line end, so each record stays on one line.
    const std::string line = std::to_string(ms) + " " + std::string(who) + " \"" + EscapeBytes(bytes) + "\"\n";
    size_t done = 0;
    while (done < line.size()) {
        // A short write goes on from where it stopped, until the whole record is written.
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // a full disk must not stop the line; the reader sees a short file
        done += static_cast<size_t>(n);
    }
}

namespace {

TranscriptRecord ParseRecord(const std::string& line)
{
    TranscriptRecord record;
    // The milliseconds and `who` are read as the first two blank-separated words, so `who` must be
    // one word.
    std::istringstream in(line);
    in >> record.ms >> record.who;
    // The bytes lie between the first quote and a quote that must be the last character; quotes
    // inside them are escaped, so they cannot end the record early.
    const size_t open = line.find('"');
    // A line whose only quote is its last character is rejected: for 5 event " the quote is at 8
    // and the size, 9, is less than 8 + 2.
    if (!in || open == std::string::npos || line.size() < open + 2 || line.back() != '"' ||
        !UnescapeBytes(std::string_view(line).substr(open + 1, line.size() - open - 2), record.bytes))
        throw std::runtime_error("not a transcript record: " + line);
    return record;
}

}  // namespace

std::vector<TranscriptRecord> ReadTranscript(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read transcript " + path);
    std::stringstream text;
    // The whole file is read at once, so a record being written during the read is either whole or
    // missing its line end.
    text << in.rdbuf();
    const std::string all = text.str();
    std::vector<TranscriptRecord> records;
    size_t start = 0;
    // Only text ended by '\n' is parsed; the tail after the last line end is dropped, and an empty
    // line throws.
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        records.push_back(ParseRecord(all.substr(start, end - start)));
    return records;
}

std::string JoinedBytes(const std::vector<TranscriptRecord>& records, std::string_view who)
{
    std::string bytes;
    for (const TranscriptRecord& record : records) {
        // `who` must match exactly, so "event" records never mix into the bytes.
        if (record.who == who)
            bytes += record.bytes;
    }
    return bytes;
}

std::vector<TranscriptRecord> WaitForTranscript(
    const std::string& path, const std::function<bool(const std::vector<TranscriptRecord>&)>& done,
    int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<TranscriptRecord> records;
        // A missing file gives an empty list; once the file exists, a malformed record makes
        // ReadTranscript throw out of this loop.
        if (std::ifstream(path))
            records = ReadTranscript(path);
        // `done` is checked at least once, even with a timeout of 0; at the deadline, the last
        // records read are returned whether or not it held.
        if (done(records) || std::chrono::steady_clock::now() >= deadline)
            return records;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace zelsim
