// ReadRegistryValue, QueryTypedValue, CreateRegistryKey, WriteRegistryValue, SetTypedValue.
#include "RegistryOps.h"

#include "error.h"

#include <charconv>

namespace TCommon {

namespace {

// The stored bytes up to the first NUL: a REG_SZ's text, a REG_MULTI_SZ's first string.
std::string TextUpToNul(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// Reads the four bytes least significant first: 2A 00 00 00 gives 42, and FF FF FF FF gives -1
// after the cast. It reads bytes[0] to bytes[3], so the caller must pass exactly four.
int32_t DwordFromBytes(const std::string& bytes)
{
    uint32_t n = 0;
    // b-- > 0 tests before it decrements, so the body sees 3, 2, 1, 0 and the first byte ends up
    // in the lowest eight bits.
    for (size_t b = 4; b-- > 0;)
        n = (n << 8) | static_cast<unsigned char>(bytes[b]);
    return static_cast<int32_t>(n);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::string> ValueAsText(const RegistryValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto* number = std::get_if<int32_t>(&value))
        return std::to_string(*number);
    return std::nullopt;
}

// Blanks and one leading '+' are trimmed, then from_chars must use up all that is left. " 12 " and
// "+12" give 12. "12x" fails on end != last, "" or "+" fails on first == last, and a number beyond
// 32 bits fails on its error code.
std::optional<int32_t> ValueAsNumber(const RegistryValue& value)
{
    if (const auto* number = std::get_if<int32_t>(&value))
        return *number;
    const auto* text = std::get_if<std::string>(&value);
    if (!text)
        return std::nullopt;
    const char* first = text->data();
    const char* last = first + text->size();
    while (first < last && IsBlank(*first))
        ++first;
    while (last > first && IsBlank(last[-1]))
        --last;
    if (first < last && *first == '+')
        ++first;  // from_chars takes "-" but not "+"
    int32_t n = 0;
    const auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last || first == last)
        return std::nullopt;
    return n;
}

int32_t ReadRegistryValue(RegistryHive /*hive*/, const std::string& keyPath, const std::string& valueName,
                          RegistryValue& value)
{
    // Cleared first so that a failed open also leaves the value empty.
    value = std::monostate{};
    platform::RegKey key;
    if (const int rc = platform::RegOpenKey(keyPath, platform::kKeyQueryValue, key); rc != 0)
        return rc;
    const int32_t rc = QueryTypedValue(key, valueName, value);
    // Any non-zero code, including -1 for an unsupported type, leaves the value empty whatever
    // QueryTypedValue did.
    if (rc != 0)
        value = std::monostate{};
    return rc;
}

int32_t QueryTypedValue(const platform::RegKey& key, const std::string& valueName, RegistryValue& value)
{
    platform::RegValue stored;
    if (const int rc = platform::RegQueryValue(key, valueName, stored); rc != 0)
        return rc;
    switch (stored.type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
    case platform::kRegMultiSz:
        // Cutting at the first NUL drops the terminator of a REG_SZ and every string after the
        // first of a REG_MULTI_SZ.
        value = TextUpToNul(stored.bytes);
        return 0;
    case platform::kRegDword:
        if (stored.bytes.size() != 4)
            return platform::kErrorInvalidData;
        value = DwordFromBytes(stored.bytes);
        return 0;
    default:
        return -1;
    }
}

int32_t CreateRegistryKey(RegistryHive /*hive*/, const std::string& keyPath)
{
    platform::RegKey key;
    return platform::RegCreateKey(keyPath, key);
}

int32_t WriteRegistryValue(RegistryHive /*hive*/, const std::string& keyPath, const std::string& valueName,
                           const RegistryValue& value, int32_t type)
{
    platform::RegKey key;
    if (const int rc = platform::RegOpenKey(keyPath, platform::kKeyWrite, key); rc != 0)
        return rc;
    return SetTypedValue(key, valueName, type, value);
}

int32_t SetTypedValue(const platform::RegKey& key, const std::string& valueName, int32_t type,
                      const RegistryValue& value)
{
    // An empty value writes an empty text for the text types and 0 for REG_DWORD. ValueAsText
    // gives a text for both other alternatives, so the dereference below always has one.
    const bool empty = std::holds_alternative<std::monostate>(value);
    switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
    case platform::kRegMultiSz: {
        std::string bytes = platform::RegSzBytes(empty ? std::string() : *ValueAsText(value));
        if (type == platform::kRegMultiSz)
            bytes += '\0';  // the empty string that ends the list
        return platform::RegSetValue(key, valueName, {static_cast<uint32_t>(type), bytes});
    }
    case platform::kRegDword: {
        // A text goes through ValueAsNumber: "7" writes 7, while "yes" gives kErrorInvalidData and
        // nothing is written.
        const std::optional<int32_t> number = empty ? 0 : ValueAsNumber(value);
        if (!number)
            return platform::kErrorInvalidData;
        return platform::RegSetValue(key, valueName,
                                     {platform::kRegDword, platform::RegDwordBytes(static_cast<uint32_t>(*number))});
    }
    default:
        // Other types are skipped and still report success.
        return 0;
    }
}

}  // namespace TCommon
