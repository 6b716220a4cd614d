// Reading a host's option values (key=value words of a phone-book entry):
// text with a fallback, whole numbers with a least value, yes/no. A bad
// value throws std::invalid_argument naming the option.
#pragma once

#include "Hosts.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace zelsim {

inline std::string OptionOr(const HostOptions& options, const std::string& key, std::string fallback)
{
    const auto it = options.find(key);
    return it == options.end() ? fallback : it->second;
}

// A whole number option of at least `least`.
inline int64_t NumberOption(const HostOptions& options, const std::string& key, int64_t fallback, int64_t least)
{
    const auto it = options.find(key);
    if (it == options.end())
        return fallback;
    int64_t value = 0;
    const std::string& text = it->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < least)
        throw std::invalid_argument("option " + key + "=" + text + " is not a number from " + std::to_string(least));
    return value;
}

inline bool YesNoOption(const HostOptions& options, const std::string& key, bool fallback)
{
    const std::string value = OptionOr(options, key, fallback ? "yes" : "no");
    if (value != "yes" && value != "no")
        throw std::invalid_argument("option " + key + "=" + value + " is not yes or no");
    return value == "yes";
}

}  // namespace zelsim
