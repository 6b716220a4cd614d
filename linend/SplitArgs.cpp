// The converter's argument splitter.
#include "modLinend.h"

namespace modLinend {

void SplitArgs(const std::string& text, ArgTable& table, int16_t& count, const std::string& separator,
               char quote)
{
    // Only the first character of the separator counts.
    const char sep = separator.empty() ? ',' : separator[0];
    for (size_t i = 1; i < table.size(); ++i)
        table[i].clear();
    count = 1;
    bool inQuotes = false;
    for (char c : text) {
        if (c == sep && !inQuotes) {
            // The eleventh field ends the split with count 11, and the rest of the text is
            // dropped. Two separators in a row count an empty field.
            if (++count > 10)
                return;
        } else if (c == sep) {
            table[static_cast<size_t>(count)] += c;
        } else if (c == quote) {
            inQuotes = !inQuotes;
        } else {
            table[static_cast<size_t>(count)] += c;
        }
    }
}

}  // namespace modLinend
