// The field splitter of the shared module.
#include "SplitText.h"

#include <algorithm>

namespace TCommon {

namespace {

std::string ChooseDelimiter(const std::string& text, const std::string& given)
{
    if (!given.empty())
        return given;
    for (const char* candidate : {"\t", ",", "|"})
        if (text.find(candidate) != std::string::npos)
            return candidate;
    return " ";
}

}  // namespace

void SplitText(const std::string& text, std::vector<std::string>& fields, int16_t& count,
               const std::string& delimiter, const std::optional<std::string>& quote)
{
    const std::string delim = ChooseDelimiter(text, delimiter);
    const std::string quoteChar = quote.value_or("\"");
    const long upper = static_cast<long>(fields.size()) - 1;
    for (long i = 1; i <= upper; ++i)
        fields[static_cast<size_t>(i)].clear();

    long n = 1;
    bool inQuotes = false;
    for (char c : text) {
        const std::string ch(1, c);
        if (ch == delim && !inQuotes) {
            if (++n > upper)
                break;
        } else if (ch == delim || quoteChar.empty() || ch != quoteChar) {
            if (n <= upper)
                fields[static_cast<size_t>(n)] += c;
        } else {
            inQuotes = !inQuotes;
        }
    }
    // A table without places for fields (upper bound 0) overflows at its
    // first field already: its count, too, is one above the upper bound.
    count = static_cast<int16_t>(std::min(n, upper + 1));
}

}  // namespace TCommon
