// The shared module's five thin registry operations. Each returns the
// registry's result code, 0 for success.
#pragma once

#include "registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace TCommon {

// The one hive of this system.
enum RegistryHive : uint32_t { HKEY_LOCAL_MACHINE = 0x80000002u };

// A value read or to be written: nothing, a text or a 32-bit number.
using RegistryValue = std::variant<std::monostate, std::string, int32_t>;

// Opens the key for query only, reads the value with QueryTypedValue and
// closes the key. On any failure the value is left empty.
int32_t ReadRegistryValue(RegistryHive hive, const std::string& keyPath, const std::string& valueName,
                          RegistryValue& value);

// REG_SZ and REG_EXPAND_SZ: the text up to its NUL (references not expanded);
// REG_MULTI_SZ: the first string of the list; REG_DWORD: the number (13 when
// it is not four bytes); any other type: -1 and no value.
int32_t QueryTypedValue(const platform::RegKey& key, const std::string& valueName, RegistryValue& value);

// Creates the key, or opens it when it is there, and closes it again.
int32_t CreateRegistryKey(RegistryHive hive, const std::string& keyPath);

// Opens the existing key for writing (a missing key is not created: 2),
// writes with SetTypedValue and closes the key.
int32_t WriteRegistryValue(RegistryHive hive, const std::string& keyPath, const std::string& valueName,
                           const RegistryValue& value, int32_t type);

// Types 1 and 2: the text followed by one NUL, the length counting it; type 7:
// the text as a list of one string (its NUL and the list's closing NUL);
// type 4: the number in four bytes (a text that is no number: 13); any other
// type writes nothing and gives 0. A number given for a text type is written
// in decimal.
int32_t SetTypedValue(const platform::RegKey& key, const std::string& valueName, int32_t type,
                      const RegistryValue& value);

// The value as a text: a text as it is, a number in decimal.
std::optional<std::string> ValueAsText(const RegistryValue& value);

// The value as a 32-bit number: a number as it is, a text that holds a decimal
// number (blanks around it allowed) converted; anything else nothing.
std::optional<int32_t> ValueAsNumber(const RegistryValue& value);

}  // namespace TCommon
