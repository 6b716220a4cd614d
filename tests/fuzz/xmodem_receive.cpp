// XmodemReceive against a host that sends anything at all, through the
// scripted port on the fake clock. It always ends, within two minutes of the
// line falling silent, and it keeps a file (result 0) only when every block
// of that file came in a frame whose number and checksum were right.
//
// The input is a run of chunks: a control byte, a length byte and that many
// bytes. A control byte with its top bit set holds its chunk back until the
// receiver next writes to the line (the host answering an ACK or a NAK);
// otherwise the chunk arrives (control & 127) x 8 ms after the one before.
#include "FakeClock.h"
#include "FakeCommPort.h"
#include "FuzzCheck.h"
#include "FuzzMachine.h"
#include "SharedState.h"
#include "TMisc.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMostSilenceMs = 120'000;

struct Chunk {
    bool onReply = false;
    int64_t delayMs = 0;
    std::string bytes;
};

std::vector<Chunk> ChunksOf(fuzzcheck::Input& in)
{
    std::vector<Chunk> chunks;
    while (!in.Empty()) {
        const uint8_t control = in.Byte();
        Chunk chunk{(control & 0x80) != 0, (control & 0x7F) * 8, ""};
        chunk.bytes = in.Text();
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// Plays the chunks onto the port as the clock and the receiver's replies allow.
class Host {
public:
    Host(testsupport::FakeCommPort& port, std::vector<Chunk> chunks) : port_(port), chunks_(std::move(chunks))
    {
        port_.onOutput = [this](const std::string&) { Release(platform::MonotonicMs() + 5, true); };
        Release(platform::MonotonicMs(), false);
    }

    // When the latest byte scheduled so far arrives.
    int64_t LastArrival() const { return last_; }

private:
    // Schedules the chunks from the next one on, up to one that waits for a
    // reply; after a reply, that one goes too.
    void Release(int64_t at, bool replied)
    {
        bool first = replied;
        while (next_ < chunks_.size() && (first || !chunks_[next_].onReply)) {
            const Chunk& chunk = chunks_[next_++];
            at += chunk.onReply ? 0 : chunk.delayMs;
            port_.ArriveAt(at, chunk.bytes);
            last_ = std::max(last_, at);
            first = false;
        }
    }

    testsupport::FakeCommPort& port_;
    std::vector<Chunk> chunks_;
    size_t next_ = 0;
    int64_t last_ = 0;
};

std::string Checksum(const std::string& data)
{
    unsigned sum = 0;
    for (const char c : data)
        sum += static_cast<unsigned char>(c);
    return std::string(1, static_cast<char>(sum & 0xFF));
}

// True when the line carried block `number` (1, 2, ... wrapping at 256)
// with these data in a whole frame with its checksum: SOH, the number, any
// complement (the receiver does not look at it), the data, the checksum.
bool FramedOnLine(const std::string& line, size_t number, const std::string& data)
{
    const std::string start{'\x01', static_cast<char>(number % 256)};
    const std::string rest = data + Checksum(data);
    for (size_t at = line.find(start); at != std::string::npos; at = line.find(start, at + 1))
        if (at + 3 + rest.size() <= line.size() && line.compare(at + 3, rest.size(), rest) == 0)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzzmachine::Machine& machine = fuzzmachine::TheMachine();
    machine.Clear("IMPORT");
    const std::string host = machine.c + "/IMPORT/elecinvc.txt.tmp";

    testsupport::FakeClock clock;
    platform::Hooks hooks = clock.Hooks();
    hooks.diskSpace = [](const std::string&) { return std::optional<platform::DiskSpace>(); };
    platform::ScopedHooks scoped(hooks);
    testsupport::FakeCommPort port;
    modZELComms::ActiveComm = &port;
    modZELComms::AbortRequested = false;

    fuzzcheck::Input in(data, size);
    std::string line;  // every byte the host put on the line
    std::vector<Chunk> chunks = ChunksOf(in);
    for (const Chunk& chunk : chunks)
        line += chunk.bytes;
    Host sender(port, std::move(chunks));
    const int64_t start = clock.now;
    clock.onSleep = [&](int64_t) {
        const int64_t silent = clock.now - std::max(sender.LastArrival(), start);
        FUZZ_CHECK(silent <= kMostSilenceMs, "still receiving after minutes of silence");
    };

    std::string path = "C:\\IMPORT\\elecinvc.txt.tmp";
    const int32_t result = TMisc::XmodemReceive(path, nullptr);
    modZELComms::ActiveComm = nullptr;

    FUZZ_CHECK(!fs::exists(host + ".part"), "the partial file stayed");
    if (result != TMisc::kReceived) {
        FUZZ_CHECK(!fs::exists(host), "a failed receive kept its file");
        return 0;
    }
    const std::string file = testsupport::ReadFile(host);
    FUZZ_CHECK(file.size() % 128 == 0, std::to_string(file.size()) + " bytes");
    for (size_t block = 0; block < file.size() / 128; ++block)
        FUZZ_CHECK(FramedOnLine(line, block + 1, file.substr(block * 128, 128)),
                   "block " + std::to_string(block + 1) + " of the file was never on the line with its checksum");
    return 0;
}
