// REGEDIT4 text to hive and back.
#include "regfile.h"

#include "ascii.h"

#include <cstdio>

namespace platform::regfile {

namespace {

// The first line must equal this exactly, with case counted and only trailing blanks allowed.
constexpr std::string_view kHeader = "REGEDIT4";
// The only root accepted in section lines and written by Print.
constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

// Only space and tab count as blanks, so a CR left inside a line is never trimmed by these.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lines without their LF or CR LF.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    // "A\r\nB\n" gives "A" and "B", with no empty line after the last LF. "A\n\nB" gives "A", ""
    // and "B". A CR is dropped only when it ends a line.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// 1 to 8 hex digits and nothing else.
std::optional<uint32_t> ParseHexNumber(std::string_view digits)
{
    // At most eight digits keeps n*16 within 32 bits; "ffffffff" is the largest value.
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    uint32_t n = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        n = n * 16 + static_cast<uint32_t>(d);
    }
    return n;
}

// "41,00,ff": bytes of two hex digits separated by commas; "" is no bytes.
std::optional<std::string> ParseHexList(std::string_view list)
{
    std::string bytes;
    // Blanks are allowed around the whole list and around each item, so " 41 , 00 " parses to two
    // bytes.
    list = TrimRight(TrimLeft(list));
    if (list.empty())
        return bytes;
    while (true) {
        const size_t comma = list.find(',');
        const std::string_view item = TrimRight(TrimLeft(list.substr(0, comma)));
        // Each item must be exactly two hex digits. "4", "041" or a trailing comma (an empty last
        // item) fails the whole list.
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0)
            return std::nullopt;
        // For example, "ff" gives 15*16+15 = 255.
        bytes += static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1]));
        if (comma == std::string_view::npos)
            return bytes;
        list.remove_prefix(comma + 1);
    }
}

// A double-quoted text at the start of s with \\ and \" escaped; s moves
// past the closing quote.
std::optional<std::string> ReadQuoted(std::string_view& s)
{
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string text;
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            // On success s is moved past the closing quote so the caller can check what follows.
            // On failure s is left as it was.
            s.remove_prefix(i + 1);
            return text;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"'))
                return std::nullopt;
            text += s[++i];
        } else {
            text += c;
        }
    }
    return std::nullopt;
}

// The data after "=" on lines[i]; a hex list may go on over the next lines,
// each earlier one ending in "\", and i moves to the last line used.
std::optional<RegValue> ParseData(std::string_view data, const std::vector<std::string_view>& lines, size_t& i)
{
    if (!data.empty() && data.front() == '"') {
        auto text = ReadQuoted(data);
        // Only blanks may follow the closing quote, so a comment after the value fails the line.
        if (!text || !TrimRight(data).empty())
            return std::nullopt;
        return RegValue{kRegSz, RegSzBytes(*text)};
    }
    if (StartsWithNoCase(data, "dword:")) {
        // "dword:" is matched without case, and substr(6) skips those six characters.
        // "dword:0000002a" gives 42, while a blank after the colon fails because no left trim is
        // done.
        const auto n = ParseHexNumber(TrimRight(data.substr(6)));
        if (!n)
            return std::nullopt;
        return RegValue{kRegDword, RegDwordBytes(*n)};
    }
    if (!StartsWithNoCase(data, "hex"))
        return std::nullopt;
    data.remove_prefix(3);
    // Plain "hex:" means binary. In "hex(a):" the type is read as hex too, giving type 10.
    uint32_t type = kRegBinary;
    if (!data.empty() && data.front() == '(') {
        const size_t close = data.find(')');
        if (close == std::string_view::npos)
            return std::nullopt;
        const auto n = ParseHexNumber(data.substr(1, close - 1));
        if (!n)
            return std::nullopt;
        type = *n;
        data.remove_prefix(close + 1);
    }
    if (data.empty() || data.front() != ':')
        return std::nullopt;
    std::string list(TrimRight(data.substr(1)));
    // When a line ends in a backslash, the backslash is dropped and the next line is appended,
    // trimmed. i moves forward so Parse skips the lines used. A backslash on the last line fails.
    while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        if (++i >= lines.size())
            return std::nullopt;
        list += TrimRight(TrimLeft(lines[i]));
    }
    auto bytes = ParseHexList(list);
    if (!bytes)
        return std::nullopt;
    return RegValue{type, std::move(*bytes)};
}

// `"Name"=data` or `@=data` into the key.
bool ParseValueLine(std::string_view line, const std::vector<std::string_view>& lines, size_t& i, Key& key)
{
    std::string name;
    // Parse calls this only for lines that start with '@' or '"'. '@' is the default value, stored
    // under an empty name.
    if (line.front() == '@') {
        line.remove_prefix(1);
    } else {
        auto quoted = ReadQuoted(line);
        if (!quoted)
            return false;
        name = std::move(*quoted);
    }
    if (line.empty() || line.front() != '=')
        return false;
    auto data = ParseData(line.substr(1), lines, i);
    if (!data)
        return false;
    // A name repeated in one key, compared without case, gets the later data and keeps the first
    // spelling.
    if (Value* existing = FindValue(key, name))
        existing->data = std::move(*data);
    else
        key.values.push_back(Value{std::move(name), std::move(*data)});
    return true;
}

// "[HKEY_LOCAL_MACHINE\path]" to the key of that path, made when new.
Key* ParseSectionLine(std::string_view line, Hive& hive)
{
    line = TrimRight(line);
    if (line.size() < 2 || line.back() != ']')
        return nullptr;
    const std::string_view inner = line.substr(1, line.size() - 2);
    // The root is matched without case and must be followed by a backslash and at least one more
    // character, so "[HKEY_LOCAL_MACHINE]" alone fails.
    if (!StartsWithNoCase(inner, kRoot) || inner.size() <= kRoot.size() + 1 || inner[kRoot.size()] != '\\')
        return nullptr;
    const std::string_view path = inner.substr(kRoot.size() + 1);
    if (!IsValidKeyPath(path))
        return nullptr;
    // A section naming an existing key in any case carries on that key, so its values accumulate.
    if (Key* existing = FindKey(hive, path))
        return existing;
    hive.keys.push_back(Key{std::string(path), {}});
    // This pointer lasts only until the next key is added. Parse replaces it at each section line,
    // before keys can grow again.
    return &hive.keys.back();
}

std::string Quoted(std::string_view s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string HexList(const std::string& bytes)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Each byte becomes two lowercase hex digits. The cast keeps bytes of 0x80 and above from
        // sign extension, so 0xff prints as "ff".
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i > 0)
            out += ',';
        out += two;
    }
    return out;
}

// A REG_SZ that is text plus exactly one NUL and fits on one line.
bool FitsTextForm(const RegValue& v)
{
    if (v.type != kRegSz || v.bytes.empty() || v.bytes.back() != '\0')
        return false;
    // "abc\0" has its first NUL, CR or LF at index 3, which is size-1, so it fits the text form.
    // "a\nb\0" finds LF at index 1 and falls through to the hex(type) form.
    return v.bytes.find_first_of(std::string_view("\0\r\n", 3)) == v.bytes.size() - 1;
}

std::string DataText(const RegValue& v)
{
    if (FitsTextForm(v))
        return Quoted(std::string_view(v.bytes).substr(0, v.bytes.size() - 1));
    if (v.type == kRegDword && v.bytes.size() == 4) {
        uint32_t n = 0;
        // The bytes are read from last to first (little-endian). Bytes 2a 00 00 00 give 0x2a,
        // printed "dword:0000002a".
        for (int b = 3; b >= 0; --b)
            n = n * 256 + static_cast<unsigned char>(v.bytes[static_cast<size_t>(b)]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", n);
        return text;
    }
    if (v.type == kRegBinary)
        return "hex:" + HexList(v.bytes);
    char prefix[24];
    // Any other type, or a DWORD that is not four bytes long, takes the hex(type) form with the
    // type in lowercase hex. ParseData reads that form back.
    std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
    return prefix + HexList(v.bytes);
}

bool HoldsLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\0\r\n", 3)) != s.npos; }

}  // namespace

std::optional<Hive> Parse(std::string_view text)
{
    const std::vector<std::string_view> lines = SplitLines(text);
    // Empty text, or a first line other than the header, is not a registry file.
    if (lines.empty() || TrimRight(lines[0]) != kHeader)
        return std::nullopt;
    Hive hive;
    Key* key = nullptr;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::string_view trimmed = TrimLeft(line);
        // Blank lines and ';' comment lines are skipped even when indented. Section and value
        // lines, by contrast, must start in the first column.
        if (trimmed.empty() || trimmed.front() == ';')
            continue;
        // line is not empty here, because trimmed was not empty.
        if (line.front() == '[') {
            key = ParseSectionLine(line, hive);
            if (!key)
                return std::nullopt;
        } else if (line.front() == '"' || line.front() == '@') {
            // A value before any section fails. i is passed by reference so that continuation
            // lines are consumed.
            if (!key || !ParseValueLine(line, lines, i, *key))
                return std::nullopt;
        } else {
            // Any other line fails the whole parse, and no partial hive is returned.
            return std::nullopt;
        }
    }
    return hive;
}

std::string Print(const Hive& hive)
{
    std::string text = std::string(kHeader) + "\n\n";
    for (const Key& key : hive.keys) {
        text += "[" + std::string(kRoot) + "\\" + key.path + "]\n";
        for (const Value& value : key.values)
            text += (value.name.empty() ? std::string("@") : Quoted(value.name)) + "=" + DataText(value.data) + "\n";
        text += "\n";
    }
    return text;
}

bool IsValidValueName(std::string_view name) { return !HoldsLineBreakOrNul(name); }

bool IsValidKeyPath(std::string_view path)
{
    // "A\B" is valid. "\A", "A\\B" and "A\" fail, because a separator sits at the start of a
    // component or the path ends just after one.
    if (path.empty() || HoldsLineBreakOrNul(path))
        return false;
    size_t start = 0;
    while (true) {
        const size_t sep = path.find('\\', start);
        if (sep == start || (sep == std::string_view::npos && start >= path.size()))
            return false;  // an empty key name
        if (sep == std::string_view::npos)
            return true;
        start = sep + 1;
    }
}

// A linear search compared without case; the first matching key is returned.
Key* FindKey(Hive& hive, std::string_view path)
{
    for (Key& key : hive.keys)
        if (EqualNoCase(key.path, path))
            return &key;
    return nullptr;
}

Value* FindValue(Key& key, std::string_view name)
{
    for (Value& value : key.values)
        if (EqualNoCase(value.name, name))
            return &value;
    return nullptr;
}

}  // namespace platform::regfile
