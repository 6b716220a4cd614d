// The machine folder and the mapping of Windows paths onto host paths and back.
#include "TempPrefix.h"
#include "foldercache.h"
#include "prefix.h"
#include "winpath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::MapWindowsPath;
using platform::WindowsPathFromHost;
using testsupport::TempPrefix;

namespace {

// Each test gets a fresh machine folder and the host folder behind drive C.
class WinPath : public ::testing::Test {
protected:
    TempPrefix prefix;
    std::string c = prefix.DriveC();

    // Relative and drive-less Windows paths are resolved against the process's current folder,
    // which this sets.
    void ChangeTo(const std::string& dir) { ASSERT_EQ(::chdir(dir.c_str()), 0) << dir; }
};

}  // namespace

TEST_F(WinPath, FirstUseMakesDrivesCAndZAndTheWindowsFolder)
{
    // Creating the fixture's prefix links c: relatively to ../drive_c and z: to the host's root,
    // and makes the WINDOWS folder.
    EXPECT_EQ(fs::read_symlink(prefix.Prefix() + "/dosdevices/c:"), "../drive_c");
    EXPECT_EQ(fs::read_symlink(prefix.Prefix() + "/dosdevices/z:"), "/");
    EXPECT_TRUE(fs::is_directory(c + "/WINDOWS"));
}

TEST_F(WinPath, LaterRunsKeepTheUsersDrives)
{
    const std::string mine = prefix.Root() + "/mine";
    // The user's own target for C and the removal of Z must both survive a later EnsurePrefix.
    prefix.AddDrive('c', mine);
    fs::remove(prefix.Prefix() + "/dosdevices/z:");
    platform::EnsurePrefix();
    EXPECT_EQ(fs::read_symlink(prefix.Prefix() + "/dosdevices/c:"), mine);
    EXPECT_FALSE(fs::exists(fs::symlink_status(prefix.Prefix() + "/dosdevices/z:"))) << "a removed drive stays removed";
}

TEST_F(WinPath, TableOfPaths)
{
    using namespace std::string_literals;
    // Two folders differ only in case, a drive D lives outside the prefix, and the current folder
    // is C:\import.
    testsupport::MakeFolders(c + "/import/Sub");
    testsupport::WriteFile(c + "/import/Sub/File.txt", "x");
    testsupport::MakeFolders(c + "/Both");
    testsupport::MakeFolders(c + "/both");
    const std::string d = prefix.Root() + "/elsewhere";
    prefix.AddDrive('D', d);
    ChangeTo(c + "/import");

    // Existing entries are matched without regard to case, and a part that does not exist, such as
    // NEW, keeps the case it was given. ".." never climbs above the drive's root, "" is the
    // current folder, and "\WINDOWS" is the root of the current drive. "C:sub" resolves against
    // the current folder on C, while "D:rel" resolves against D's root.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\IMPORT\\", c + "/import"},
        {"c:/import/sub/FILE.TXT", c + "/import/Sub/File.txt"},
        {"C:\\IMPORT\\NEW\\New.inv", c + "/import/NEW/New.inv"},
        {"C:\\IMPORT\\Sub\\..\\..\\..\\x", c + "/x"},
        {"C:\\.\\IMPORT\\.\\sub", c + "/import/Sub"},
        {"C:\\both", c + "/both"},
        {"C:\\BOTH", c + "/Both"},
        {"C:\\", c},
        {"D:\\Out\\a.txt", d + "/Out/a.txt"},
        {"sub\\file.txt", c + "/import/Sub/File.txt"},
        {"..\\IMPORT", c + "/import"},
        {"", c + "/import"},
        {"\\WINDOWS", c + "/WINDOWS"},
        {"C:sub", c + "/import/Sub"},
        {"D:rel", d + "/rel"},
        {"Z:\\", "/"},
        // The path ends at its first NUL: nothing after it, not even a
        // "..", can take the path out of the drive.
        {"C:\\..\0\\x"s, c},
        {"C:\\IMPORT\\a.inv\0..\\..\\.."s, c + "/import/a.inv"},
    };
    for (const auto& [win, host] : cases) {
        const auto mapped = MapWindowsPath(win);
        EXPECT_TRUE(mapped.ok()) << win;
        EXPECT_EQ(mapped.path, host) << win;
    }
}

TEST_F(WinPath, MissingDrivesAndUncPathsAreUnreachable)
{
    const std::string gone = prefix.Root() + "/gone";
    prefix.AddDrive('e', gone);
    fs::remove(gone);  // a dangling drive link
    // A drive with no link and a drive whose link points nowhere give the same error, and a UNC
    // path in either slash form gives another.
    EXPECT_EQ(MapWindowsPath("Q:\\X").error, 3);
    EXPECT_EQ(MapWindowsPath("E:\\X").error, 3);
    EXPECT_EQ(MapWindowsPath("\\\\server\\share\\x").error, 53);
    EXPECT_EQ(MapWindowsPath("//server/share").error, 53);
}

TEST_F(WinPath, RootOfTheCurrentDriveOutsideThePrefix)
{
    // This folder lies under no drive but Z, which maps to "/". A rooted path therefore goes to
    // the host's root, and a relative one to this folder.
    const std::string tmp = prefix.Root() + "/work";
    testsupport::MakeFolders(tmp);
    ChangeTo(tmp);
    EXPECT_EQ(platform::CurrentDrive(), 'Z');
    EXPECT_EQ(MapWindowsPath("\\tmp").path, "/tmp");
    EXPECT_EQ(MapWindowsPath("a\\b").path, tmp + "/a/b");
}

TEST_F(WinPath, DeepestDriveMappingIsTheCurrentDrive)
{
    // K's folder sits inside C's, and the deeper mapping counts as the current drive. From c
    // itself, it is C again.
    const std::string deep = c + "/deep";
    prefix.AddDrive('k', deep);
    ChangeTo(deep);
    EXPECT_EQ(platform::CurrentDrive(), 'K');
    EXPECT_EQ(MapWindowsPath("\\x").path, deep + "/x");
    ChangeTo(c);
    EXPECT_EQ(platform::CurrentDrive(), 'C');
}

TEST_F(WinPath, HostPathsBackToWindowsPaths)
{
    testsupport::MakeFolders(c + "/Apps/Bin");
    const std::string linked = prefix.Root() + "/link-to-bin";
    fs::create_directory_symlink(c + "/Apps/Bin", linked);
    const std::string k = prefix.Root() + "/kdrive";
    prefix.AddDrive('k', k);

    EXPECT_EQ(WindowsPathFromHost(c), "C:\\");
    EXPECT_EQ(WindowsPathFromHost(c + "/Apps/Bin"), "C:\\Apps\\Bin");
    // The link is resolved to where it points, and the last part, which does not exist, is kept as
    // given.
    EXPECT_EQ(WindowsPathFromHost(linked + "/new.txt"), "C:\\Apps\\Bin\\new.txt");
    EXPECT_EQ(WindowsPathFromHost(k + "/a/b"), "K:\\a\\b");
    EXPECT_EQ(WindowsPathFromHost("/usr/bin"), "Z:\\usr\\bin");
    ChangeTo(c + "/Apps");
    // A relative host path is taken from the current folder, with ".." collapsed.
    EXPECT_EQ(WindowsPathFromHost("Bin/../Bin/x"), "C:\\Apps\\Bin\\x");
}

TEST_F(WinPath, WithoutDriveZAHostPathOutsideTheDrivesHasNoWindowsForm)
{
    // With z: gone, a host path outside every drive has no Windows form, and Z: itself cannot be
    // mapped.
    fs::remove(prefix.Prefix() + "/dosdevices/z:");
    EXPECT_EQ(WindowsPathFromHost("/usr/bin"), "");
    EXPECT_EQ(WindowsPathFromHost(c + "/x"), "C:\\x");
    EXPECT_EQ(platform::MapWindowsPath("Z:\\usr").error, 3);
}

TEST_F(WinPath, CaseMatchingSeesEntriesMadeBetweenLookups)
{
    testsupport::MakeFolders(c + "/out");
    // The first lookup scans the folder; entries made afterwards, by us or by
    // another program, are still found without regard to case.
    EXPECT_EQ(MapWindowsPath("C:\\OUT\\A.INV").path, c + "/out/A.INV");
    testsupport::WriteFile(c + "/out/a.inv", "1");
    // Our own new entry is announced, so the next lookup finds it without a rescan.
    platform::NoteEntryCreated(c + "/out", "a.inv");
    EXPECT_EQ(MapWindowsPath("C:\\OUT\\A.INV").path, c + "/out/a.inv");
    // Another program's entry is not reported: the folder's new change time
    // tells (set apart here from the clock's tick, which two quick changes share).
    testsupport::WriteFile(c + "/out/b.inv", "2");
    const timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    // The access time is left alone and the modification time is set to a fixed value. This makes
    // the folder's times differ from those seen at the scan even when both writes fall in one
    // clock tick, so the unannounced b.inv is found.
    ASSERT_EQ(::utimensat(AT_FDCWD, (c + "/out").c_str(), times, 0), 0);
    EXPECT_EQ(MapWindowsPath("C:\\OUT\\B.INV").path, c + "/out/b.inv");
}
