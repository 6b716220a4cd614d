// Reading the control's Settings text.
#include "serialsettings.h"

#include "ascii.h"

#include <array>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// The only rates accepted; any other number, such as 14400, makes the whole text refused.
constexpr std::array<int, 11> kRates{110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Splits at every comma and keeps empty fields: "9600,,8,1" gives four fields with an empty
// second, and a trailing comma adds an empty last one.
std::vector<std::string_view> Fields(std::string_view text)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // With no comma left, the length npos takes the rest of the text.
        fields.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

std::optional<int> Number(std::string_view field)
{
    // Empty or longer than six characters is refused, so the value stays at most 999999 and cannot
    // overflow an int; signs and blanks fail the digit test.
    if (field.empty() || field.size() > 6)
        return std::nullopt;
    int value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<LineSettings> ParseLineSettings(const std::string& text)
{
    const std::vector<std::string_view> fields = Fields(text);
    // The parity field must be exactly one character; the other fields are checked below.
    if (fields.size() != 4 || fields[1].size() != 1)
        return std::nullopt;
    LineSettings s;
    const std::optional<int> baud = Number(fields[0]);
    const std::optional<int> data = Number(fields[2]);
    const std::optional<int> stop = Number(fields[3]);
    if (!baud || !data || !stop)
        return std::nullopt;
    bool knownRate = false;
    for (int rate : kRates)
        knownRate = knownRate || rate == *baud;
    s.baud = *baud;
    s.parity = UpperAscii(fields[1][0]);
    s.dataBits = *data;
    s.stopBits = *stop;
    const bool knownParity = std::string_view("NEOMS").find(s.parity) != std::string_view::npos;
    if (!knownRate || !knownParity || s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2))
        return std::nullopt;
    return s;
}

}  // namespace platform
