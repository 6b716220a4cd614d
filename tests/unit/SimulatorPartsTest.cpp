// The simulator's pure parts: escaping, settings, the Hayes command set and
// the transcript reader.
#include "HayesModem.h"
#include "SimConfig.h"
#include "SimEscape.h"
#include "SimTranscript.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

using namespace zelsim;

namespace {

TEST(SimEscape, EveryByteValueSurvivesTheRoundTripInPrintableText)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // Each of the 256 values appears once, so exactly one quote byte is escaped in the text.
    const std::string text = EscapeBytes(all);
    for (const char c : text)
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << static_cast<int>(c);
    EXPECT_EQ(text.find('"'), text.find("\\\"") + 1);  // the only quote is an escaped one
    std::string back;
    ASSERT_TRUE(UnescapeBytes(text, back));
    EXPECT_EQ(back, all);
    // Known escapes: \r and \n by name, other control and high bytes as \x with two upper-case hex
    // digits, and backslash and quote each behind a backslash, while letters pass as they are.
    EXPECT_EQ(EscapeBytes("OK\r\n\x01\xFF\\\""), "OK\\r\\n\\x01\\xFF\\\\\\\"");
}

TEST(SimEscape, MalformedEscapesAreRejected)
{
    std::string bytes;
    // A lone backslash, an unknown escape letter, a hex escape with one digit or a non-hex digit,
    // and one cut off at the end.
    for (const char* bad : {"\\", "\\q", "\\x4", "\\xG0", "ab\\x"})
        EXPECT_FALSE(UnescapeBytes(bad, bytes)) << bad;
}

TEST(SimEscape, SplitWordsKeepsQuotedBlanksAndDecodesTheirEscapes)
{
    // Runs of blanks split words and are dropped at both ends; a quoted part keeps its blanks and
    // has its escapes decoded, and its quotes vanish, so x="" gives x=.
    EXPECT_EQ(SplitWords("  555 connect  banner=\"logon id:\\r\\n\" x=\"\"  "),
              (std::vector<std::string>{"555", "connect", "banner=logon id:\r\n", "x="}));
    // A quoted empty word stays as an empty word.
    EXPECT_EQ(SplitWords("\"\" busy"), (std::vector<std::string>{"", "busy"}));
    // An unclosed quote, or a bad escape inside one, throws invalid_argument.
    EXPECT_THROW(SplitWords("answer=\"NO CARRIER"), std::invalid_argument);
    EXPECT_THROW(SplitWords("answer=\"\\z\""), std::invalid_argument);
}

TEST(SimConfig, PhoneBookEntriesTakeTheirOptions)
{
    SimConfig config;
    // A whole phone book entry is one argument after --number, and --rate=0 shows a key=value
    // argument is taken as well as a separate value.
    ParseCommandLine(config, {"--rate=0", "--number", "555-1234 connect delay=250 host=echo banner=\"hi there\" "
                                                      "drop-bytes=40 drop-ms=900",
                              "--number", "\"(555) 99\" busy answer=\"NO DIAL TONE\"", "--unknown", "silent"});
    EXPECT_EQ(config.rate, 0);
    // The blanks, dashes and brackets on either side do not count in the lookup: 5551234 finds
    // 555-1234, and " 555-99" finds "(555) 99".
    const PhoneEntry& connect = LookUpNumber(config, "5551234");
    EXPECT_EQ(connect.outcome, DialOutcome::Connect);
    EXPECT_EQ(connect.delayMs, 250);
    EXPECT_EQ(connect.host, "echo");
    // banner is not one of the entry's own fields, so it is kept in hostOptions for the host.
    EXPECT_EQ(connect.hostOptions, (HostOptions{{"banner", "hi there"}}));
    EXPECT_EQ(connect.dropAfterBytes, 40);
    EXPECT_EQ(connect.dropAfterMs, 900);
    const PhoneEntry& busy = LookUpNumber(config, " 555-99");
    EXPECT_EQ(busy.outcome, DialOutcome::Busy);
    EXPECT_EQ(busy.answer, "NO DIAL TONE");
    // --unknown sets the outcome for any number not in the book.
    EXPECT_EQ(LookUpNumber(config, "12345").outcome, DialOutcome::Silent);
}

TEST(SimConfig, UnknownNumbersGetNoCarrierAfterADelayByDefault)
{
    const SimConfig config;
    EXPECT_EQ(config.rate, 38400);
    EXPECT_EQ(LookUpNumber(config, "5551234").outcome, DialOutcome::NoCarrier);
    EXPECT_GT(LookUpNumber(config, "5551234").delayMs, 0);
}

TEST(SimConfig, ConfigFileAppliesInOrderWithTheCommandLine)
{
    testsupport::TempPrefix prefix;
    const std::string file = prefix.Root() + "/sim.conf";
    // The file holds a comment, a blank line, leading blanks, a CR LF line end and a value with a
    // blank in it.
    testsupport::WriteFile(file, "# the test modem\n\nrate 9600\n  number 555 nodialtone delay=10\r\n"
                                 "transcript /tmp/x y.log\ncalls 2\nlifetime 3\n");
    SimConfig config;
    // The --rate given after --config overrides the file's 9600 while the file's other settings
    // stand, and --com 2 gives the com2 link under the prefix.
    ParseCommandLine(config, {"--config", file, "--rate", "0", "--com", "2"});
    EXPECT_EQ(config.rate, 0);
    EXPECT_EQ(config.transcript, "/tmp/x y.log");
    EXPECT_EQ(config.calls, 2);
    // lifetime is given in seconds and kept in milliseconds: 3 becomes 3000.
    EXPECT_EQ(config.lifetimeMs, 3000);
    EXPECT_EQ(config.link, prefix.Prefix() + "/dosdevices/com2");
    EXPECT_EQ(LookUpNumber(config, "555").outcome, DialOutcome::NoDialtone);
    EXPECT_EQ(LookUpNumber(config, "555").delayMs, 10);
}

TEST(SimConfig, BadSettingsAreRefusedWithAReason)
{
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // Each case pairs a bad argument list with a piece the error message must hold; only the first
    // argument names a case that is let through.
    const Case cases[] = {
        {{"--rate", "fast"}, "rate"},
        {{"--rate", "5"}, "rate"},
        {{"--calls", "-1"}, "calls"},
        {{"--number", "555 ringing"}, "unknown outcome"},
        {{"--number", "555"}, "outcome"},
        {{"--number", "555 busy host=echo"}, "only a connect entry"},
        {{"--number", "555 connect host=teletext"}, "unknown host"},
        {{"--number", "555 connect colour=red"}, "takes no option 'colour'"},
        {{"--number", "555 connect delay"}, "key=value"},
        {{"--number", "555 connect answer=\"x"}, "unterminated"},
        {{"--speed", "1"}, "unknown setting"},
        {{"--link"}, "needs a value"},
        {{"link", "/x"}, "unexpected argument"},
        {{"--config", "/nonexistent/sim.conf"}, "cannot read"},
    };
    for (const Case& c : cases) {
        SimConfig config;
        try {
            ParseCommandLine(config, c.args);
            // Reached only when nothing was thrown; an exception of another type leaves the test
            // and fails it.
            ADD_FAILURE() << "accepted: " << c.args[0];
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(SimConfig, AnErrorInAConfigFileNamesTheFileAndLine)
{
    testsupport::TempPrefix prefix;
    const std::string file = prefix.Root() + "/sim.conf";
    // The misspelt outcome is on the file's second line, so the message must hold the path
    // followed by :2:.
    testsupport::WriteFile(file, "rate 0\nnumber 555 conect\n");
    SimConfig config;
    try {
        ReadConfigFile(config, file);
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find(file + ":2:"), std::string::npos) << e.what();
    }
}

// Feeds the modem and lists what it did: chunks as "send:...", dials as "dial:...".
std::vector<std::string> Feed(HayesModem& modem, std::string_view bytes, size_t* taken = nullptr)
{
    std::vector<ModemAction> actions;
    // The count of bytes taken can be less than given: a dial ends the feed at its line's CR.
    const size_t n = modem.Feed(bytes, actions);
    if (taken)
        *taken = n;
    std::vector<std::string> shown;
    for (const ModemAction& action : actions)
        shown.push_back((action.kind == ModemAction::Send ? "send:" : "dial:") + action.bytes);
    return shown;
}

TEST(HayesModem, CommandLinesAnswerAsAHayesModem)
{
    struct Case {
        std::string_view input;
        std::vector<std::string> actions;
    };
    // With echo on, each fed piece is echoed as it comes, up to the CR, and the result follows; E0
    // stops the echo from the next line on, while ATZ and AT&F bring it back.
    const Case cases[] = {
        {"AT\r", {"send:AT\r", "send:\r\nOK\r\n"}},
        {"ATE0V1\rATE0\r", {"send:ATE0V1\r", "send:\r\nOK\r\n", "send:\r\nOK\r\n"}},
        {"ATV0\r", {"send:ATV0\r", "send:0\r"}},
        {"at e0 v1 x4 m0 l1 q0 h0\r", {"send:at e0 v1 x4 m0 l1 q0 h0\r", "send:\r\nOK\r\n"}},
        {"ATE0X9\rAT\r", {"send:ATE0X9\r", "send:\r\nERROR\r\n", "send:AT\r", "send:\r\nOK\r\n"}},
        {"ATS0=0\r", {"send:ATS0=0\r", "send:\r\nERROR\r\n"}},
        {"ATI\r", {"send:ATI\r", "send:\r\nERROR\r\n"}},
        {"ATE0\rATZ\rAT\r", {"send:ATE0\r", "send:\r\nOK\r\n", "send:\r\nOK\r\n", "send:AT\r", "send:\r\nOK\r\n"}},
        {"ATE0\rAT&F\rAT\r", {"send:ATE0\r", "send:\r\nOK\r\n", "send:\r\nOK\r\n", "send:AT\r", "send:\r\nOK\r\n"}},
        {"ATE0X\b\r", {"send:ATE0X\b\r", "send:\r\nOK\r\n"}},
        {"hello\r\n", {"send:hello\r", "send:\n"}},
        {"\nAT\r", {"send:\nAT\r", "send:\r\nOK\r\n"}},
        {"AAT\r", {"send:AAT\r", "send:\r\nOK\r\n"}},
        {"AT", {"send:AT"}},
    };
    // A fresh modem for each case, so each starts with echo on and results in words.
    for (const Case& c : cases) {
        HayesModem modem;
        EXPECT_EQ(Feed(modem, c.input), c.actions) << EscapeBytes(c.input);
    }
}

TEST(HayesModem, AnOverlongLineIsAnError)
{
    HayesModem modem;
    Feed(modem, "ATE0\r");
    // An overlong line gets only ERROR, with no echo since E0 was set, and the next line is read
    // as usual.
    EXPECT_EQ(Feed(modem, "AT" + std::string(300, 'X') + "\r"), (std::vector<std::string>{"send:\r\nERROR\r\n"}));
    EXPECT_EQ(Feed(modem, "AT\r"), (std::vector<std::string>{"send:\r\nOK\r\n"}));
}

TEST(HayesModem, ACommandLineTypedInPiecesIsOneLine)
{
    HayesModem modem;
    // Each piece is echoed on arrival and the result waits for the CR, where the E0 of the joined
    // line takes effect.
    EXPECT_EQ(Feed(modem, "AT"), (std::vector<std::string>{"send:AT"}));
    EXPECT_EQ(Feed(modem, "E0"), (std::vector<std::string>{"send:E0"}));
    EXPECT_EQ(Feed(modem, "\r"), (std::vector<std::string>{"send:\r", "send:\r\nOK\r\n"}));
    EXPECT_FALSE(modem.Echo());
}

TEST(HayesModem, ADialTakesTheRestOfTheLineAndStopsThere)
{
    struct Case {
        std::string_view input;
        std::string number;
        size_t taken;
    };
    // The count taken runs up to and including the dial line's CR, leaving what follows:
    // ATDT5551234 is 11 bytes, 12 with the CR. The number keeps its blank and dash, and a T or P
    // after D is dropped.
    const Case cases[] = {
        {"ATDT5551234\rAT\r", "5551234", 12},
        {"ATDP 555-1234\r", " 555-1234", 14},
        {"atd0800\r", "0800", 8},
        {"ATDT\r", "", 5},
        {"ATE0V0DT42\r", "42", 11},
    };
    for (const Case& c : cases) {
        HayesModem modem;
        size_t taken = 0;
        const std::vector<std::string> actions = Feed(modem, c.input, &taken);
        ASSERT_FALSE(actions.empty());
        EXPECT_EQ(actions.back(), "dial:" + c.number) << EscapeBytes(c.input);
        EXPECT_EQ(taken, c.taken) << EscapeBytes(c.input);
    }
    HayesModem modem;
    // Settings before D on the dial line still apply: E0 stops the echo and V0 turns CONNECT into
    // the digit 1, whatever words are passed.
    Feed(modem, "ATE0V0DT42\r");
    EXPECT_FALSE(modem.Echo());
    EXPECT_EQ(modem.Result(ResultCode::Connect, "CONNECT 38400"), "1\r");
}

TEST(HayesModem, ResultsInWordsOrDigits)
{
    struct Case {
        ResultCode code;
        std::string words;
        std::string digits;
    };
    const Case cases[] = {
        {ResultCode::Ok, "\r\nOK\r\n", "0\r"},
        {ResultCode::Connect, "\r\nCONNECT\r\n", "1\r"},
        {ResultCode::NoCarrier, "\r\nNO CARRIER\r\n", "3\r"},
        {ResultCode::Error, "\r\nERROR\r\n", "4\r"},
        {ResultCode::NoDialtone, "\r\nNO DIALTONE\r\n", "6\r"},
        {ResultCode::Busy, "\r\nBUSY\r\n", "7\r"},
        {ResultCode::NoAnswer, "\r\nNO ANSWER\r\n", "8\r"},
    };
    HayesModem modem;
    for (const Case& c : cases)
        EXPECT_EQ(modem.Result(c.code), c.words);
    // A text passed with the code replaces the words but keeps the CR LF on each side.
    EXPECT_EQ(modem.Result(ResultCode::Busy, "NO DIAL TONE"), "\r\nNO DIAL TONE\r\n");
    // After ATV0 each result is its digit and a lone CR.
    Feed(modem, "ATV0\r");
    for (const Case& c : cases)
        EXPECT_EQ(modem.Result(c.code), c.digits);
}

TEST(SimTranscript, RecordsReadBackExactly)
{
    testsupport::TempPrefix prefix;
    const std::string path = prefix.Root() + "/line.log";
    {
        TranscriptWriter writer;
        writer.Open(path);
        writer.Record(0, "program", "ATDT555\r");
        // The length 20 keeps the NUL, the 0xFF byte and the quote in the record.
        writer.Record(12, "sim", std::string("\r\nCONNECT 38400\r\n\0\xFF\"", 20));
        writer.Record(15, "event", "hangup");
    }
    // The appended line has neither a closing quote nor a newline; the reader leaves it out and
    // keeps the three whole records.
    testsupport::WriteFile(path, testsupport::ReadFile(path) + "16 sim \"partial");  // a record being written
    const std::vector<TranscriptRecord> records = ReadTranscript(path);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].ms, 12);
    EXPECT_EQ(records[1].who, "sim");
    EXPECT_EQ(JoinedBytes(records, "sim"), std::string("\r\nCONNECT 38400\r\n\0\xFF\"", 20));
    EXPECT_EQ(JoinedBytes(records, "program"), "ATDT555\r");
    EXPECT_EQ(records[2].bytes, "hangup");
}

TEST(SimTranscript, AMalformedRecordIsAnError)
{
    testsupport::TempPrefix prefix;
    const std::string path = prefix.Root() + "/line.log";
    // Bytes without quotes, a time that is not a number, an unknown escape, and an unclosed quote
    // on a line that does end each throw.
    for (const char* bad : {"12 sim OK\n", "x sim \"OK\"\n", "12 sim \"\\q\"\n", "12 sim \"\n"}) {
        testsupport::WriteFile(path, bad);
        EXPECT_THROW(ReadTranscript(path), std::runtime_error) << bad;
    }
}

}  // namespace
