// The two field splitters, SplitText and linend's SplitArgs, on any text,
// delimiter, quote character and table size: no field is lost or invented.
// Put back together with the delimiter, the fields are the text without its
// quote characters (a delimiter between quotes stays inside its field), and
// the count says how many fields there are, or one more than the table holds
// when the text has more.
#include "FuzzCheck.h"
#include "SplitText.h"
#include "modLinend.h"

#include <optional>
#include <string>
#include <vector>

namespace {

std::string WithoutQuotes(const std::string& text, char quote, char delimiter)
{
    std::string out;
    for (const char c : text)
        if (c != quote || c == delimiter)
            out += c;
    return out;
}

// Fields first to last joined by the delimiter.
template <typename Table>
std::string Joined(const Table& fields, long first, long last, char delimiter)
{
    std::string out;
    for (long i = first; i <= last; ++i) {
        if (i > first)
            out += delimiter;
        out += fields[static_cast<size_t>(i)];
    }
    return out;
}

// Delimiters outside quotes: one less than the number of fields. A quote
// character that is also the delimiter is only the delimiter.
long Splits(const std::string& text, char quote, char delimiter, bool quoting)
{
    long n = 0;
    bool inQuotes = false;
    for (const char c : text) {
        if (c == delimiter && !inQuotes)
            ++n;
        else if (quoting && c == quote && c != delimiter)
            inQuotes = !inQuotes;
    }
    return n;
}

void CheckSplitText(fuzzcheck::Input& in)
{
    const size_t places = 1 + in.Byte() % 23;  // the table's upper bound + 1
    const uint8_t mode = in.Byte();
    const char delimiter = static_cast<char>(in.Byte());
    const char quote = static_cast<char>(in.Byte());
    const bool quoting = (mode & 1) == 0;
    const std::string text = in.Text();

    std::vector<std::string> fields(places, "untouched");
    int16_t count = -1;
    TCommon::SplitText(text, fields, count, std::string(1, delimiter),
                       quoting ? std::optional<std::string>(std::string(1, quote)) : std::optional<std::string>(""));

    const long upper = static_cast<long>(places) - 1;
    const long wanted = Splits(text, quote, delimiter, quoting) + 1;
    FUZZ_CHECK(places == 0 || fields[0] == "untouched", "slot 0 was written");
    if (wanted <= upper) {
        FUZZ_CHECK(count == wanted, std::to_string(count) + " fields counted, " + std::to_string(wanted) + " in the text");
        const std::string expected = quoting ? WithoutQuotes(text, quote, delimiter) : text;
        FUZZ_CHECK(Joined(fields, 1, count, delimiter) == expected, "the fields are not the text");
        for (long i = count + 1; i <= upper; ++i)
            FUZZ_CHECK(fields[static_cast<size_t>(i)].empty(), "a field past the count holds text");
    } else {
        FUZZ_CHECK(count == upper + 1, std::to_string(count) + " counted for a table of " + std::to_string(upper));
    }
}

void CheckSplitArgs(fuzzcheck::Input& in)
{
    const char separator = static_cast<char>(in.Byte());
    const char quote = static_cast<char>(in.Byte());
    const std::string text = in.Text();

    modLinend::ArgTable table;
    table.fill("stale");
    int16_t count = -1;
    modLinend::SplitArgs(text, table, count, std::string(1, separator), quote);

    const long wanted = Splits(text, quote, separator, true) + 1;
    if (wanted <= 10) {
        FUZZ_CHECK(count == wanted, std::to_string(count) + " fields counted, " + std::to_string(wanted) + " in the text");
        FUZZ_CHECK(Joined(table, 1, count, separator) == WithoutQuotes(text, quote, separator),
                   "the fields are not the text");
        for (long i = count + 1; i <= 10; ++i)
            FUZZ_CHECK(table[static_cast<size_t>(i)].empty(), "a field past the count holds text");
    } else {
        FUZZ_CHECK(count == 11, std::to_string(count) + " counted past the table's 10 fields");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcheck::Input in(data, size);
    CheckSplitText(in);
    CheckSplitArgs(in);
    return 0;
}
