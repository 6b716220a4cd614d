// HKEY_LOCAL_MACHINE as the text file $TARQ_PREFIX/hklm.reg (REGEDIT4 form).
//
// The file is the line "REGEDIT4", a blank line, then one section per key,
// "[HKEY_LOCAL_MACHINE\Software\Tarq\Settings]", each followed by its values:
//   "Name"="text"           REG_SZ (text plus one NUL; \ and " escaped with \)
//   "Name"=dword:0000001e   REG_DWORD (four bytes)
//   "Name"=hex(2):41,00     REG_EXPAND_SZ, hex(7): REG_MULTI_SZ, hex: REG_BINARY,
//                           hex(N): any other type N (N in hex, as regedit writes it)
//   @=...                   the key's default value (the empty name)
// A value that does not fit the short forms (a REG_SZ without its NUL or with
// a line break, a REG_DWORD that is not four bytes) is kept as hex(1): or
// hex(4):, so every value comes back exactly as it was set.
//
// Key paths and value names are found without regard to ASCII letter case and
// keep the spelling of their first writer. A missing file is an empty hive.
// Reading takes no lock and changes nothing. Every change is a
// read-modify-write under an exclusive flock on hklm.reg.lock (never renamed):
// the new text goes to hklm.reg.tmp, is flushed and renamed over hklm.reg,
// and the folder is flushed, so nobody sees half a file and no update is
// lost. A change that leaves the text as it was writes nothing. A file that
// cannot be parsed is never overwritten: reads and writes then return 13.
//
// Every operation returns a Windows error code: 0 success, 2 key or value not
// found, 3 the machine folder cannot be reached, 5 access denied (the key was
// opened without the right, or the file or folder may not be written), 13 the
// file cannot be parsed, 87 a value name that the file cannot hold, 161 a bad
// key path, 1016 any other failure to read or write the file.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Registry value types.
enum RegType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
    kRegQword = 11,
};

// Access rights asked for when a key is opened.
enum RegAccess : uint32_t {
    kKeyQueryValue = 0x0001,
    kKeySetValue = 0x0002,
    kKeyWrite = 0x20006,
};

// Registry error codes beyond those of error.h.
enum RegError : int {
    kErrorInvalidParameter = 87,
    kErrorBadPathname = 161,
    kErrorRegistryIoFailed = 1016,
};

// A value as stored: its type and its bytes (a REG_SZ's bytes end in its NUL).
struct RegValue {
    uint32_t type = kRegNone;
    std::string bytes;
    bool operator==(const RegValue&) const = default;
};

// An open key of HKEY_LOCAL_MACHINE: its path as asked for and the access
// granted. Closing it is letting it go; it holds no file open.
struct RegKey {
    std::string path;
    uint32_t access = 0;
};

// Opens an existing key ("Software\Tarq\Settings") with the given access.
int RegOpenKey(const std::string& path, uint32_t access, RegKey& key);

// Creates the key and its missing parents, or opens it when it exists,
// with all access.
int RegCreateKey(const std::string& path, RegKey& key);

// Reads a value; "" names the default value. Needs kKeyQueryValue.
int RegQueryValue(const RegKey& key, const std::string& name, RegValue& value);

// Writes a value, replacing any of that name. Needs kKeySetValue.
int RegSetValue(const RegKey& key, const std::string& name, const RegValue& value);

// The 8-bit text as a REG_SZ stores it: its bytes plus one NUL.
inline std::string RegSzBytes(const std::string& text) { return text + '\0'; }

// A 32-bit number as a REG_DWORD stores it: four bytes, least significant first.
std::string RegDwordBytes(uint32_t number);

}  // namespace platform
