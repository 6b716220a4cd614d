// SplitText: cuts a line into fields at a delimiter, keeping delimiters that
// stand between quote characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TCommon {

// Fills fields[1..count] (the array's upper bound is fields.size() - 1; index
// 0 is never touched) and sets count. An empty delimiter chooses TAB, ",", "|"
// (the first one present) or else " ". The quote defaults to the double quote;
// an empty quote switches quoting off. When the text has more fields than the
// array has places, count ends one above the upper bound and the rest of the
// text is dropped.
void SplitText(const std::string& text, std::vector<std::string>& fields, int16_t& count,
               const std::string& delimiter, const std::optional<std::string>& quote = std::nullopt);

}  // namespace TCommon
