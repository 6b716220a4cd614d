// The Hayes command set of the simulated modem.
#include "HayesModem.h"

#include <cctype>

namespace zelsim {

namespace {

// The longest command line kept; bytes beyond it mark the line overlong, and the line is answered
// with ERROR at its carriage return.
constexpr size_t kMaxLine = 255;

struct ResultRow {
    ResultCode code;
    int number;
    std::string_view words;
};

// Each result code has a number for non-verbose replies and words for verbose ones.
constexpr ResultRow kResults[] = {
    {ResultCode::Ok, 0, "OK"},
    {ResultCode::Connect, 1, "CONNECT"},
    {ResultCode::Ring, 2, "RING"},
    {ResultCode::NoCarrier, 3, "NO CARRIER"},
    {ResultCode::Error, 4, "ERROR"},
    {ResultCode::NoDialtone, 6, "NO DIALTONE"},
    {ResultCode::Busy, 7, "BUSY"},
    {ResultCode::NoAnswer, 8, "NO ANSWER"},
};

// Working copies of echo and verbose, changed while a line runs and stored back only at a dial or
// at the end of a line with no error.
struct Settings {
    bool echo;
    bool verbose;
};

void SetEcho(Settings& s, int value) { s.echo = value != 0; }
void SetVerbose(Settings& s, int value) { s.verbose = value != 0; }
void FactorySettings(Settings& s, int) { s = Settings{true, true}; }
void NoEffect(Settings&, int) {}

struct CommandRow {
    std::string_view name;
    int maxValue;
    void (*apply)(Settings&, int);
};

// maxValue is the highest number the command accepts; for example, E2 exceeds E's 1 and the line
// gets ERROR.
constexpr CommandRow kCommands[] = {
    {"E", 1, SetEcho},          {"V", 1, SetVerbose},   {"Q", 0, NoEffect},
    {"H", 0, NoEffect},         {"Z", 0, FactorySettings}, {"&F", 0, FactorySettings},
    {"X", 4, NoEffect},         {"M", 3, NoEffect},     {"L", 3, NoEffect},
};

const CommandRow* FindCommand(std::string_view name)
{
    for (const CommandRow& row : kCommands) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Every byte is echoed while echo is on, the carriage return included; the echo is sent before any
// result. Returns the count of bytes used, stopping just after a line that dials, so the caller
// gets the rest of the bytes back after the connection.
size_t HayesModem::Feed(std::string_view bytes, std::vector<ModemAction>& actions)
{
    std::string echo;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (echo_)
            echo += c;
        if (c == '\r') {
            // The echo is flushed before EndOfLine adds its result, so the echo comes ahead of OK
            // or ERROR.
            if (!echo.empty())
                actions.push_back({ModemAction::Send, std::move(echo)});
            echo.clear();
            if (EndOfLine(actions))
                return i + 1;
            continue;
        }
        if (prefix_ == Prefix::AT) {
            if (c == '\b') {
                if (!line_.empty())
                    line_.pop_back();
            } else if (static_cast<unsigned char>(c) < 0x20) {
                // other control bytes are not part of a command
            } else if (line_.size() < kMaxLine) {
                line_ += c;
            } else {
                overlong_ = true;
            }
        } else if (Upper(c) == 'A') {
            prefix_ = Prefix::A;
        } else {
            // A and then T, in either case, start a command; for example, "XAT" goes None, A, AT.
            // A second A keeps the state at A, so "AAT" still works.
            prefix_ = (prefix_ == Prefix::A && Upper(c) == 'T') ? Prefix::AT : Prefix::None;
        }
    }
    if (!echo.empty())
        actions.push_back({ModemAction::Send, std::move(echo)});
    return bytes.size();
}

// All line state is reset before the line runs, so the next line starts fresh whatever the
// outcome; a carriage return without a preceding AT gets no reply.
bool HayesModem::EndOfLine(std::vector<ModemAction>& actions)
{
    const bool isCommand = prefix_ == Prefix::AT;
    const bool overlong = overlong_;
    const std::string commands = std::move(line_);
    line_.clear();
    prefix_ = Prefix::None;
    overlong_ = false;
    if (!isCommand)
        return false;
    if (overlong) {
        actions.push_back({ModemAction::Send, Result(ResultCode::Error)});
        return false;
    }
    return Execute(commands, actions);
}

bool HayesModem::Execute(std::string_view commands, std::vector<ModemAction>& actions)
{
    // Working on a copy means an error mid-line applies nothing; for example, "ATE0X9" answers
    // ERROR and echo stays on.
    Settings settings{echo_, verbose_};
    size_t i = 0;
    while (i < commands.size()) {
        const char c = Upper(commands[i++]);
        if (c == ' ')
            continue;
        // D stores the settings so far and takes the rest of the line as the number, dropping one
        // T or P; any later commands on the line are not run.
        if (c == 'D') {
            echo_ = settings.echo;
            verbose_ = settings.verbose;
            if (i < commands.size() && (Upper(commands[i]) == 'T' || Upper(commands[i]) == 'P'))
                ++i;
            actions.push_back({ModemAction::Dial, std::string(commands.substr(i))});
            return true;
        }
        std::string name(1, c);
        if (c == '&' && i < commands.size())
            name += Upper(commands[i++]);
        int value = 0;
        // At most three digits are read, and a missing number is 0; for example, "E0001" reads
        // E000 and then the command "1", which is not in the table.
        for (int digits = 0; i < commands.size() && IsDigit(commands[i]) && digits < 3; ++digits)
            value = value * 10 + (commands[i++] - '0');
        const CommandRow* row = FindCommand(name);
        if (!row || value > row->maxValue) {
            actions.push_back({ModemAction::Send, Result(ResultCode::Error)});
            return false;
        }
        row->apply(settings, value);
    }
    echo_ = settings.echo;
    verbose_ = settings.verbose;
    actions.push_back({ModemAction::Send, Result(ResultCode::Ok)});
    return false;
}

// Non-verbose replies are the number and a carriage return; verbose replies are the words between
// CR LF pairs, where the words argument, if not empty, replaces the table's words. An unknown code
// gives an empty string.
std::string HayesModem::Result(ResultCode code, std::string_view words) const
{
    for (const ResultRow& row : kResults) {
        if (row.code != code)
            continue;
        if (!verbose_)
            return std::to_string(row.number) + "\r";
        return "\r\n" + std::string(words.empty() ? row.words : words) + "\r\n";
    }
    return {};
}

void HayesModem::Reset()
{
    *this = HayesModem();
}

}  // namespace zelsim
