// The suite's machine-wide settings record Tarq and the Windows drive, filled
// once per run by LoadSettings. Before that every field is empty, false or 0.
#pragma once

#include <cstdint>
#include <string>

namespace TCommon {

struct SuiteSettings {
    std::string sTarqDrv;
    std::string sTarqPath;
    std::string sFilesDrv;
    std::string sFilesPath;
    std::string sServerShare;
    std::string sSharedDrive;
    std::string sUtilsDrv;
    std::string sUtilsPath;
    std::string sUpdatePath;
    std::string sBackupDrv;
    std::string sBackTempDrv;
    std::string sSecondBackup;
    std::string sNetSpecName;
    std::string sNetSpecPass;
    bool bTills = false;
    bool bTarqexe = false;
    bool bTouch = false;
    bool bBtrServer = false;
    bool bRemoteServer = false;
    bool bTCPServer = false;
    bool bStartup = false;
    bool bStartupMin = false;
    bool bNetback = false;
    bool bControlPanel = false;
    int32_t lVersion = 0;
    std::string sBackupsKept;
    bool bBackupSubdirectories = false;
    bool bDeleteDeletedPLUNumber = false;
    bool bDeleteDeletedPLUScan = false;
    bool bDeleteDeletedPLUVendor = false;
    bool bDeleteDeletedNonSold = false;
    bool bDeletedOperatorPrefix = false;
    bool bDeletedClientPrefix = false;
    bool bStockValNightly = false;
    bool bDeleteOldStock = false;
    bool bDeleteNonStock = false;
    bool bResetBackorders = false;
    int32_t lBackOrderedDays = 0;
};

extern SuiteSettings Tarq;
extern std::string WindowsDrive;  // first two characters of the Windows folder, "C:"

}  // namespace TCommon
