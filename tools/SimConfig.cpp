// Reading the simulator's settings from the command line and config files.
#include "SimConfig.h"

#include "SimEscape.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace zelsim {

namespace {

struct OutcomeRow {
    std::string_view name;
    DialOutcome outcome;
};

// One table serves ParseOutcome and OutcomeName; the names must be given exactly in lower case, so
// "Busy" is refused.
constexpr OutcomeRow kOutcomes[] = {
    {"connect", DialOutcome::Connect},       {"busy", DialOutcome::Busy},
    {"nocarrier", DialOutcome::NoCarrier},   {"nodialtone", DialOutcome::NoDialtone},
    {"noanswer", DialOutcome::NoAnswer},     {"silent", DialOutcome::Silent},
};

int64_t ParseCount(std::string_view key, std::string_view text)
{
    // from_chars rejects a leading "+", trailing junk ("12ms") and values out of range; it accepts
    // "-", which the value < 0 test then refuses.
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0)
        throw ConfigError(std::string(key) + ": not a whole number >= 0: '" + std::string(text) + "'");
    return value;
}

DialOutcome ParseOutcome(std::string_view text)
{
    for (const OutcomeRow& row : kOutcomes) {
        if (row.name == text)
            return row.outcome;
    }
    throw ConfigError("unknown outcome '" + std::string(text) +
                      "' (connect, busy, nocarrier, nodialtone, noanswer, silent)");
}

// Applies one key=value word of a phone-book entry.
void ApplyEntryOption(PhoneEntry& entry, std::string_view key, std::string_view value)
{
    // A repeated key keeps its last value. Any other key becomes a host option and is judged only
    // later, by CheckHost.
    if (key == "delay")
        entry.delayMs = ParseCount(key, value);
    else if (key == "answer")
        entry.answer = value;
    else if (key == "host")
        entry.host = value;
    else if (key == "drop-bytes")
        entry.dropAfterBytes = ParseCount(key, value);
    else if (key == "drop-ms")
        entry.dropAfterMs = ParseCount(key, value);
    else
        entry.hostOptions[std::string(key)] = value;
}

// OUTCOME [key=value]... from words[first] on.
PhoneEntry ParseEntry(const std::vector<std::string>& words, size_t first)
{
    // "busy delay=300" is accepted, but "busy host=echo" throws, because any key other than delay
    // and answer marks the entry as connect-only. "=x" is refused, while "key=" with an empty
    // value is taken.
    if (words.size() <= first)
        throw ConfigError("phone-book entry without an outcome");
    PhoneEntry entry;
    entry.outcome = ParseOutcome(words[first]);
    bool connectOnly = false;
    for (size_t i = first + 1; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        if (equals == std::string::npos || equals == 0)
            throw ConfigError("expected key=value in a phone-book entry, got '" + words[i] + "'");
        const std::string key = words[i].substr(0, equals);
        ApplyEntryOption(entry, key, std::string_view(words[i]).substr(equals + 1));
        connectOnly = connectOnly || !(key == "delay" || key == "answer");
    }
    if (connectOnly && entry.outcome != DialOutcome::Connect)
        throw ConfigError("only a connect entry takes host, drop and host options");
    try {
        // CheckHost also runs for entries that are not connect, with the default host and no
        // options. Its invalid_argument is rethrown as ConfigError so that callers catch a single
        // type.
        CheckHost(entry.host, entry.hostOptions);
    } catch (const std::invalid_argument& e) {
        throw ConfigError(e.what());
    }
    return entry;
}

std::vector<std::string> Words(std::string_view value)
{
    try {
        return SplitWords(value);
    } catch (const std::invalid_argument& e) {
        throw ConfigError(e.what());
    }
}

std::string PrefixFolder()
{
    // An empty TARQ_PREFIX counts as unset; with HOME unset too, the folder becomes "/.tarq".
    if (const char* prefix = std::getenv("TARQ_PREFIX"); prefix && *prefix)
        return prefix;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.tarq";
}

void ReadConfigFileNested(SimConfig& config, const std::string& path, int depth);

void ApplySettingNested(SimConfig& config, std::string_view key, std::string_view value, int depth)
{
    // link and com write the same field, so whichever comes later wins, and linkInPrefix follows
    // it.
    if (key == "link") {
        config.link = value;
        config.linkInPrefix = false;
    } else if (key == "com") {
        const int64_t port = ParseCount(key, value);
        if (port < 1)
            throw ConfigError("com: the port number starts at 1");
        config.link = PrefixFolder() + "/dosdevices/com" + std::to_string(port);
        config.linkInPrefix = true;
    } else if (key == "rate") {
        config.rate = ParseCount(key, value);
        // 0 means unpaced, and 1 to 9 are refused.
        if (config.rate > 0 && config.rate < 10)
            throw ConfigError("rate: 0, or at least 10 bit/s");
    } else if (key == "transcript") {
        config.transcript = value;
    } else if (key == "calls") {
        config.calls = ParseCount(key, value);
    } else if (key == "lifetime") {
        config.lifetimeMs = ParseCount(key, value) * 1000;
    } else if (key == "number") {
        const std::vector<std::string> words = Words(value);
        if (words.empty())
            throw ConfigError("number: expected NUMBER OUTCOME [key=value]...");
        // Only the first word is the number, normalised, so "555-0123" and "5550123" are the same
        // entry and a later setting replaces the earlier one.
        config.phoneBook[NormalizeNumber(words[0])] = ParseEntry(words, 1);
    } else if (key == "unknown") {
        config.unknown = ParseEntry(Words(value), 0);
    } else if (key == "config") {
        // The top level is depth 0, so at most eight files can be nested before a ninth is
        // refused; this also stops a file that includes itself.
        if (depth >= 8)
            throw ConfigError("config files nested too deeply");
        ReadConfigFileNested(config, std::string(value), depth + 1);
    } else {
        throw ConfigError("unknown setting '" + std::string(key) + "'");
    }
}

std::string_view Trim(std::string_view text)
{
    // Removing "\r" lets files with CRLF line ends parse; an all-blank line becomes empty.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

void ReadConfigFileNested(SimConfig& config, const std::string& path, int depth)
{
    // A relative path is opened from the working directory, not from the folder of the including
    // file.
    std::ifstream in(path);
    if (!in)
        throw ConfigError("cannot read config file " + path);
    std::string line;
    // Line numbers start at 1. A nested error carries every file's prefix, as in "a.cfg:3:
    // b.cfg:5: rate: ...". A key with no value gets "", which settings like rate then refuse.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string_view text = Trim(line);
        if (text.empty() || text[0] == '#')
            continue;
        const size_t blank = text.find_first_of(" \t");
        const std::string_view key = text.substr(0, blank);
        const std::string_view value = blank == std::string_view::npos ? "" : Trim(text.substr(blank));
        try {
            ApplySettingNested(config, key, value, depth);
        } catch (const ConfigError& e) {
            throw ConfigError(path + ":" + std::to_string(number) + ": " + e.what());
        }
    }
}

}  // namespace

void ApplySetting(SimConfig& config, std::string_view key, std::string_view value)
{
    // Both public entry points start at depth 0, so a --config on the command line reads its file
    // at depth 1.
    ApplySettingNested(config, key, value, 0);
}

void ReadConfigFile(SimConfig& config, const std::string& path)
{
    ReadConfigFileNested(config, path, 0);
}

void ParseCommandLine(SimConfig& config, const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-x" and a bare "--" are refused. "--=5" passes here but gives an empty key, which
        // ApplySetting reports as unknown.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
            throw ConfigError("unexpected argument '" + arg + "' (see --help)");
        const size_t equals = arg.find('=');
        // The split is at the first "=", so "--number=5550123 connect drop-ms=900" keeps the later
        // "=" in the value. Without "=", the next argument is the value.
        if (equals != std::string::npos) {
            ApplySetting(config, std::string_view(arg).substr(2, equals - 2),
                         std::string_view(arg).substr(equals + 1));
            continue;
        }
        if (i + 1 >= args.size())
            throw ConfigError(arg + " needs a value");
        ApplySetting(config, std::string_view(arg).substr(2), args[++i]);
    }
}

std::string NormalizeNumber(std::string_view number)
{
    std::string normal;
    for (const char c : number) {
        // Only these four characters are dropped: "(555) 012-3" becomes "5550123", while "+" and
        // "." are kept.
        if (c != ' ' && c != '-' && c != '(' && c != ')')
            normal += c;
    }
    return normal;
}

const PhoneEntry& LookUpNumber(const SimConfig& config, std::string_view dialled)
{
    // The returned reference points into config, either a phone-book entry or unknown.
    const auto it = config.phoneBook.find(NormalizeNumber(dialled));
    return it == config.phoneBook.end() ? config.unknown : it->second;
}

std::string_view OutcomeName(DialOutcome outcome)
{
    for (const OutcomeRow& row : kOutcomes) {
        if (row.outcome == outcome)
            return row.name;
    }
    // "?" is returned for a value missing from the table.
    return "?";
}

std::string UsageText()
{
    std::string hosts;
    // The host list comes from HostKinds, one indented line per kind.
    for (const HostKind& kind : HostKinds()) {
        hosts += "  " + std::string(kind.name) + ": " + std::string(kind.summary) + "\n";
    }
    return "Usage: zelsim [--key value | --key=value]...\n"
           "A Hayes modem on a pseudo-terminal, with a phone book of hosts to call.\n"
           "Prints the device path on one line when ready; runs until SIGTERM or SIGINT.\n"
           "\n"
           "  --link PATH        make PATH a symbolic link to the device\n"
           "  --com N            the same for $TARQ_PREFIX/dosdevices/comN\n"
           "  --rate BPS         line rate in bit/s (default 38400; 0 = unpaced)\n"
           "  --transcript FILE  transcript of both directions with time stamps\n"
           "  --calls N          end after the port has been closed N times\n"
           "  --lifetime S       end after S seconds\n"
           "  --number \"NUMBER OUTCOME [key=value]...\"   a phone-book entry\n"
           "  --unknown \"OUTCOME [key=value]...\"         any other number (nocarrier delay=2000)\n"
           "  --config FILE      settings from a file, one \"key value\" a line\n"
           "\n"
           "Outcomes: connect busy nocarrier nodialtone noanswer silent\n"
           "Entry keys: delay=MS answer=TEXT; connect only: host=NAME drop-bytes=N drop-ms=MS\n"
           "and the host's options. Hosts:\n" +
           hosts;
}

}  // namespace zelsim
