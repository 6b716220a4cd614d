// The simulator's XMODEM sender and receiver driven through a recording line:
// the exact frames and answers of a clean transfer, each injected fault, the
// protocol's recoveries (NAK, duplicate block, lost answer) and its endings
// (cancel, too many tries, a block out of sequence), and how each side
// mishandles the end of the file when told to. Also the xsend/xrecv hosts'
// options.
#include "TestBytes.h"
#include "Hosts.h"
#include "SimXmodemReceiver.h"
#include "SimXmodemSender.h"
#include "XmodemHosts.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

using namespace zelsim;

namespace {

// Control bytes as the tests expect them on the line: SOH opens a 128-byte frame, EOT ends the
// file, ACK and NAK answer a block or an EOT, and CAN cancels, sent five in a row when a side
// gives up.
constexpr char SOH = 1, EOT = 4, ACK = 6, NAK = 21, CAN = 24;
// In a script of steps: the side's timer fires in place of a byte arriving.
constexpr char kTimer = 0;

// One step of a script: what arrives, what must go out, and (when given) the
// wait asked for after it.
struct Step {
    // The byte that arrives, or kTimer to fire the side's timer instead, so a NUL byte can never
    // be scripted as input.
    char in;
    // Everything the side sent in answer, joined together; an empty string means the side stayed
    // quiet.
    std::string out;
    // Checked against the line's last WakeAfter only when given; -1 is what the line holds once
    // the side has given its timer back.
    std::optional<int64_t> wake = std::nullopt;
};

// Keeps each Send as its own chunk and only the last wait asked for; the clock stands at zero, so
// time passes only when a test calls OnTimer itself.
class RecordingLine : public Line {
public:
    std::vector<std::string> chunks;
    // -1 until a side asks for a wait; each WakeAfter call overwrites it.
    int64_t wakeAfter = -1;

    void Send(std::string_view bytes) override { chunks.emplace_back(bytes); }
    void WakeAfter(int64_t ms) override { wakeAfter = ms; }
    void HangUp() override {}
    int64_t NowMs() const override { return 0; }

    // What was sent since the last call.
    std::string Take()
    {
        // Joining and then clearing means each call returns only what answered the step just made.
        std::string all;
        for (const std::string& chunk : chunks)
            all += chunk;
        chunks.clear();
        return all;
    }
};

// Builds a string from control bytes, e.g. Bytes({ACK, ACK}) for two acknowledgements sent in one
// piece.
std::string Bytes(std::initializer_list<char> bytes) { return std::string(bytes); }

// Faults as `set` leaves them: with([](XmodemFaults& f) { f.corruptBlock = 2; }).
template <typename Set>
XmodemFaults with(Set set)
{
    // Starts from the XmodemFaults defaults, so only the fields the lambda sets differ from a
    // clean run.
    XmodemFaults f;
    set(f);
    return f;
}

std::string FileOf(size_t length) { return testsupport::FileOf(length, 777); }

// A checksum frame as a sender must build it, written out byte by byte.
std::string ChecksumFrame(int number, std::string data, int checksumError = 0)
{
    // Short data is padded with byte 26, the filler: 44 file bytes leave 84 bytes of filler.
    data.resize(128, 26);
    // The checksum is the sum of the 128 unsigned bytes, kept to its low byte; checksumError is
    // added before masking, so 1 gives a frame whose checksum is one too high.
    unsigned sum = 0;
    for (const char c : data)
        sum += static_cast<unsigned char>(c);
    // Frame layout: SOH, the block number, its complement 255 - number, 128 data bytes and one
    // checksum byte, 132 bytes in all; block 1 carries 1 and 254.
    return std::string{SOH, static_cast<char>(number), static_cast<char>(255 - number)} + data +
           static_cast<char>((sum + static_cast<unsigned>(checksumError)) & 0xFF);
}

// A CRC frame as a sender must build it.
std::string CrcFrame(int number, std::string data, int crcError = 0)
{
    data.resize(128, 26);
    // crcError is XORed into the CRC, so 0x0100 spoils only the first of the two CRC bytes.
    const uint16_t crc = static_cast<uint16_t>(xmodem::Crc16(data) ^ crcError);
    // The CRC goes out high byte first, which makes a CRC frame 133 bytes long.
    return std::string{SOH, static_cast<char>(number), static_cast<char>(255 - number)} + data +
           static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

// The members are declared in this order so that line and file are built before sender, which
// takes file in its constructor.
struct SenderRun {
    RecordingLine line;
    std::string file;
    SimXmodemSender sender;

    // Start runs here, so every run begins with the sender already waiting for the receiver's
    // first answer.
    SenderRun(size_t length, XmodemFaults faults = {}) : file(FileOf(length)), sender(file, std::move(faults))
    {
        sender.Start(line);
    }
    // Feeds one byte and returns everything the sender sent in reply.
    std::string Answer(char c)
    {
        sender.OnBytes(line, std::string(1, c));
        return line.Take();
    }
    // kTimer fires OnTimer instead of feeding a NUL byte.
    std::string Step(char c)
    {
        if (c != kTimer)
            return Answer(c);
        sender.OnTimer(line);
        return line.Take();
    }
    // The frame for the 1-based block index starts at file offset (index - 1) * 128, clamped to
    // the file size so that a block past the end is all filler; the number wraps modulo 256, so
    // block 256 is numbered 0 and block 257 is numbered 1.
    std::string Block(int index, int checksumError = 0) const
    {
        return ChecksumFrame(index % 256, file.substr(std::min(file.size(), size_t(index - 1) * 128), 128),
                             checksumError);
    }
};

}  // namespace

// Known values: 128 bytes of 0xFF sum to 128 * 255 = 32640 = 0x7F80, whose low byte is 0x80; 128
// zero bytes give a CRC of 0.
TEST(SimXmodem, CrcAndChecksumOfKnownData)
{
    EXPECT_EQ(xmodem::Crc16("abc"), 0x9DD6);
    EXPECT_EQ(xmodem::Crc16("123456789"), 0x31C3);
    EXPECT_EQ(xmodem::Crc16(std::string(128, '\0')), 0);
    EXPECT_EQ(xmodem::Checksum(std::string(128, '\xFF')), 0x80);
}

// A 300-byte file makes three blocks of 128, 128 and 44 file bytes; only a NAK starts the
// transfer, in checksum mode.
TEST(SimXmodemSender, WaitsForNakThenSendsPaddedChecksumBlocksAndEotUntilAcknowledged)
{
    SenderRun run(300);
    EXPECT_EQ(run.line.wakeAfter, SimXmodemSender::kStartWaitMs);
    EXPECT_EQ(run.Answer('C'), "") << "a CRC request is not taken up";
    EXPECT_EQ(run.Answer(NAK), run.Block(1));
    EXPECT_EQ(run.Answer(NAK), run.Block(1)) << "a NAK asks for the block again";
    EXPECT_EQ(run.Answer(ACK), run.Block(2));
    const std::string last = run.Answer(ACK);
    EXPECT_EQ(last, run.Block(3));
    // Data begins at byte 3, so offset 3 + 44 is the first filler byte; 44 is 300 - 2 * 128.
    EXPECT_EQ(last.substr(3 + 44), std::string(84, 26) + last.back()) << "44 file bytes, 84 of filler";
    EXPECT_EQ(run.Answer(ACK), Bytes({EOT}));
    EXPECT_EQ(run.Answer(NAK), Bytes({EOT})) << "EOT again until it is acknowledged";
    EXPECT_EQ(run.sender.Outcome(), XmodemOutcome::Running);
    EXPECT_EQ(run.Answer(ACK), "");
    EXPECT_EQ(run.sender.Outcome(), XmodemOutcome::Done);
    EXPECT_EQ(run.line.wakeAfter, -1) << "the timer is given back";
}

TEST(SimXmodemSender, EmptyFileIsJustEotAndBlock256IsNumberedZero)
{
    SenderRun empty(0);
    EXPECT_EQ(empty.Answer(NAK), Bytes({EOT}));
    EXPECT_EQ(empty.Answer(ACK), "");
    EXPECT_EQ(empty.sender.Outcome(), XmodemOutcome::Done);

    // 256 * 128 + 1 bytes need 257 blocks, the last holding one byte; the loop acknowledges blocks
    // 1 to 256 and so receives block 257.
    SenderRun big(256 * 128 + 1);
    std::string frame = big.Answer(NAK);
    for (int block = 2; block <= 257; ++block)
        frame = big.Answer(ACK);
    EXPECT_EQ(frame, big.Block(257));
    // 257 modulo 256 is 1.
    EXPECT_EQ(frame[1], 1);
    EXPECT_EQ(big.Block(256)[1], 0);
    // The complement of block number 0 is 255.
    EXPECT_EQ(big.Block(256)[2], '\xFF');
}

TEST(SimXmodemSender, EachFaultIsMadeOnce)
{
    auto faults = [](auto set) {
        XmodemFaults f;
        set(f);
        return f;
    };
    {
        // The first sending of block 2 carries a checksum one too high; the NAK brings it back
        // intact.
        SenderRun run(300, faults([](XmodemFaults& f) { f.corruptBlock = 2; }));
        run.Answer(NAK);
        EXPECT_EQ(run.Answer(ACK), run.Block(2, 1));
        EXPECT_EQ(run.Answer(NAK), run.Block(2)) << "sent again, intact";
    }
    {
        // After the ACK of block 1 the sender sends block 1 once more, and only the next ACK moves
        // on to block 2.
        SenderRun run(300, faults([](XmodemFaults& f) { f.repeatBlock = 1; }));
        run.Answer(NAK);
        EXPECT_EQ(run.Answer(ACK), run.Block(1));
        EXPECT_EQ(run.Answer(ACK), run.Block(2));
    }
    {
        // The first sending of block 1 is numbered 0 with complement 0xFF; the NAK brings the
        // correctly numbered block.
        SenderRun run(300, faults([](XmodemFaults& f) { f.wrongFirstBlockNumber = true; }));
        std::string expected = run.Block(1);
        expected[1] = 0;
        expected[2] = '\xFF';
        EXPECT_EQ(run.Answer(NAK), expected);
        EXPECT_EQ(run.Answer(NAK), run.Block(1));
    }
    {
        // "+++" comes before the first SOH, "xy" follows the first sending of block 2, and the
        // resent block 2 comes without extras.
        SenderRun run(300, faults([](XmodemFaults& f) {
            f.noiseBeforeSoh = "+++";
            f.extraAfterBlock = "xy";
            f.extraAfterBlockNumber = 2;
        }));
        EXPECT_EQ(run.Answer(NAK), "+++" + run.Block(1));
        EXPECT_EQ(run.Answer(ACK), run.Block(2) + "xy");
        EXPECT_EQ(run.Answer(NAK), run.Block(2));
    }
    {
        // After sending block 2 the sender ends as Failed and answers nothing more, whether it
        // gets an ACK or a NAK.
        SenderRun run(300, faults([](XmodemFaults& f) { f.silenceAfterBlock = 2; }));
        run.Answer(NAK);
        EXPECT_EQ(run.Answer(ACK), run.Block(2));
        EXPECT_EQ(run.sender.Outcome(), XmodemOutcome::Failed);
        EXPECT_EQ(run.Answer(ACK) + run.Answer(NAK), "");
    }
    {
        // The ACK of block 1 is answered with five CAN instead of block 2.
        SenderRun run(300, faults([](XmodemFaults& f) {
            f.cancel = true;
            f.cancelAfterBlock = 1;
        }));
        run.Answer(NAK);
        EXPECT_EQ(run.Answer(ACK), std::string(5, CAN));
        EXPECT_EQ(run.sender.Outcome(), XmodemOutcome::Cancelled);
    }
    {
        // The first ACK of block 1 brings nothing; the receiver's NAK then brings block 1 again,
        // and its next ACK brings block 2.
        SenderRun run(300, faults([](XmodemFaults& f) { f.loseAckOfBlock = 1; }));
        run.Answer(NAK);
        EXPECT_EQ(run.Answer(ACK), "") << "the ACK is taken as lost";
        EXPECT_EQ(run.Answer(NAK), run.Block(1));
        EXPECT_EQ(run.Answer(ACK), run.Block(2));
    }
}

TEST(SimXmodemSender, EndsOnTheReceiversCancelOrAfterTenUnansweredSendings)
{
    // A single CAN leaves the run going; a second CAN ends it as Cancelled without anything being
    // sent.
    SenderRun cancelled(300);
    cancelled.Answer(NAK);
    cancelled.Answer(CAN);
    EXPECT_EQ(cancelled.sender.Outcome(), XmodemOutcome::Running) << "one CAN may be noise";
    EXPECT_EQ(cancelled.Answer(CAN), "");
    EXPECT_EQ(cancelled.sender.Outcome(), XmodemOutcome::Cancelled);

    SenderRun unanswered(300);
    unanswered.Answer(NAK);
    // Block 1 has already gone out once, so kMaxTries - 1 timer firings bring it kMaxTries times
    // in all; the firing after that sends five CAN and fails the run.
    for (int i = 2; i <= SimXmodemSender::kMaxTries; ++i) {
        unanswered.sender.OnTimer(unanswered.line);
        EXPECT_EQ(unanswered.line.Take(), unanswered.Block(1));
    }
    unanswered.sender.OnTimer(unanswered.line);
    EXPECT_EQ(unanswered.line.Take(), std::string(5, CAN));
    EXPECT_EQ(unanswered.sender.Outcome(), XmodemOutcome::Failed);

    // A timer before any NAK ends the run as Failed straight away.
    SenderRun neverStarted(300);
    neverStarted.sender.OnTimer(neverStarted.line);
    EXPECT_EQ(neverStarted.sender.Outcome(), XmodemOutcome::Failed);
}

TEST(SimXmodemSender, EotRepeatsStrayEotPausesAndMuteAfterOnce)
{
    struct Case {
        const char* name;
        XmodemFaults faults;
        std::vector<Step> steps;  // after NAK (block 1) and ACK (block 2) of a three-block file
        XmodemOutcome outcome;
    };
    // Used only for the expected frames; comparing them with each run's output relies on
    // FileOf(300) giving the same bytes every time.
    const SenderRun blocks(300);
    const std::string b2 = blocks.Block(2), b3 = blocks.Block(3), eot = Bytes({EOT});
    // pause is the wait after a stray EOT, and answerWait is the wait for an answer to a block or
    // an EOT.
    const int64_t pause = SimXmodemSender::kStrayEotPauseMs, answerWait = SimXmodemSender::kAnswerWaitMs;
    // A stray EOT goes out after the given block and is followed by a pause: an ACK during the
    // pause brings nothing, the timer brings the next block or the real EOT, and a NAK brings the
    // last block again. With Once, the sender sends its EOT a single time, gives its timer back
    // and answers nothing after that, not even CAN, so the run stays Running.
    const Case cases[] = {
        {"EOT again on NAK and on silence",
         {},
         {{ACK, b3}, {ACK, eot, answerWait}, {NAK, eot}, {kTimer, eot}, {ACK, "", -1}},
         XmodemOutcome::Done},
        {"stray EOT, the pause, then the next block",
         with([](XmodemFaults& f) { f.strayEotAfterBlock = 2; }),
         {{ACK, eot, pause}, {ACK, ""}, {kTimer, b3, answerWait}, {ACK, eot}, {ACK, ""}},
         XmodemOutcome::Done},
        {"a NAK in the pause brings the block again, the stray EOT is not repeated",
         with([](XmodemFaults& f) { f.strayEotAfterBlock = 2; }),
         {{ACK, eot, pause}, {NAK, b2, answerWait}, {ACK, b3}, {ACK, eot}, {ACK, ""}},
         XmodemOutcome::Done},
        {"stray EOT after the last block, then the real one",
         with([](XmodemFaults& f) { f.strayEotAfterBlock = 3; }),
         {{ACK, b3}, {ACK, eot, pause}, {kTimer, eot, answerWait}, {ACK, ""}},
         XmodemOutcome::Done},
        {"a NAK in the pause after the last block",
         with([](XmodemFaults& f) { f.strayEotAfterBlock = 3; }),
         {{ACK, b3}, {ACK, eot, pause}, {NAK, b3}, {ACK, eot}, {ACK, ""}},
         XmodemOutcome::Done},
        {"EOT once, then mute",
         with([](XmodemFaults& f) { f.eot = XmodemEotFault::Once; }),
         {{ACK, b3}, {ACK, eot, -1}, {NAK, ""}, {kTimer, ""}, {CAN, ""}, {CAN, ""}, {ACK, ""}},
         XmodemOutcome::Running},
        {"the receiver's EOT faults are not the sender's",
         with([](XmodemFaults& f) { f.eot = XmodemEotFault::NakFirst; }),
         {{ACK, b3}, {ACK, eot}, {ACK, ""}},
         XmodemOutcome::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SenderRun run(300, c.faults);
        // ASSERT ends this case at once if the shared opening already differs, since the later
        // steps would then be meaningless.
        ASSERT_EQ(run.Answer(NAK), run.Block(1));
        ASSERT_EQ(run.Answer(ACK), b2);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            EXPECT_EQ(run.Step(c.steps[i].in), c.steps[i].out);
            // The wait is checked only where the script gives one.
            if (c.steps[i].wake) {
                EXPECT_EQ(run.line.wakeAfter, *c.steps[i].wake);
            }
        }
        EXPECT_EQ(run.sender.Outcome(), c.outcome);
    }
}

// The receiver asks for CRC mode with 'C' and repeats the request each time its timer fires until
// a block arrives.
TEST(SimXmodemReceiver, AsksWithCAndStoresGoodBlocksPaddingIncluded)
{
    RecordingLine line;
    SimXmodemReceiver receiver;
    receiver.Start(line);
    EXPECT_EQ(line.Take(), "C");
    EXPECT_EQ(line.wakeAfter, SimXmodemReceiver::kStartRepeatMs);
    receiver.OnTimer(line);
    EXPECT_EQ(line.Take(), "C") << "repeated until a block comes";

    const std::string file = FileOf(300);
    const std::string first = CrcFrame(1, file.substr(0, 128));
    // 50 of the frame's 133 bytes bring no answer; the wait shortens to kInBlockWaitMs until the
    // rest arrives.
    receiver.OnBytes(line, first.substr(0, 50));
    EXPECT_EQ(line.Take(), "") << "half a block is waited for";
    EXPECT_EQ(line.wakeAfter, SimXmodemReceiver::kInBlockWaitMs);
    receiver.OnBytes(line, first.substr(50));
    EXPECT_EQ(line.Take(), Bytes({ACK}));
    // Bytes before the SOH are dropped, and the block behind them is still taken.
    receiver.OnBytes(line, "noise" + CrcFrame(2, file.substr(128, 128)));
    EXPECT_EQ(line.Take(), Bytes({ACK})) << "noise between blocks is skipped";
    // The same block 2 again is acknowledged but stored only once; Duplicates counts it.
    receiver.OnBytes(line, CrcFrame(2, file.substr(128, 128)));
    EXPECT_EQ(line.Take(), Bytes({ACK})) << "a duplicate is acknowledged";
    // 0x0100 spoils the CRC's high byte.
    receiver.OnBytes(line, CrcFrame(3, file.substr(256), 0x0100));
    EXPECT_EQ(line.Take(), Bytes({NAK})) << "a bad CRC is answered with NAK";
    // Block 3 and the EOT in one piece bring two answers, one for each.
    receiver.OnBytes(line, CrcFrame(3, file.substr(256)) + Bytes({EOT}));
    EXPECT_EQ(line.Take(), Bytes({ACK, ACK}));
    EXPECT_EQ(receiver.Outcome(), XmodemOutcome::Done);
    // Data keeps the filler: three blocks give 3 * 128 = 384 bytes.
    std::string padded = file;
    padded.resize(384, 26);
    EXPECT_EQ(receiver.Data(), padded);
    EXPECT_EQ(receiver.Duplicates(), 1);
}

TEST(SimXmodemReceiver, RefusesBlocksOutOfSequenceOrWithABadComplement)
{
    RecordingLine line;
    SimXmodemReceiver receiver;
    receiver.Start(line);
    line.Take();
    // The complement should be 254 for block 1; 0 makes the receiver refuse the frame with a NAK.
    std::string badComplement = CrcFrame(1, "x");
    badComplement[2] = 0;
    receiver.OnBytes(line, badComplement);
    EXPECT_EQ(line.Take(), Bytes({NAK}));
    // Block 2 while block 1 is still expected ends the transfer with five CAN, and nothing is
    // stored.
    receiver.OnBytes(line, CrcFrame(2, "x"));
    EXPECT_EQ(line.Take(), std::string(5, CAN));
    EXPECT_EQ(receiver.Outcome(), XmodemOutcome::Failed);
    EXPECT_EQ(receiver.Data(), "");
}

TEST(SimXmodemReceiver, EachFaultIsMadeOnce)
{
    struct Case {
        const char* name;
        XmodemFaults faults;
        std::vector<std::string> answers;  // to the start, then to blocks 1, 2, 2 again, 3
        XmodemOutcome outcome;
    };
    const std::string a = Bytes({ACK}), n = Bytes({NAK}), cans(5, CAN);
    // Under corrupt, the second block 2 is acknowledged as a good new block because the first was
    // refused. Repeat acknowledges block 1 twice, noise sends "zz" before the 'C', extra sends "!"
    // after the ACK of block 2, lost ack leaves block 2 unanswered, silence stops answering after
    // block 2, and cancel at start sends five CAN instead of the 'C'.
    const Case cases[] = {
        {"clean", {}, {"C", a, a, a, a}, XmodemOutcome::Running},
        {"corrupt", with([](XmodemFaults& f) { f.corruptBlock = 2; }), {"C", a, n, a, a}, XmodemOutcome::Running},
        {"repeat", with([](XmodemFaults& f) { f.repeatBlock = 1; }), {"C", a + a, a, a, a}, XmodemOutcome::Running},
        {"noise", with([](XmodemFaults& f) { f.noiseBeforeSoh = "zz"; }), {"zzC", a, a, a, a},
         XmodemOutcome::Running},
        {"extra", with([](XmodemFaults& f) {
             f.extraAfterBlock = "!";
             f.extraAfterBlockNumber = 2;
         }),
         {"C", a, a + "!", a, a},
         XmodemOutcome::Running},
        {"lost ack", with([](XmodemFaults& f) { f.loseAckOfBlock = 2; }), {"C", a, "", a, a},
         XmodemOutcome::Running},
        {"silence", with([](XmodemFaults& f) { f.silenceAfterBlock = 2; }), {"C", a, a, "", ""},
         XmodemOutcome::Failed},
        {"cancel at start", with([](XmodemFaults& f) { f.cancel = true; }), {cans, "", "", "", ""},
         XmodemOutcome::Cancelled},
        {"cancel", with([](XmodemFaults& f) {
             f.cancel = true;
             f.cancelAfterBlock = 2;
         }),
         {"C", a, cans, "", ""},
         XmodemOutcome::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLine line;
        SimXmodemReceiver receiver(c.faults);
        receiver.Start(line);
        // The answer to Start is the first entry, to match the start column of each case.
        std::vector<std::string> answers = {line.Take()};
        for (const int number : {1, 2, 2, 3}) {
            // Each block carries one digit, '1', '2' or '3', and then filler.
            receiver.OnBytes(line, CrcFrame(number, std::string(1, static_cast<char>('0' + number))));
            answers.push_back(line.Take());
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(receiver.Outcome(), c.outcome);
    }
}

TEST(SimXmodemReceiver, EotFaults)
{
    struct Case {
        const char* name;
        XmodemFaults faults;
        std::vector<Step> steps;  // after block 1 has been acknowledged
        XmodemOutcome outcome;
    };
    const std::string a = Bytes({ACK}), n = Bytes({NAK});
    const int64_t blockWait = SimXmodemReceiver::kBlockWaitMs;
    // NeverAck never answers an EOT: it waits kBlockWaitMs and sends a NAK when the timer fires,
    // so the run stays Running. NakFirst refuses the first EOT and acknowledges the second.
    const Case cases[] = {
        {"clean", {}, {{EOT, a, -1}}, XmodemOutcome::Done},
        {"never acknowledged",
         with([](XmodemFaults& f) { f.eot = XmodemEotFault::NeverAck; }),
         {{EOT, "", blockWait}, {kTimer, n}, {EOT, ""}, {kTimer, n}},
         XmodemOutcome::Running},
        {"NAK first", with([](XmodemFaults& f) { f.eot = XmodemEotFault::NakFirst; }), {{EOT, n}, {EOT, a}},
         XmodemOutcome::Done},
        {"the sender's EOT faults are not the receiver's", with([](XmodemFaults& f) {
             f.eot = XmodemEotFault::Once;
             f.strayEotAfterBlock = 1;
         }),
         {{EOT, a}},
         XmodemOutcome::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLine line;
        SimXmodemReceiver receiver(c.faults);
        receiver.Start(line);
        receiver.OnBytes(line, CrcFrame(1, "x"));
        // The line still holds the 'C' from Start, so it comes out in front of the ACK for block
        // 1.
        ASSERT_EQ(line.Take(), "C" + a);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            if (c.steps[i].in == kTimer)
                receiver.OnTimer(line);
            else
                receiver.OnBytes(line, std::string(1, c.steps[i].in));
            EXPECT_EQ(line.Take(), c.steps[i].out);
            if (c.steps[i].wake) {
                EXPECT_EQ(line.wakeAfter, *c.steps[i].wake);
            }
        }
        EXPECT_EQ(receiver.Outcome(), c.outcome);
    }
}

TEST(SimXmodemReceiver, GivesUpAfterTenSilentWaits)
{
    RecordingLine line;
    SimXmodemReceiver receiver;
    receiver.Start(line);
    receiver.OnBytes(line, CrcFrame(1, "x"));
    line.Take();
    // Each of the kMaxTries silent waits brings a NAK; the wait after the last one brings five
    // CAN.
    for (int i = 0; i < SimXmodemReceiver::kMaxTries; ++i) {
        receiver.OnTimer(line);
        EXPECT_EQ(line.Take(), Bytes({NAK}));
    }
    receiver.OnTimer(line);
    EXPECT_EQ(line.Take(), std::string(5, CAN));
    EXPECT_EQ(receiver.Outcome(), XmodemOutcome::Failed);
}

TEST(SimXmodemHosts, FaultOptionsAreReadAndBadValuesRefused)
{
    // xfault-cancel-after sets both cancel and its block number, and 0 is accepted there, though
    // it is refused for xfault-corrupt.
    const XmodemFaults f = ParseXmodemFaults({{"xfault-corrupt", "3"},
                                              {"xfault-wrong-first", "yes"},
                                              {"xfault-extra", "ab"},
                                              {"xfault-extra-after", "2"},
                                              {"xfault-cancel-after", "0"},
                                              {"xfault-lose-ack", "4"}});
    EXPECT_EQ(f.corruptBlock, 3);
    EXPECT_TRUE(f.wrongFirstBlockNumber);
    EXPECT_EQ(f.extraAfterBlock, "ab");
    EXPECT_EQ(f.extraAfterBlockNumber, 2);
    EXPECT_TRUE(f.cancel);
    EXPECT_EQ(f.cancelAfterBlock, 0);
    EXPECT_EQ(f.loseAckOfBlock, 4);
    EXPECT_FALSE(ParseXmodemFaults({}).cancel);
    EXPECT_EQ(ParseXmodemFaults({{"xfault-stray-eot", "3"}}).strayEotAfterBlock, 3);
    EXPECT_EQ(ParseXmodemFaults({}).eot, XmodemEotFault::None);
    // The EOT fault names are matched exactly; "ONCE" is refused below.
    for (const auto& [text, eot] : {std::pair{"never-ack", XmodemEotFault::NeverAck},
                                    std::pair{"nak-first", XmodemEotFault::NakFirst},
                                    std::pair{"once", XmodemEotFault::Once}}) {
        EXPECT_EQ(ParseXmodemFaults({{"xfault-eot", text}}).eot, eot) << text;
        // The order and hostfile hosts accept both EOT options as well.
        EXPECT_NO_THROW(CheckHost("order", {{"xfault-eot", text}, {"xfault-stray-eot", "1"}}));
        EXPECT_NO_THROW(CheckHost("hostfile", {{"xfault-eot", text}, {"xfault-stray-eot", "1"}}));
    }
    EXPECT_THROW(CheckHost("order", {{"xfault-eot", "twice"}}), std::invalid_argument);
    // The stray EOT's block number must be at least 1.
    EXPECT_THROW(CheckHost("hostfile", {{"xfault-stray-eot", "0"}}), std::invalid_argument);

    // Both xsend and xrecv refuse every entry here: block numbers of 0, values that are not
    // numbers, "maybe" as a yes/no value, xfault-extra without xfault-extra-after, negative and
    // empty values, unknown EOT names, an unknown option, and empty options.
    const HostOptions bad[] = {
        {{"file", "/tmp/x"}, {"xfault-corrupt", "0"}},
        {{"file", "/tmp/x"}, {"xfault-repeat", "two"}},
        {{"file", "/tmp/x"}, {"xfault-wrong-first", "maybe"}},
        {{"file", "/tmp/x"}, {"xfault-extra", "ab"}},
        {{"file", "/tmp/x"}, {"xfault-cancel-after", "-1"}},
        {{"file", "/tmp/x"}, {"xfault-lose-ack", ""}},
        {{"file", "/tmp/x"}, {"xfault-eot", "twice"}},
        {{"file", "/tmp/x"}, {"xfault-eot", ""}},
        {{"file", "/tmp/x"}, {"xfault-eot", "ONCE"}},
        {{"file", "/tmp/x"}, {"xfault-stray-eot", "0"}},
        {{"file", "/tmp/x"}, {"xfault-bogus", "1"}},
        {},
    };
    for (const HostOptions& options : bad) {
        EXPECT_THROW(CheckHost("xsend", options), std::invalid_argument);
        EXPECT_THROW(CheckHost("xrecv", options), std::invalid_argument);
    }
    // start-delay is an option of xrecv only.
    EXPECT_NO_THROW(CheckHost("xrecv", {{"file", "/tmp/x"}, {"xfault-silence-after", "2"}, {"start-delay", "300"}}));
    EXPECT_THROW(CheckHost("xrecv", {{"file", "/tmp/x"}, {"start-delay", "-1"}}), std::invalid_argument);
    EXPECT_THROW(CheckHost("xsend", {{"file", "/tmp/x"}, {"start-delay", "300"}}), std::invalid_argument)
        << "the sender starts on the program's NAK";
}
