// The file utilities on Windows-style paths over a temporary machine folder.
#include "FileUtils.h"
#include "TempPrefix.h"
#include "error.h"
#include "program.h"
#include "winpath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace TCommon;
using testsupport::TempPrefix;
using testsupport::WriteFile;
using testsupport::ReadFile;

namespace {

// Drive C: holds IMPORT, with a.inv, README and the folder sub, and mixed, whose first "*.inv" by
// name is a folder.
class FileUtils : public ::testing::Test {
protected:
    TempPrefix prefix;
    std::string c = prefix.DriveC();

    void SetUp() override
    {
        testsupport::MakeFolders(c + "/IMPORT/sub");
        WriteFile(c + "/IMPORT/a.inv", "x");
        WriteFile(c + "/IMPORT/README", "x");
        // The first "*.inv" in name order is a folder.
        testsupport::MakeFolders(c + "/mixed/a.inv");
        WriteFile(c + "/mixed/b.inv", "x");
    }
    // The ASSERT only leaves this helper when chdir fails, so the calling test carries on with the
    // old folder.
    void ChangeTo(const std::string& dir) { ASSERT_EQ(::chdir(dir.c_str()), 0) << dir; }
};

// Sets a file's last-write time, in seconds since 1970 UTC.
void SetLastWrite(const std::string& path, int64_t seconds)
{
    // Sets both the access time and the modification time to the same whole second.
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

int64_t LastWrite(const std::string& path)
{
    struct stat st;
    // Returns -1 when stat fails, so a missing file never equals an expected time.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : -1;
}

mode_t Mode(const std::string& path)
{
    struct stat st;
    // Keeps the permission bits, including setuid, setgid and sticky. A missing path gives 0,
    // which no expected mode equals.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// Wildcards match, and names are compared in any letter case. A folder is never a file, even when
// it is the first wildcard match. Relative names resolve against the current folder, IMPORT.
TEST_F(FileUtils, FileExistsFindsFilesNeverFolders)
{
    ChangeTo(c + "/IMPORT");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"C:\\IMPORT\\a.inv", true},
        {"c:\\import\\A.INV", true},
        {"C:\\IMPORT\\*.inv", true},
        {"C:\\IMPORT\\?.INV", true},
        {"C:\\IMPORT\\*.txt", false},
        {"C:\\IMPORT\\readme.*", true},  // ".*" also matches a name without extension
        {"C:\\IMPORT\\sub", false},
        {"C:\\IMPORT", false},
        {"C:\\IMPORT\\a.inv\\", false},
        {"C:\\mixed\\*.inv", false},  // the first match is a folder
        {"C:\\mixed\\b.inv", true},
        {"C:\\nowhere\\*.inv", false},
        {"Q:\\IMPORT\\a.inv", false},
        {"\\\\server\\share\\a.inv", false},
        {"a.inv", true},
        {"*.inv", true},
        {"C:*.inv", true},
        {"", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(FileExists(path), expected) << path;
}

// A bare drive letter counts as a folder only when that drive is mapped. An empty path means the
// current folder, and a wildcard path counts when its first match is a folder, as in mixed.
TEST_F(FileUtils, FolderExistsAsksDrivesAsDrives)
{
    ChangeTo(c + "/IMPORT");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"C:", true},
        {"C:\\", true},
        {"c:\\", true},
        {"Q:", false},
        {"Q:\\", false},
        {"1:", false},
        {"", true},  // the current folder
        {"C:\\IMPORT", true},
        {"c:\\import\\SUB\\", true},
        {"C:\\IMPORT\\a.inv", false},
        {"C:\\nowhere", false},
        {"C:\\mixed\\*.inv", true},
        {"sub", true},
        {"\\\\server\\share", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(FolderExists(path), expected) << path;
}

TEST(FileUtilsText, StripTrailingBackslashDropsOneBackslash)
{
    // Only one backslash goes: "C:\A\\" keeps one. An empty path becomes ".", a lone backslash
    // becomes "", and forward slashes are left alone.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "."}, {"C:\\", "C:"}, {"C:\\A\\\\", "C:\\A\\"}, {"C:\\A", "C:\\A"}, {"\\", ""}, {"C:/A/", "C:/A/"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(StripTrailingBackslash(path), expected) << path;
}

TEST_F(FileUtils, AppFolderIsTheWindowsFormOfTheProgramsFolder)
{
    // The Z: drive maps the host's root, so any program folder has a Z: form.
    const std::string bin = platform::ProgramFolderHost();
    EXPECT_EQ(AppFolder(), platform::WindowsPathFromHost(bin) + "\\");
    EXPECT_EQ(AppFolder().substr(0, 3), "Z:\\");

    // Once P: maps the program folder itself, the shorter P: form wins over the Z: form.
    prefix.AddDrive('P', bin);
    EXPECT_EQ(AppFolder(), "P:\\") << "a program at a drive's root gets no second backslash";

    // With both drive links removed, no drive maps the program folder, and AppFolder throws.
    fs::remove(prefix.Prefix() + "/dosdevices/p:");
    fs::remove(prefix.Prefix() + "/dosdevices/z:");
    EXPECT_THROW(AppFolder(), platform::Error) << "no drive holds the folder";
}

TEST_F(FileUtils, MakePathCreatesEveryMissingLevel)
{
    ChangeTo(c + "/IMPORT");
    struct Case {
        std::string path;
        bool expected;
        std::string madeHost;  // a folder that must exist afterwards, "" for none
    };
    // Missing levels are created below existing ones, and existing levels are found in any letter
    // case. A file in the way, a UNC path, an unmapped drive or a bare drive fails, while a plain
    // name succeeds without creating anything.
    const std::vector<Case> cases = {
        {"C:\\A\\B\\C", true, c + "/A/B/C"},
        {"C:\\D\\E\\F\\", true, c + "/D/E/F"},
        {"c:\\import\\New\\Level", true, c + "/IMPORT/New/Level"},  // existing levels found in any case
        {"C:\\IMPORT", true, c + "/IMPORT"},
        {"plain", true, ""},
        {"C:\\IMPORT\\a.inv\\x", false, ""},
        {"\\\\server\\share\\x", false, ""},
        {"Q:\\x\\y", false, ""},
        {"C:", false, ""},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(MakePath(k.path), k.expected) << k.path;
        if (!k.madeHost.empty()) {
            EXPECT_TRUE(fs::is_directory(k.madeHost)) << k.path;
        }
    }
    EXPECT_FALSE(fs::exists(c + "/IMPORT/plain")) << "a plain name creates nothing";
}

TEST_F(FileUtils, CopyIfNewerComparesUtcCalendarDays)
{
    // 19792 days of 86400 seconds each, so `day` falls at midnight UTC.
    constexpr int64_t day = 19792LL * 86400;  // 10 March 2024, 00:00 UTC
    constexpr int64_t hour = 3600;
    struct Case {
        const char* name;
        int64_t sourceTime;
        std::optional<int64_t> targetTime;  // nothing: no target
        bool readOnlyTarget;
        bool copied;
    };
    // Only the UTC calendar days are compared, not the hours. For example, a source at 00:30 on
    // the next day is copied over a target at 23:30, though it is only one hour newer, while 20:00
    // against 01:00 on the same day is not.
    const std::vector<Case> cases = {
        {"same day, source hours newer", day + 20 * hour, day + 1 * hour, false, false},
        {"next day, source one hour newer", day + 24 * hour + hour / 2, day + 23 * hour + hour / 2, false, true},
        {"source a day older", day - 24 * hour, day, false, false},
        {"no target", day, std::nullopt, false, true},
        {"read-only target of the day before", day + 24 * hour, day, true, true},
        {"read-only target of the same day", day + 2 * hour, day, true, false},
    };
    int n = 0;
    for (const Case& k : cases) {
        const std::string name = "f" + std::to_string(n++);
        const std::string source = c + "/src_" + name, target = c + "/dst_" + name;
        WriteFile(source, "new contents");
        SetLastWrite(source, k.sourceTime);
        ::chmod(source.c_str(), 0640);
        if (k.targetTime) {
            WriteFile(target, "old");
            SetLastWrite(target, *k.targetTime);
            if (k.readOnlyTarget)
                ::chmod(target.c_str(), 0444);
        }
        // The source is named "SRC_" while the file on disk is "src_", so the copy also exercises
        // the case-insensitive lookup.
        CopyIfNewer("C:\\SRC_" + name, "C:\\dst_" + name);

        if (k.copied) {
            EXPECT_EQ(ReadFile(target), "new contents") << k.name;
            EXPECT_EQ(LastWrite(target), k.sourceTime) << k.name << ": the copy keeps the source's time";
            EXPECT_EQ(Mode(target), 0640u) << k.name << ": the copy is writable, with the source's permissions";
        } else {
            EXPECT_EQ(ReadFile(target), "old") << k.name;
            if (k.readOnlyTarget) {
                EXPECT_EQ(Mode(target), 0444u) << k.name << ": left read-only";
            }
        }
    }
}

TEST_F(FileUtils, CopyIfNewerWithoutSourceOrTargetChangesNothing)
{
    CopyIfNewer("C:\\missing.ddf", "C:\\target.ddf");
    EXPECT_FALSE(fs::exists(c + "/missing.ddf"));
    EXPECT_FALSE(fs::exists(c + "/target.ddf"));

    WriteFile(c + "/file.ddf", "x");
    CopyIfNewer("C:\\file.ddf", "Q:\\file.ddf");  // the copy fails; nothing is reported

    // A copy that fails at the last step leaves no temporary file behind.
    testsupport::MakeFolders(c + "/busy/file.ddf/inside");
    // The target is a non-empty folder stamped with time 0, so it counts as older and a copy is
    // tried. The copy cannot replace it, and the folder must end up as the only entry in busy.
    SetLastWrite(c + "/busy/file.ddf", 0);
    CopyIfNewer("C:\\file.ddf", "C:\\busy\\file.ddf");
    EXPECT_EQ(std::distance(fs::directory_iterator(c + "/busy"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_directory(c + "/busy/file.ddf/inside"));
}
