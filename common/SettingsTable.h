// The settings of the key HKEY_LOCAL_MACHINE "Software\Tarq\Settings": for
// each value its field of Tarq, its kind and its default, in the order the
// write-back writes them. LoadSettings and SaveSettings both work from it.
#pragma once

#include "SuiteSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace TCommon {

inline const std::string kSettingsKey = "Software\\Tarq\\Settings";

enum class SettingKind {
    Text,    // REG_SZ into a text field
    Path,    // REG_SZ into a whole-path field; its first two characters into a drive field
    Flag,    // REG_DWORD, 1 or 0; any non-zero number reads as true
    Number,  // REG_DWORD, a 32-bit signed number
};

struct Setting {
    const char* readName;   // the value name as read
    const char* writeName;  // the value name as written (the backorders flag differs in case)
    SettingKind kind;
    std::string SuiteSettings::*text = nullptr;   // Text, Path
    std::string SuiteSettings::*drive = nullptr;  // Path
    size_t minLength = 0;                         // Path: a shorter text is ignored
    bool SuiteSettings::*flag = nullptr;          // Flag
    int32_t SuiteSettings::*number = nullptr;     // Number
    bool defaultOnWindowsDrive = false;           // Text, Path: the default starts with WindowsDrive
    const char* textDefault = "";                 // Text, Path: ... followed by this
    int32_t numberDefault = 0;                    // Flag (1 true, 0 false), Number
};

extern const std::array<Setting, 35> kSettings;

// Sets the setting's fields of `record` to their default.
void SetDefault(SuiteSettings& record, const Setting& setting, const std::string& windowsDrive);

}  // namespace TCommon
