// The registry operations of the shared module, the settings loader and its
// write-back, and the refresh of the table-definition files.
#include "RegistryOps.h"
#include "SettingsStore.h"
#include "SuiteSettings.h"
#include "TempPrefix.h"
#include "error.h"
#include "hooks.h"
#include "program.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>

using namespace TCommon;
using platform::RegKey;
using platform::RegValue;
using testsupport::TempPrefix;

namespace {

// A path under the key given at each call; the tests use it with HKEY_LOCAL_MACHINE.
const std::string kKey = "Software\\Tarq\\Settings";

// Helpers for building stored values: a text value through RegSzBytes and a 32-bit number through
// RegDwordBytes.
RegValue Sz(const std::string& text) { return {platform::kRegSz, platform::RegSzBytes(text)}; }
RegValue Dword(uint32_t n) { return {platform::kRegDword, platform::RegDwordBytes(n)}; }

// One message box call as the recorder saw it.
struct Report {
    int style;
    std::string text;
    std::string title;
};

// A temporary machine folder, an empty record, and a message box that records.
class SettingsFixture : public ::testing::Test {
protected:
    TempPrefix prefix;
    // The file the tests read and compare with kFreshHive; it is declared after prefix because it
    // is built from it.
    std::string hive = prefix.Prefix() + "/hklm.reg";
    std::vector<Report> reports;
    int failingPopUps = 0;  // the next this many pop-ups fail
    // Constructed after reports and failingPopUps, which the recorder's lambda uses through this.
    platform::ScopedHooks hooks{Recorder()};

    // The record is reset both when the fixture is made and when it is destroyed, so Tarq and
    // WindowsDrive never carry over between tests.
    SettingsFixture() { ResetRecord(); }
    ~SettingsFixture() override { ResetRecord(); }

    static void ResetRecord()
    {
        Tarq = SuiteSettings{};
        WindowsDrive.clear();
    }
    platform::Hooks Recorder()
    {
        platform::Hooks h;
        // While failingPopUps is above zero, each pop-up throws and counts it down. Otherwise the
        // call is recorded and returns 1.
        h.messageBox = [this](int style, const std::string& text, const std::string& title) {
            if (failingPopUps > 0) {
                --failingPopUps;
                throw platform::Error(1, "no pop-up");
            }
            reports.push_back({style, text, title});
            return 1;
        };
        return h;
    }
    void Set(const std::string& name, const RegValue& value)
    {
        ASSERT_EQ(platform::RegSetValue(RegKey{kKey, platform::kKeyWrite}, name, value), 0) << name;
    }
    // The query's result is ignored: a missing value leaves RegValue{}, which the tests compare
    // against.
    RegValue Stored(const std::string& name)
    {
        RegValue value;
        platform::RegQueryValue(RegKey{kKey, platform::kKeyQueryValue}, name, value);
        return value;
    }
    timespec Mtime() const
    {
        // If stat fails, the times stay zero.
        struct stat st {};
        ::stat(hive.c_str(), &st);
        return st.st_mtim;
    }
    void MakeHiveOld()
    {
        // Both times are set to 1000000000 seconds, so any rewrite of the hive during the test
        // shows as a changed mtime even with coarse timestamp resolution.
        const timespec old = {1000000000, 0};
        const timespec times[2] = {old, old};
        ASSERT_EQ(::utimensat(AT_FDCWD, hive.c_str(), times, 0), 0);
    }
};

// The key as a fresh machine gets it: every value, in the write-back's
// order, with its default.
const char* const kFreshHive =
    "REGEDIT4\n\n"
    "[HKEY_LOCAL_MACHINE\\Software]\n\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Tarq]\n\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n"
    "\"TarqPath\"=\"C:\\\\Tarq\"\n"
    "\"FilesPath\"=\"C:\\\\Tarq\\\\Files\"\n"
    "\"ServerShare\"=\"\"\n"
    "\"SharedDrive\"=\"\"\n"
    "\"UtilsPath\"=\"C:\\\\Utils\"\n"
    "\"UpdatePath\"=\"\"\n"
    "\"BackupDrv\"=\"C:\"\n"
    "\"BackTempDrv\"=\"C:\"\n"
    "\"SecondBackup\"=\"C:\"\n"
    "\"NetSpecName\"=\"\"\n"
    "\"NetSpecPass\"=\"\"\n"
    "\"Tills\"=dword:00000000\n"
    "\"Tarqexe\"=dword:00000000\n"
    "\"Touch\"=dword:00000000\n"
    "\"RemoteServer\"=dword:00000000\n"
    "\"BtrServer\"=dword:00000000\n"
    "\"TCPServer\"=dword:00000000\n"
    "\"Startup\"=dword:00000000\n"
    "\"StartupMin\"=dword:00000000\n"
    "\"Backup Subdirectories\"=dword:00000000\n"
    "\"Delete Deleted PLU Number\"=dword:00000001\n"
    "\"Delete Deleted PLU Scan\"=dword:00000001\n"
    "\"Delete Deleted PLU Vendor\"=dword:00000001\n"
    "\"Delete Deleted Non-Sold\"=dword:00000001\n"
    "\"Deleted Operator Prefix\"=dword:00000001\n"
    "\"Deleted Client Prefix\"=dword:00000001\n"
    "\"StockVal Nightly\"=dword:00000001\n"
    "\"Delete Old Stock\"=dword:00000001\n"
    "\"Reset BackOrders\"=dword:00000001\n"
    "\"Delete Non Stock\"=dword:00000001\n"
    "\"Netback\"=dword:00000001\n"
    "\"ControlPanel\"=dword:00000001\n"
    "\"BackupsKept\"=\"4\"\n"
    "\"Version\"=dword:00000000\n"
    "\"BackOrdered Days\"=dword:00000007\n"
    "\n";

}  // namespace

// ---- The five registry operations ----

using RegistryOps = SettingsFixture;

TEST_F(RegistryOps, QueryTypedValueByStoredType)
{
    // The cases cover text values, whose expand form is returned unexpanded; a multi-string, where
    // only the first string comes back; a text value with no closing NUL; a DWORD read as signed,
    // where 0xFFFFFFFE gives -2; a two-byte DWORD, which gives 13; and binary and QWORD values,
    // which give -1. Every failure leaves the value empty.
    ASSERT_EQ(CreateRegistryKey(HKEY_LOCAL_MACHINE, kKey), 0);
    struct Case {
        RegValue stored;
        int32_t rc;
        RegistryValue value;
    };
    const std::vector<Case> cases = {
        {Sz("C:\\Tarq"), 0, std::string("C:\\Tarq")},
        {{platform::kRegExpandSz, platform::RegSzBytes("%WINDIR%\\x")}, 0, std::string("%WINDIR%\\x")},
        {{platform::kRegMultiSz, std::string("first\0second\0\0", 14)}, 0, std::string("first")},
        {{platform::kRegSz, "no NUL"}, 0, std::string("no NUL")},
        {Dword(0xFFFFFFFE), 0, int32_t{-2}},
        {{platform::kRegDword, std::string("\x05\x00", 2)}, 13, std::monostate{}},
        {{platform::kRegBinary, "\x01\x00\x00\x00"}, -1, std::monostate{}},
        {{platform::kRegQword, std::string(8, '\0')}, -1, std::monostate{}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The value is stored as "V" and read as "v", so names are matched regardless of case.
        Set("V", cases[i].stored);
        // Each read starts from an unrelated string, so the test shows that the value is always
        // replaced, even on failure.
        RegistryValue value = std::string("left over");
        EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, "v", value), cases[i].rc) << "case " << i;
        EXPECT_EQ(value, cases[i].value) << "case " << i;
    }
    RegistryValue value = int32_t{1};
    // A missing value and a missing key both return 2.
    EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, "Missing", value), 2);
    EXPECT_EQ(value, RegistryValue{}) << "a failed read leaves the value empty";
    EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey + "\\Missing", "V", value), 2);
}

TEST_F(RegistryOps, SetTypedValueStoresTheDesignsBytes)
{
    ASSERT_EQ(CreateRegistryKey(HKEY_LOCAL_MACHINE, kKey), 0);
    const RegKey key{kKey, platform::kKeyWrite};
    // The type number chooses the stored form: 1 and 2 keep the text plus its NUL, and 7 closes a
    // one-string list with a second NUL.
    EXPECT_EQ(SetTypedValue(key, "Sz", 1, std::string("abc")), 0);
    EXPECT_EQ(Stored("Sz"), (RegValue{1, std::string("abc\0", 4)})) << "the NUL is counted";
    EXPECT_EQ(SetTypedValue(key, "Expand", 2, std::string("%X%")), 0);
    EXPECT_EQ(Stored("Expand"), (RegValue{2, std::string("%X%\0", 4)}));
    EXPECT_EQ(SetTypedValue(key, "Multi", 7, std::string("one")), 0);
    EXPECT_EQ(Stored("Multi"), (RegValue{7, std::string("one\0\0", 5)})) << "a list of one string, closed";
    EXPECT_EQ(SetTypedValue(key, "Dword", 4, int32_t{-1}), 0);
    EXPECT_EQ(Stored("Dword"), Dword(0xFFFFFFFF));
    // Text is converted for type 4, with spaces trimmed, so " 12 " stores 12. A number is stored
    // as its text for type 1, so 7 stores "7".
    EXPECT_EQ(SetTypedValue(key, "Text number", 4, std::string(" 12 ")), 0);
    EXPECT_EQ(Stored("Text number"), Dword(12));
    EXPECT_EQ(SetTypedValue(key, "Number text", 1, int32_t{7}), 0);
    EXPECT_EQ(Stored("Number text"), Sz("7"));
    // Text that is no number gives 13 for type 4 and stores nothing, as line checks below show
    // through an empty read.
    EXPECT_EQ(SetTypedValue(key, "Not a number", 4, std::string("yes")), 13);
    // Type 3 returns 0 and stores nothing.
    EXPECT_EQ(SetTypedValue(key, "Binary", 3, std::string("x")), 0) << "other types write nothing";
    EXPECT_EQ(Stored("Binary"), RegValue{});
    EXPECT_EQ(Stored("Not a number"), RegValue{});
}

TEST_F(RegistryOps, AWriteToAMissingKeyFailsAndCreatesNothing)
{
    // Writing to a missing key returns 2 and must not even create the hive file.
    EXPECT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, kKey, "Tills", int32_t{1}, 4), 2);
    EXPECT_FALSE(testsupport::Exists(hive));
    EXPECT_EQ(CreateRegistryKey(HKEY_LOCAL_MACHINE, kKey), 0);
    // Creating a key that already exists returns 0 again.
    EXPECT_EQ(CreateRegistryKey(HKEY_LOCAL_MACHINE, kKey), 0) << "an existing key is opened";
    EXPECT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, kKey, "Tills", int32_t{1}, 4), 0);
    EXPECT_EQ(Stored("Tills"), Dword(1));
}

// ---- LoadSettings and SaveSettings ----

using LoadSettingsTest = SettingsFixture;

TEST_F(LoadSettingsTest, AFreshMachineGetsEveryValueWithItsDefault)
{
    // An empty machine gets every value written, with text exactly equal to kFreshHive. The drives
    // are taken from the default paths, so each is "C:".
    LoadSettings();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(testsupport::ReadFile(hive), kFreshHive);
    EXPECT_EQ(WindowsDrive, "C:");
    EXPECT_EQ(Tarq.sTarqDrv, "C:");
    EXPECT_EQ(Tarq.sFilesDrv, "C:");
    EXPECT_EQ(Tarq.sUtilsDrv, "C:");
    EXPECT_EQ(Tarq.sFilesPath, "C:\\Tarq\\Files");
    EXPECT_EQ(Tarq.sBackupsKept, "4");
    EXPECT_TRUE(Tarq.bResetBackorders);
    EXPECT_FALSE(Tarq.bTills);
    EXPECT_EQ(Tarq.lBackOrderedDays, 7);
}

TEST_F(LoadSettingsTest, ACompleteKeyIsLoadedAndNothingIsWritten)
{
    testsupport::WriteFile(hive, kFreshHive);
    // The values are changed after the fresh text is written, and the hive is then made old, so
    // the load itself must not touch the file.
    Set("FilesPath", Sz("D:\\Data"));
    // Written under an upper-case name, yet loaded as UtilsPath.
    Set("UTILSPATH", Sz("E:\\Tools"));
    Set("Tills", Dword(1));
    Set("Delete Old Stock", Dword(0));
    Set("Version", Dword(42));
    Set("BackupsKept", Sz("9"));
    MakeHiveOld();
    const std::string before = testsupport::ReadFile(hive);
    const timespec mtime = Mtime();

    // A stale field must be replaced by its default before the key is read.
    Tarq.sTarqPath = "stale";
    LoadSettings();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(testsupport::ReadFile(hive), before);
    // An unchanged mtime shows that the hive was not rewritten, not just rewritten with the same
    // text.
    EXPECT_EQ(Mtime().tv_sec, mtime.tv_sec);
    EXPECT_EQ(Mtime().tv_nsec, mtime.tv_nsec);
    EXPECT_EQ(Tarq.sTarqPath, "C:\\Tarq") << "the defaults are set again before reading";
    // The drive comes from the path's first two characters: "D:\Data" gives "D:".
    EXPECT_EQ(Tarq.sFilesDrv, "D:");
    EXPECT_EQ(Tarq.sFilesPath, "D:\\Data");
    EXPECT_EQ(Tarq.sUtilsDrv, "E:");
    EXPECT_EQ(Tarq.sUtilsPath, "E:\\Tools");
    EXPECT_TRUE(Tarq.bTills);
    EXPECT_FALSE(Tarq.bDeleteOldStock);
    EXPECT_EQ(Tarq.lVersion, 42);
    EXPECT_EQ(Tarq.sBackupsKept, "9");
}

TEST_F(LoadSettingsTest, StoredFormsAndWhetherTheyCauseAWriteBack)
{
    struct Case {
        const char* name;
        RegValue stored;
        // loaded is true when the field holds the expected value; writeBack says whether the
        // hive's text must change; after is the value read back following the load.
        std::function<bool()> loaded;  // the field as expected after the load
        bool writeBack;
        RegValue after;  // the stored value after the load
    };
    const std::vector<Case> cases = {
        {"Tills", Dword(5), [] { return Tarq.bTills; }, false, Dword(5)},
        {"Tills", Sz("yes"), [] { return !Tarq.bTills; }, true, Dword(0)},
        {"Tills", Sz(" 1"), [] { return Tarq.bTills; }, false, Sz(" 1")},
        {"Version", {platform::kRegBinary, RegValue{Dword(3)}.bytes}, [] { return Tarq.lVersion == 0; }, true, Dword(0)},
        {"Version", {platform::kRegQword, std::string(8, '\1')}, [] { return Tarq.lVersion == 0; }, true, Dword(0)},
        {"Version", {platform::kRegDword, "\x01\x02"}, [] { return Tarq.lVersion == 0; }, true, Dword(0)},
        {"BackOrdered Days", Dword(0xFFFFFFFF), [] { return Tarq.lBackOrderedDays == -1; }, false, Dword(0xFFFFFFFF)},
        {"BackupsKept", Dword(9), [] { return Tarq.sBackupsKept == "9"; }, false, Dword(9)},
        {"FilesPath", Sz("X"), [] { return Tarq.sFilesDrv == "C:" && Tarq.sFilesPath == "C:\\Tarq\\Files"; }, false,
         Sz("X")},
        {"FilesPath", Sz("\\\\server\\files"), [] { return Tarq.sFilesDrv == "\\\\"; }, false, Sz("\\\\server\\files")},
        {"TarqPath", Sz("X"), [] { return Tarq.sTarqDrv == "X" && Tarq.sTarqPath == "X"; }, false, Sz("X")},
        {"UtilsPath", {platform::kRegExpandSz, platform::RegSzBytes("F:\\%U%")}, [] { return Tarq.sUtilsDrv == "F:"; },
         false, {platform::kRegExpandSz, platform::RegSzBytes("F:\\%U%")}},
        {"NetSpecName", {platform::kRegMultiSz, std::string("me\0you\0\0", 8)},
         [] { return Tarq.sNetSpecName == "me"; }, false, {platform::kRegMultiSz, std::string("me\0you\0\0", 8)}},
        {"reset backorders", Dword(0), [] { return !Tarq.bResetBackorders; }, false, Dword(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " stored as type " + std::to_string(c.stored.type));
        // Each case starts again from the fresh hive, so one case's write-back cannot affect the
        // next.
        testsupport::WriteFile(hive, kFreshHive);
        Set(c.name, c.stored);
        // The text is read after Set, so only a change made by the load counts as a write-back.
        const std::string before = testsupport::ReadFile(hive);
        LoadSettings();
        EXPECT_TRUE(c.loaded());
        EXPECT_EQ(testsupport::ReadFile(hive) != before, c.writeBack);
        EXPECT_EQ(Stored(c.name), c.after);
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(LoadSettingsTest, AFlagStoredAsFiveIsWrittenBackAsOneAtTheNextWriteBack)
{
    testsupport::WriteFile(hive, kFreshHive);
    Set("Touch", Dword(5));
    // A binary BackupDrv counts as missing and forces a write-back. That write-back also stores
    // Touch as 1, while Touch stored as 5 alone would not have been rewritten.
    Set("BackupDrv", {platform::kRegBinary, "D:"});
    LoadSettings();
    EXPECT_TRUE(Tarq.bTouch);
    EXPECT_EQ(Tarq.sBackupDrv, "C:") << "raw bytes count as missing";
    EXPECT_EQ(Stored("Touch"), Dword(1));
    EXPECT_EQ(Stored("BackupDrv"), Sz("C:"));
}

TEST_F(LoadSettingsTest, TheBackordersFlagIsWrittenInTheWritersSpellingOnlyWhenNew)
{
    // The hive holds only the backorders flag, spelled "Reset Backorders". Every other value is
    // missing, so a write-back follows.
    testsupport::WriteFile(hive,
                           "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n"
                           "\"Reset Backorders\"=dword:00000000\n");
    LoadSettings();
    EXPECT_FALSE(Tarq.bResetBackorders);
    const std::string text = testsupport::ReadFile(hive);
    EXPECT_NE(text.find("\"Reset Backorders\"=dword:00000000\n"), std::string::npos) << text;
    // No second value in the fresh spelling "Reset BackOrders" may be added next to the existing
    // one.
    EXPECT_EQ(text.find("BackOrders"), std::string::npos) << text;
}

TEST_F(LoadSettingsTest, AnUnparseableHiveGivesOneReportForTheKeyAndOneForEachValue)
{
    // The value dword: has no digits, so the hive cannot be parsed.
    const std::string broken = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n\"Tills\"=dword:\n";
    testsupport::WriteFile(hive, broken);
    LoadSettings();

    const std::string prefixText = "Error. Setting Tarq Registry Value. 'HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings\\";
    // One report for creating the key and one for each of the 35 values, in write-back order, each
    // with error 13: 36 in all.
    std::vector<std::string> expected = {
        "Error. Creating Tarq Registry Key. 'HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings\\  Error = 13"};
    for (const char* name :
         {"TarqPath", "FilesPath", "ServerShare", "SharedDrive", "UtilsPath", "UpdatePath", "BackupDrv", "BackTempDrv",
          "SecondBackup", "NetSpecName", "NetSpecPass", "Tills", "Tarqexe", "Touch", "RemoteServer", "BtrServer",
          "TCPServer", "Startup", "StartupMin", "Backup Subdirectories", "Delete Deleted PLU Number",
          "Delete Deleted PLU Scan", "Delete Deleted PLU Vendor", "Delete Deleted Non-Sold", "Deleted Operator Prefix",
          "Deleted Client Prefix", "StockVal Nightly", "Delete Old Stock", "Reset BackOrders", "Delete Non Stock",
          "Netback", "ControlPanel", "BackupsKept", "Version", "BackOrdered Days"})
        expected.push_back(prefixText + name + "  Error = 13");
    ASSERT_EQ(reports.size(), 36u);
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].text, expected[i]);
        EXPECT_EQ(reports[i].style, 0);
        EXPECT_EQ(reports[i].title, platform::ProgramName());
    }
    // The broken hive is left untouched, and the fields keep their defaults.
    EXPECT_EQ(testsupport::ReadFile(hive), broken);
    EXPECT_EQ(Tarq.sFilesPath, "C:\\Tarq\\Files");
    EXPECT_EQ(Tarq.lBackOrderedDays, 7);
    // The log file is in the C drive folder and named after the program. Each record holds a tab,
    // 0, a tab, the program name, a tab and the text, ending in CRLF. expected[35] is the last
    // report, for BackOrdered Days.
    const std::string log = testsupport::ReadFile(prefix.DriveC() + "/" + platform::ProgramName() + "_msg.log");
    EXPECT_NE(log.find("\t0\t" + platform::ProgramName() + "\t" + expected[35] + "\r\n"), std::string::npos)
        << "each report is also a record of the log on the files drive";
}

TEST_F(LoadSettingsTest, AFailureWhileWritingBackIsReportedAndTheLoadGoesOn)
{
    testsupport::WriteFile(hive, "not a registry file");
    testsupport::MakeFolders(prefix.DriveC() + "/Utils");
    testsupport::MakeFolders(prefix.DriveC() + "/Tarq/Files");
    testsupport::WriteFile(prefix.DriveC() + "/Utils/view.ddf", "definitions");
    // Two failing pop-ups use up the first report and its retry. So the only report recorded is
    // the files-drive one, with style 48 and the title " Keys".
    failingPopUps = 2;  // the first report's pop-up and its retry fail

    LoadSettings();
    ASSERT_EQ(reports.size(), 1u) << "the write-back ended at its first report";
    EXPECT_EQ(reports[0].text, " Files Drive (Tarq.sFilesDrv) Invalid");
    EXPECT_EQ(reports[0].style, 48);
    EXPECT_EQ(reports[0].title, " Keys");
    // The target was missing, so the utilities folder's view.ddf is copied even after the
    // write-back failed.
    EXPECT_EQ(testsupport::ReadFile(prefix.DriveC() + "/Tarq/Files/view.ddf"), "definitions")
        << "the table definitions were still refreshed";
}

TEST_F(LoadSettingsTest, AReportThatCannotBeWrittenReachesTheCaller)
{
    testsupport::WriteFile(hive, "not a registry file");
    // A folder where the log file should be means the report cannot be written, so the error
    // reaches the caller and no pop-up is recorded.
    testsupport::MakeFolders(prefix.DriveC() + "/" + platform::ProgramName() + "_msg.log");  // a folder, not a file
    EXPECT_THROW(LoadSettings(), platform::Error);
    EXPECT_TRUE(reports.empty());
}

// ---- RefreshTableDefinitions ----

namespace {

// Seconds since 1970 of a UTC date and time.
time_t Utc(int year, int month, int day, int hour)
{
    // timegm reads tm as UTC. Utc(2021, 3, 10, 10) sets tm_year to 121 and tm_mon to 2.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    return ::timegm(&tm);
}

void WriteDated(const std::string& path, const std::string& text, time_t when)
{
    testsupport::WriteFile(path, text);
    // Both access time and modification time are set to when.
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class RefreshTableDefinitionsTest : public SettingsFixture {
protected:
    std::string utils = prefix.DriveC() + "/Utils";
    std::string files = prefix.DriveC() + "/Tarq/Files";
    // Files in the program's folder outlive the test, so each one written there is listed and
    // removed in the destructor.
    std::string app = platform::ProgramFolderHost();
    std::vector<std::string> written;  // by this test in the program's folder, which is the build's

    RefreshTableDefinitionsTest()
    {
        testsupport::MakeFolders(utils);
        testsupport::MakeFolders(files);
        // The Windows-style paths name the C drive folders made just above.
        Tarq.sUtilsPath = "C:\\Utils";
        Tarq.sFilesPath = "C:\\Tarq\\Files";
    }
    ~RefreshTableDefinitionsTest() override
    {
        for (const std::string& path : written)
            std::remove(path.c_str());
    }
    void WriteInApp(const std::string& name, const std::string& text, time_t when)
    {
        written.push_back(app + "/" + name);
        WriteDated(app + "/" + name, text, when);
    }
};

}  // namespace

TEST_F(RefreshTableDefinitionsTest, NewerCopiesWinUtilitiesFolderFirst)
{
    // nextDay is 2021-03-11 09:00 UTC, one calendar day after day's 10:00.
    const time_t day = Utc(2021, 3, 10, 10);
    const time_t nextDay = Utc(2021, 3, 11, 9);
    // Both sources a day newer: the utilities folder's is copied first, and
    // the program folder's, of the same day, is then not newer.
    WriteDated(files + "/file.ddf", "target", day);
    WriteDated(utils + "/file.ddf", "utils", nextDay);
    // One hour after nextDay is still 11 March, so this copy is not newer than the utilities copy
    // already placed, and "utils" remains.
    WriteInApp("file.ddf", "app", nextDay + 3600);
    // A copy of the same day is left alone, however much later its time.
    WriteDated(files + "/field.ddf", "target", day);
    // Eight hours later on the same date counts as no newer, so "target" stays.
    WriteDated(utils + "/field.ddf", "utils", day + 8 * 3600);
    // A read-only target is replaced.
    WriteDated(files + "/index.ddf", "target", day);
    ASSERT_EQ(::chmod((files + "/index.ddf").c_str(), 0444), 0);
    WriteDated(utils + "/index.ddf", "utils", nextDay);
    // The program's folder wins when it is newer still.
    WriteDated(files + "/view.ddf", "target", day);
    WriteDated(utils + "/view.ddf", "utils", nextDay);
    // 12 March is a later day than the utilities copy's 11 March, so the program folder's copy
    // replaces it.
    WriteInApp("view.ddf", "app", Utc(2021, 3, 12, 0));

    RefreshTableDefinitions();
    EXPECT_EQ(testsupport::ReadFile(files + "/file.ddf"), "utils");
    EXPECT_EQ(testsupport::ReadFile(files + "/field.ddf"), "target");
    EXPECT_EQ(testsupport::ReadFile(files + "/index.ddf"), "utils");
    EXPECT_EQ(testsupport::ReadFile(files + "/view.ddf"), "app");
}

TEST_F(RefreshTableDefinitionsTest, FailuresAreIgnored)
{
    // With no Q drive, the utilities folder is skipped. The program folder's copy is still placed,
    // since the target had no index.ddf.
    Tarq.sUtilsPath = "Q:\\Utils";  // no drive Q
    WriteInApp("index.ddf", "app", Utc(2021, 3, 10, 10));
    EXPECT_NO_THROW(RefreshTableDefinitions());
    EXPECT_EQ(testsupport::ReadFile(files + "/index.ddf"), "app") << "the program's folder still counts";

    // A missing files folder and empty paths must both pass without an exception.
    Tarq.sFilesPath = "C:\\Missing\\Folder";
    EXPECT_NO_THROW(RefreshTableDefinitions());
    Tarq.sFilesPath = "";
    Tarq.sUtilsPath = "";
    EXPECT_NO_THROW(RefreshTableDefinitions());
}
