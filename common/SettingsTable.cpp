// The table of the suite's settings and their defaults.
#include "SettingsTable.h"

namespace TCommon {

namespace {

using S = SuiteSettings;

// A path setting fills two fields. SetDefault gives drive the Windows drive and path that drive
// plus afterDrive, e.g. "C:" and "C:\Tarq\Files" for FilesPath. On loading, ApplyValue keeps the
// defaults for a stored text shorter than minLength and otherwise takes its first two characters
// as the drive; FilesPath asks for 2 so that its drive field gets two characters.
constexpr Setting Path(const char* name, std::string S::*drive, std::string S::*path, const char* afterDrive,
                       size_t minLength = 0)
{
    return {.readName = name, .writeName = name, .kind = SettingKind::Path, .text = path, .drive = drive,
            .minLength = minLength, .defaultOnWindowsDrive = true, .textDefault = afterDrive};
}

// Plain text: its default is the literal given, "" unless stated, with no drive put in front.
// BackupsKept keeps its number as a text this way.
constexpr Setting Text(const char* name, std::string S::*field, const char* value = "")
{
    return {.readName = name, .writeName = name, .kind = SettingKind::Text, .text = field, .textDefault = value};
}

// A text whose default is the Windows drive.
constexpr Setting Drive(const char* name, std::string S::*field)
{
    return {.readName = name, .writeName = name, .kind = SettingKind::Text, .text = field,
            .defaultOnWindowsDrive = true};
}

// Read and written under the same name unless writeName is given, as for "Reset Backorders", which
// is read under that name but written as "Reset BackOrders". The default is held as 1 or 0 in
// numberDefault and turned back into a bool by SetDefault.
constexpr Setting Flag(const char* name, bool S::*field, bool value, const char* writeName = nullptr)
{
    return {.readName = name, .writeName = writeName ? writeName : name, .kind = SettingKind::Flag, .flag = field,
            .numberDefault = value ? 1 : 0};
}

constexpr Setting Number(const char* name, int32_t S::*field, int32_t value)
{
    return {.readName = name, .writeName = name, .kind = SettingKind::Number, .number = field,
            .numberDefault = value};
}

}  // namespace

// The order here is the order in which LoadSettings reads and SaveSettings writes the values.
const std::array<Setting, 35> kSettings = {{
    Path("TarqPath", &S::sTarqDrv, &S::sTarqPath, "\\Tarq"),
    Path("FilesPath", &S::sFilesDrv, &S::sFilesPath, "\\Tarq\\Files", 2),
    Text("ServerShare", &S::sServerShare),
    Text("SharedDrive", &S::sSharedDrive),
    Path("UtilsPath", &S::sUtilsDrv, &S::sUtilsPath, "\\Utils"),
    Text("UpdatePath", &S::sUpdatePath),
    Drive("BackupDrv", &S::sBackupDrv),
    Drive("BackTempDrv", &S::sBackTempDrv),
    Drive("SecondBackup", &S::sSecondBackup),
    Text("NetSpecName", &S::sNetSpecName),
    Text("NetSpecPass", &S::sNetSpecPass),
    Flag("Tills", &S::bTills, false),
    Flag("Tarqexe", &S::bTarqexe, false),
    Flag("Touch", &S::bTouch, false),
    Flag("RemoteServer", &S::bRemoteServer, false),
    Flag("BtrServer", &S::bBtrServer, false),
    Flag("TCPServer", &S::bTCPServer, false),
    Flag("Startup", &S::bStartup, false),
    Flag("StartupMin", &S::bStartupMin, false),
    Flag("Backup Subdirectories", &S::bBackupSubdirectories, false),
    Flag("Delete Deleted PLU Number", &S::bDeleteDeletedPLUNumber, true),
    Flag("Delete Deleted PLU Scan", &S::bDeleteDeletedPLUScan, true),
    Flag("Delete Deleted PLU Vendor", &S::bDeleteDeletedPLUVendor, true),
    Flag("Delete Deleted Non-Sold", &S::bDeleteDeletedNonSold, true),
    Flag("Deleted Operator Prefix", &S::bDeletedOperatorPrefix, true),
    Flag("Deleted Client Prefix", &S::bDeletedClientPrefix, true),
    Flag("StockVal Nightly", &S::bStockValNightly, true),
    Flag("Delete Old Stock", &S::bDeleteOldStock, true),
    Flag("Reset Backorders", &S::bResetBackorders, true, "Reset BackOrders"),
    Flag("Delete Non Stock", &S::bDeleteNonStock, true),
    Flag("Netback", &S::bNetback, true),
    Flag("ControlPanel", &S::bControlPanel, true),
    Text("BackupsKept", &S::sBackupsKept, "4"),
    Number("Version", &S::lVersion, 0),
    Number("BackOrdered Days", &S::lBackOrderedDays, 7),
}};

// Called for every setting before the registry is read, so a value that is missing or rejected
// keeps what is set here.
void SetDefault(SuiteSettings& record, const Setting& setting, const std::string& windowsDrive)
{
    switch (setting.kind) {
    // A path sets its drive field and then falls through to the text case. There
    // defaultOnWindowsDrive, true for every Path, puts the same drive before textDefault: "D:" and
    // "\Utils" give "D:\Utils".
    case SettingKind::Path:
        record.*setting.drive = windowsDrive;
        [[fallthrough]];
    case SettingKind::Text:
        record.*setting.text = (setting.defaultOnWindowsDrive ? windowsDrive : "") + setting.textDefault;
        break;
    case SettingKind::Flag:
        // For a flag, numberDefault holds 1 or 0 as set by Flag.
        record.*setting.flag = setting.numberDefault != 0;
        break;
    case SettingKind::Number:
        record.*setting.number = setting.numberDefault;
        break;
    }
}

}  // namespace TCommon
