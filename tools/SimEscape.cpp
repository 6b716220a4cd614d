// Escaping bytes for the transcript and the settings, and splitting settings words.
#include "SimEscape.h"

#include <stdexcept>

namespace zelsim {

namespace {

// Uppercase digits for EscapeBytes; HexValue also takes lowercase, so "\xe9" and "\xE9" decode to
// the same byte.
constexpr char kHex[] = "0123456789ABCDEF";

// Value of one hex digit, 0..15, or -1 for any other character, which makes DecodeEscape fail.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes the escape that starts at text[i] (a backslash); advances i past it.
bool DecodeEscape(std::string_view text, size_t& i, std::string& bytes)
{
    // A backslash as the last character has no escape letter after it and is malformed.
    if (i + 1 >= text.size())
        return false;
    const char kind = text[i + 1];
    switch (kind) {
    case 'r': bytes += '\r'; break;
    case 'n': bytes += '\n'; break;
    case 't': bytes += '\t'; break;
    case '\\': bytes += '\\'; break;
    case '"': bytes += '"'; break;
    case 'x': {
        // \xHH needs both digits inside the text, at i+2 and i+3; "\x4" at the end of the text
        // fails here.
        if (i + 3 >= text.size())
            return false;
        const int high = HexValue(text[i + 2]);
        const int low = HexValue(text[i + 3]);
        if (high < 0 || low < 0)
            return false;
        // Example: "\x1B" gives high 1 and low 11, so the byte is 1 * 16 + 11 = 27.
        bytes += static_cast<char>(high * 16 + low);
        i += 4;
        return true;
    }
    default:
        return false;
    }
    // Each single-letter escape takes two characters: the backslash and the letter.
    i += 2;
    return true;
}

}  // namespace

std::string EscapeBytes(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // The unsigned copy makes bytes from 0x80 up compare and index correctly; 0xE9 becomes
        // "\xE9" through kHex[14] and kHex[9].
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        case '\\': text += "\\\\"; break;
        case '"': text += "\\\""; break;
        default:
            if (u >= 0x20 && u <= 0x7E) {
                text += c;
            } else {
                text += "\\x";
                text += kHex[u >> 4];
                text += kHex[u & 0x0F];
            }
        }
    }
    return text;
}

bool UnescapeBytes(std::string_view text, std::string& bytes)
{
    // Cleared first, so after a false return `bytes` holds only what was decoded before the bad
    // escape.
    bytes.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\') {
            bytes += text[i++];
            continue;
        }
        // DecodeEscape moves i past the escape, so the loop needs no step of its own here.
        if (!DecodeEscape(text, i, bytes))
            return false;
    }
    return true;
}

std::vector<std::string> SplitWords(std::string_view line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        // A run of blanks or tabs is skipped as one separator, so a blank line gives no words at
        // all.
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            // A quote may start in the middle of a word and the word goes on after it: a="b c"d
            // gives the single word a=b cd.
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            ++i;  // opening quote
            while (i < line.size() && line[i] != '"') {
                // Backslash escapes are decoded only inside quotes; outside them a backslash is
                // copied as it stands.
                if (line[i] != '\\')
                    word += line[i++];
                else if (!DecodeEscape(line, i, word))
                    throw std::invalid_argument("malformed escape in: " + std::string(line));
            }
            // The text ended before a closing quote.
            if (i >= line.size())
                throw std::invalid_argument("unterminated quote in: " + std::string(line));
            ++i;  // closing quote
        }
        // An empty pair of quotes still yields a word, an empty one.
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace zelsim
