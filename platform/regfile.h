// The registry file's contents in memory, and its REGEDIT4 text form both ways.
// Used by registry.cpp only; see registry.h for the format.
#pragma once

#include "registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::regfile {

struct Value {
    std::string name;  // "" is the default value, written @
    RegValue data;
};

struct Key {
    std::string path;  // below HKEY_LOCAL_MACHINE, "Software\Tarq\Settings"
    std::vector<Value> values;
};

struct Hive {
    std::vector<Key> keys;  // in file order
};

// The hive held by a REGEDIT4 text, or nothing when the text is not one.
// Accepts LF and CR LF line ends, blank lines, ";" comment lines (not kept),
// hex lists continued with a trailing "\", and a key or value that appears
// twice (the later value wins, the first spelling stays).
std::optional<Hive> Parse(std::string_view text);

// The REGEDIT4 text of a hive, lines ending in LF (what a Linux user's
// tools expect; Parse takes CR LF as well).
std::string Print(const Hive& hive);

// True when the name can be written as a value name (no line break, no NUL).
bool IsValidValueName(std::string_view name);

// True when the path is one or more non-empty key names separated by "\",
// none holding a line break or a NUL.
bool IsValidKeyPath(std::string_view path);

// The key or value of that name without regard to ASCII case, or nullptr.
Key* FindKey(Hive& hive, std::string_view path);
Value* FindValue(Key& key, std::string_view name);

}  // namespace platform::regfile
