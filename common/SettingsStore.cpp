// LoadSettings, SaveSettings and RefreshTableDefinitions over the settings table.
#include "SettingsStore.h"

#include "EventLog.h"
#include "FileUtils.h"
#include "RegistryOps.h"
#include "SettingsTable.h"
#include "windowsfolder.h"

#include <exception>

namespace TCommon {

namespace {

// A value read from the key into the setting's fields. False when the value
// cannot be converted to the field's type (a flag stored as text).
bool ApplyValue(SuiteSettings& record, const Setting& setting, const RegistryValue& value)
{
    if (setting.kind == SettingKind::Text || setting.kind == SettingKind::Path) {
        const std::optional<std::string> text = ValueAsText(value);
        if (!text)
            return false;
        if (setting.kind == SettingKind::Path) {
            if (text->size() < setting.minLength)
                return true;  // read, but too short to name a drive: the defaults stay
            record.*setting.drive = text->substr(0, 2);
        }
        record.*setting.text = *text;
        return true;
    }
    const std::optional<int32_t> number = ValueAsNumber(value);
    if (!number)
        return false;
    if (setting.kind == SettingKind::Flag)
        record.*setting.flag = *number != 0;
    else
        record.*setting.number = *number;
    return true;
}

// The setting as written to the key, and its registry type.
std::pair<RegistryValue, int32_t> StoredForm(const SuiteSettings& record, const Setting& setting)
{
    switch (setting.kind) {
    case SettingKind::Text:
    case SettingKind::Path: return {record.*setting.text, platform::kRegSz};
    case SettingKind::Flag: return {int32_t{record.*setting.flag ? 1 : 0}, platform::kRegDword};
    case SettingKind::Number: return {record.*setting.number, platform::kRegDword};
    }
    return {};
}

std::string ReportPrefix(const std::string& what) { return "Error. " + what + " 'HKEY_LOCAL_MACHINE\\" + kSettingsKey + "\\"; }

// The load's tolerant steps: a failure is reported and the load goes on.
template <typename Step>
void ReportFailureAndGoOn(Step step)
{
    try {
        step();
    } catch (const std::exception&) {
        LogEvent(" Files Drive (Tarq.sFilesDrv) Invalid", 48, " Keys");
    }
}

// The refresh's steps: a failure is ignored.
template <typename Step>
void IgnoreFailure(Step step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace

void LoadSettings()
{
    WindowsDrive = platform::WindowsFolder().substr(0, 2);
    for (const Setting& setting : kSettings)
        SetDefault(Tarq, setting, WindowsDrive);
    bool anyReadFailed = false;
    for (const Setting& setting : kSettings) {
        RegistryValue value;
        if (ReadRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, setting.readName, value) != 0 ||
            !ApplyValue(Tarq, setting, value))
            anyReadFailed = true;
    }
    if (anyReadFailed)
        ReportFailureAndGoOn(SaveSettings);
    ReportFailureAndGoOn(RefreshTableDefinitions);
}

void SaveSettings()
{
    if (const int32_t rc = CreateRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKey); rc != 0)
        LogEvent(ReportPrefix("Creating Tarq Registry Key.") + "  Error = " + std::to_string(rc), 0, "");
    for (const Setting& setting : kSettings) {
        const auto [value, type] = StoredForm(Tarq, setting);
        if (const int32_t rc = WriteRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, setting.writeName, value, type);
            rc != 0)
            LogEvent(ReportPrefix("Setting Tarq Registry Value.") + setting.writeName + "  Error = " + std::to_string(rc),
                     0, "");
    }
}

void RefreshTableDefinitions()
{
    for (const char* name : {"file.ddf", "field.ddf", "index.ddf", "view.ddf"}) {
        const std::string target = Tarq.sFilesPath + "\\" + name;
        IgnoreFailure([&] { CopyIfNewer(Tarq.sUtilsPath + "\\" + name, target); });
        IgnoreFailure([&] { CopyIfNewer(AppFolder() + name, target); });
    }
}

}  // namespace TCommon
