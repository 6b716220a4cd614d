// ArchiveFile and ArchiveFileAs over a temporary machine folder: naming, the
// destination folder, the fallback folder, an archived file that is never
// replaced, a source that must never be lost; and the non-replacing copy
// beneath them (platform::CopyFileNew).
#include "SuiteSettings.h"
#include "TMisc.h"
#include "TempPrefix.h"
#include "WithoutRoot.h"
#include "files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using TMisc::ArchiveFile;
using TMisc::ArchiveFileAs;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The minute stamp in the form the tests expect in stamped names, yymmdd_HHMM, eleven characters;
// strftime returns the count it wrote, so the string holds exactly those.
std::string StampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%y%m%d_%H%M", &local));
}

// Runs `act` (which must start from a clean state) until the minute does not
// turn while it runs, at most three times; the stamp of that minute, or
// nothing when it kept turning.
std::optional<std::string> StampOfARunWithinOneMinute(const std::function<void()>& act)
{
    // When the stamps before and after a run agree, every copy was made within that one minute, so
    // every stamped name it produced carries that stamp.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string before = StampNow();
        act();
        if (StampNow() == before)
            return before;
    }
    return std::nullopt;
}

int FilesIn(const std::string& folder)
{
    int n = 0;
    // Every entry counts, folders and links too, so a count also shows that no stray entry
    // appeared.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

class Archive : public ::testing::Test {
protected:
    // Members start in declaration order: the prefix exists before c takes its drive C folder, and
    // the suite's drive is saved before SetUp changes it.
    testsupport::TempPrefix prefix;
    std::string c = prefix.DriveC();
    std::string savedDrive = TCommon::Tarq.sFilesDrv;

    void SetUp() override
    {
        TCommon::Tarq.sFilesDrv = "C:";
        testsupport::MakeFolders(c + "/IMPORT");
    }
    // The saved drive is put back so later tests see the suite's setting unchanged.
    void TearDown() override { TCommon::Tarq.sFilesDrv = savedDrive; }

    // Source, destination and mode are local copies, so ArchiveFile can change them without the
    // caller's values changing.
    int32_t Run(const std::string& source, std::string destination, int32_t mode = 0)
    {
        std::string s = source;
        return ArchiveFile(s, destination, mode);
    }
};

}  // namespace

TEST_F(Archive, CopiesOfOneMinuteAreStampedThenCountedAndNoneIsReplaced)
{
    std::string destination = "C:\\ARCH\\";
    const auto stamp = StampOfARunWithinOneMinute([&] {
        // The archive folder is emptied at the start of each attempt, so a retry after a turned
        // minute starts clean.
        fs::remove_all(c + "/ARCH");
        // Each pair is the content written and the mode expected afterwards: mode stays 0 while
        // the plain name is free and comes back as 1 once a stamped name is used.
        const std::vector<std::pair<std::string, int32_t>> runs = {{"one", 0}, {"two", 1}, {"three", 1}, {"four", 1}};
        for (const auto& [content, modeAfter] : runs) {
            WriteFile(c + "/IMPORT/invoice.txt", content);
            std::string source = "C:\\IMPORT\\invoice.txt";
            int32_t mode = 0;
            ASSERT_EQ(ArchiveFile(source, destination, mode), TMisc::kArchived) << content;
            EXPECT_EQ(mode, modeAfter) << content;
            EXPECT_FALSE(fs::exists(c + "/IMPORT/invoice.txt")) << content;
        }
    });
    ASSERT_TRUE(stamp) << "the minute kept turning";
    EXPECT_EQ(ReadFile(c + "/ARCH/invoice.txt"), "one");
    // For a stamp S the names are invoice, then S, then .txt, and after that the same with _2 and
    // _3 placed before the extension.
    EXPECT_EQ(ReadFile(c + "/ARCH/invoice" + *stamp + ".txt"), "two");
    EXPECT_EQ(ReadFile(c + "/ARCH/invoice" + *stamp + "_2.txt"), "three");
    EXPECT_EQ(ReadFile(c + "/ARCH/invoice" + *stamp + "_3.txt"), "four");
    EXPECT_EQ(FilesIn(c + "/ARCH"), 4);
}

TEST_F(Archive, NamingModeOneStampsEvenTheFirstCopy)
{
    WriteFile(c + "/IMPORT/po.ord.txt", "x");
    const std::string before = StampNow();
    ASSERT_EQ(Run("C:\\IMPORT\\po.ord.txt", "C:\\ARCH\\", 1), TMisc::kArchived);
    const std::string after = StampNow();
    // The stamp goes before the last extension only, so po.ord keeps its inner dot; either minute
    // is accepted, as the clock may turn between the two readings.
    EXPECT_TRUE(fs::exists(c + "/ARCH/po.ord" + before + ".txt") || fs::exists(c + "/ARCH/po.ord" + after + ".txt"));
    EXPECT_EQ(FilesIn(c + "/ARCH"), 1);
}

TEST_F(Archive, DestinationFolders)
{
    struct Case {
        std::string destination;
        int32_t result;
        std::string destinationAfter;
        std::string archivedHost;  // where the copy must be, "" for none
    };
    testsupport::WriteFile(c + "/blocker", "a file where a folder should be");
    // A destination without its closing backslash gets one and the drive letter's case is kept; an
    // unmapped drive Q or a file standing in the path gives kDestinationUnusable and leaves the
    // source in place.
    const std::vector<Case> cases = {
        {"C:\\ARCH", TMisc::kArchived, "C:\\ARCH\\", "/ARCH/a.txt"},
        {"C:\\NEW\\DEEP\\ER\\", TMisc::kArchived, "C:\\NEW\\DEEP\\ER\\", "/NEW/DEEP/ER/a.txt"},
        {"c:\\arch2", TMisc::kArchived, "c:\\arch2\\", "/arch2/a.txt"},
        {"Q:\\ARCH\\", TMisc::kDestinationUnusable, "Q:\\ARCH\\", ""},
        {"C:\\blocker\\ARCH\\", TMisc::kDestinationUnusable, "C:\\blocker\\ARCH\\", ""},
    };
    for (const Case& k : cases) {
        // The source is written afresh for each case, since an archived one is deleted.
        WriteFile(c + "/IMPORT/a.txt", "data");
        std::string source = "C:\\IMPORT\\a.txt";
        std::string destination = k.destination;
        int32_t mode = 0;
        EXPECT_EQ(ArchiveFile(source, destination, mode), k.result) << k.destination;
        EXPECT_EQ(destination, k.destinationAfter) << k.destination;
        if (k.archivedHost.empty()) {
            EXPECT_EQ(ReadFile(c + "/IMPORT/a.txt"), "data") << k.destination;
        } else {
            EXPECT_EQ(ReadFile(c + k.archivedHost), "data") << k.destination;
            EXPECT_FALSE(fs::exists(c + "/IMPORT/a.txt")) << k.destination;
        }
    }
}

TEST_F(Archive, UnusableSourcesChangeNothing)
{
    WriteFile(c + "/IMPORT/x..", "dots");
    testsupport::MakeFolders(c + "/IMPORT/folder.txt");
    // A missing file, a folder, a name ending in dots, a lone dot and an unmapped drive are each
    // refused.
    for (const std::string source : {"C:\\IMPORT\\missing.txt", "C:\\IMPORT\\folder.txt", "C:\\IMPORT\\x..",
                                     "C:\\IMPORT\\.", "Q:\\IMPORT\\a.txt"}) {
        std::string destination = "C:\\ARCH";
        EXPECT_EQ(Run(source, destination), TMisc::kSourceUnusable) << source;
    }
    // The archive folder is never made for a refused source.
    EXPECT_FALSE(fs::exists(c + "/ARCH"));
    EXPECT_EQ(ReadFile(c + "/IMPORT/x.."), "dots");
}

// An entry in the way of the target that is no file makes the copy fail; it
// is left as it was.
TEST_F(Archive, AFailedCopyGoesToTheSuitesTarqFolderUnstamped)
{
    const std::string inTheWay = c + "/ARCH/inv.txt";
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a folder", [&] { testsupport::MakeFolders(inTheWay); }},
        {"a link to nowhere", [&] { fs::create_symlink("nowhere", inTheWay); }},
    };
    for (const auto& [what, makeIt] : cases) {
        SCOPED_TRACE(what);
        // Both folders are made anew for each case, so the fallback's name is free and the first
        // case's entry does not remain.
        fs::remove_all(c + "/ARCH");
        fs::remove_all(c + "/tarq");
        testsupport::MakeFolders(c + "/ARCH");
        testsupport::MakeFolders(c + "/tarq");
        makeIt();
        const auto before = fs::symlink_status(inTheWay).type();
        WriteFile(c + "/IMPORT/inv.txt", "raw");
        ASSERT_EQ(Run("C:\\IMPORT\\inv.txt", "C:\\ARCH\\"), TMisc::kArchived);
        // The fallback is C:\tarq and takes the plain name without a stamp; the entry in the way
        // keeps its type and stays the archive folder's only entry.
        EXPECT_EQ(ReadFile(c + "/tarq/inv.txt"), "raw");
        EXPECT_FALSE(fs::exists(c + "/IMPORT/inv.txt"));
        EXPECT_EQ(fs::symlink_status(inTheWay).type(), before);
        EXPECT_EQ(FilesIn(c + "/ARCH"), 1);
    }
}

TEST_F(Archive, ATakenFallbackNameIsStampedAndCountedAndTheEarlierCopyKept)
{
    // The folder at the target name makes every copy into ARCH fail, sending each one to the
    // fallback.
    testsupport::MakeFolders(c + "/ARCH/inv.txt");  // the target copy fails
    std::string destination = "C:\\ARCH\\";
    const auto stamp = StampOfARunWithinOneMinute([&] {
        fs::remove_all(c + "/tarq");
        testsupport::MakeFolders(c + "/tarq");
        // An earlier file holds the plain name at the fallback, so the new copies take the stamp
        // and then the stamp with _2, while mode stays 0.
        WriteFile(c + "/tarq/inv.txt", "earlier");
        for (const std::string content : {"new", "newer"}) {
            WriteFile(c + "/IMPORT/inv.txt", content);
            std::string source = "C:\\IMPORT\\inv.txt";
            int32_t mode = 0;
            ASSERT_EQ(ArchiveFile(source, destination, mode), TMisc::kArchived) << content;
            EXPECT_EQ(mode, 0) << content;
        }
    });
    ASSERT_TRUE(stamp) << "the minute kept turning";
    EXPECT_EQ(ReadFile(c + "/tarq/inv.txt"), "earlier");
    EXPECT_EQ(ReadFile(c + "/tarq/inv" + *stamp + ".txt"), "new");
    EXPECT_EQ(ReadFile(c + "/tarq/inv" + *stamp + "_2.txt"), "newer");
    EXPECT_EQ(FilesIn(c + "/tarq"), 3);
    EXPECT_FALSE(fs::exists(c + "/IMPORT/inv.txt"));
    EXPECT_TRUE(fs::is_directory(c + "/ARCH/inv.txt"));
    EXPECT_EQ(FilesIn(c + "/ARCH"), 1);
}

// A sent order, renamed so that it is not sent again, keeps its own name in
// the archive: plain, stamped (with the name's extension, not ".sent") and in
// the fallback folder.
TEST_F(Archive, ArchiveFileAsNamesEveryCopyAfterTheGivenName)
{
    testsupport::MakeFolders(c + "/OUT");
    // The folder named like the copy makes the third run's copy into BLOCKED fail, sending it to
    // C:\tarq.
    testsupport::MakeFolders(c + "/BLOCKED/ordrpc01.txt");  // the target copy fails
    testsupport::MakeFolders(c + "/tarq");
    const auto stamp = StampOfARunWithinOneMinute([&] {
        fs::remove_all(c + "/ARCH");
        fs::remove(c + "/tarq/ordrpc01.txt");
        // Each run is the content, the folder and the expected mode: two copies into ARCH, the
        // second one stamped, and one that goes to the fallback.
        const std::vector<std::tuple<std::string, std::string, int32_t>> runs = {
            {"first", "C:\\ARCH", 0}, {"second", "C:\\ARCH", 1}, {"third", "C:\\BLOCKED", 0}};
        for (const auto& [content, folder, modeAfter] : runs) {
            WriteFile(c + "/OUT/ordrpc01.txt.sent", content);
            std::string source = "C:\\OUT\\ordrpc01.txt.sent";
            std::string destination = folder;
            int32_t mode = 0;
            ASSERT_EQ(ArchiveFileAs(source, destination, mode, "ordrpc01.txt"), TMisc::kArchived) << content;
            EXPECT_EQ(mode, modeAfter) << content;
            EXPECT_EQ(destination, folder + "\\") << content;
            EXPECT_EQ(source, "C:\\OUT\\ordrpc01.txt.sent") << content;
            EXPECT_FALSE(fs::exists(c + "/OUT/ordrpc01.txt.sent")) << content;
        }
    });
    ASSERT_TRUE(stamp) << "the minute kept turning";
    // Copies are named ordrpc01.txt rather than after the .sent file; the stamped one keeps .txt
    // as its extension.
    EXPECT_EQ(NamesIn(c + "/ARCH"), (std::set<std::string>{"ordrpc01.txt", "ordrpc01" + *stamp + ".txt"}));
    EXPECT_EQ(ReadFile(c + "/ARCH/ordrpc01.txt"), "first");
    EXPECT_EQ(ReadFile(c + "/ARCH/ordrpc01" + *stamp + ".txt"), "second");
    EXPECT_EQ(NamesIn(c + "/tarq"), (std::set<std::string>{"ordrpc01.txt"}));
    EXPECT_EQ(ReadFile(c + "/tarq/ordrpc01.txt"), "third");
}

TEST_F(Archive, ASourceThatCannotBeDeletedIsReportedAndItsCopyKept)
{
    WriteFile(c + "/IMPORT/inv.txt", "raw");
    testsupport::MakeFolders(c + "/ARCH");
    // The way to both folders is open and the archive writable to the child,
    // whatever user it runs as; the import folder lets no one but root delete.
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    for (const std::string& folder : {prefix.Root(), prefix.Prefix(), prefix.Prefix() + "/dosdevices", c})
        fs::permissions(folder, readable);
    fs::permissions(c + "/ARCH", fs::perms::all);
    fs::permissions(c + "/IMPORT", readable & ~fs::perms::owner_write);

    // The result travels back as text through the child's pipe, since the work runs in a forked
    // process.
    const auto result = testsupport::RunWithoutRootsPowers(
        [this] { return std::to_string(Run("C:\\IMPORT\\inv.txt", "C:\\ARCH\\")); });

    ASSERT_TRUE(result);
    // The copy was made but the source could not be deleted, so the file is now in both folders.
    EXPECT_EQ(*result, std::to_string(TMisc::kSourceNotDeleted));
    EXPECT_EQ(ReadFile(c + "/IMPORT/inv.txt"), "raw");
    EXPECT_EQ(ReadFile(c + "/ARCH/inv.txt"), "raw");
    EXPECT_EQ(FilesIn(c + "/ARCH"), 1);
}

// Writing more than `bytes` into any file fails (EFBIG) while it lives,
// for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of ending the
        // test process; the old handler is kept for the destructor.
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit changes, so the hard limit stays and the saved soft limit can be
        // restored.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
};

TEST_F(Archive, AnOlderFileOfTheSameSizeAtTheFallbackIsNoCopy)
{
    testsupport::MakeFolders(c + "/ARCH/inv.txt");  // the target copy fails
    testsupport::MakeFolders(c + "/tarq");
    // The old file and the new one are both three bytes, so a fallback copy judged by size alone
    // would pass; the two-byte limit stops any new copy from being written.
    WriteFile(c + "/tarq/inv.txt", "old");           // and the fallback's cannot replace this
    WriteFile(c + "/IMPORT/inv.txt", "new");
    int32_t result = -1;
    {
        // The limit lasts only for this block, so the later checks and the cleanup run without it.
        FileSizeLimit noRoomForACopy(2);
        result = Run("C:\\IMPORT\\inv.txt", "C:\\ARCH\\");
    }
    EXPECT_EQ(result, TMisc::kNotCopied);
    EXPECT_EQ(ReadFile(c + "/IMPORT/inv.txt"), "new");
    EXPECT_EQ(ReadFile(c + "/tarq/inv.txt"), "old");
}

TEST_F(Archive, WhenNeitherCopyIsMadeTheSourceStays)
{
    // With the target blocked and no fallback folder, neither copy can be made, and the fallback
    // folder is not created.
    testsupport::MakeFolders(c + "/ARCH/inv.txt");  // no C:\tarq either
    WriteFile(c + "/IMPORT/inv.txt", "raw");
    EXPECT_EQ(Run("C:\\IMPORT\\inv.txt", "C:\\ARCH\\"), TMisc::kNotCopied);
    EXPECT_EQ(ReadFile(c + "/IMPORT/inv.txt"), "raw");
    EXPECT_FALSE(fs::exists(c + "/tarq"));
}

namespace {

class CopyNew : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string c = prefix.DriveC();

    void SetUp() override
    {
        testsupport::MakeFolders(c + "/ARCH");
        // Each test starts with a three-byte source and an empty archive folder.
        WriteFile(c + "/source.txt", "new");
    }
};

}  // namespace

TEST_F(CopyNew, AFreeNameGetsAWholeCopyWithTheSourcesTimeAndNoTemporaryRemains)
{
    // Both the access and the modification time are set, so the copy's modification time can be
    // checked against 978307200.
    const timespec times[2] = {{978307200, 0}, {978307200, 0}};  // 1 January 2001
    ASSERT_EQ(::utimensat(AT_FDCWD, (c + "/source.txt").c_str(), times, 0), 0);
    // The folder's time is taken before the copy so that it can be put back afterwards.
    struct stat folder {};
    ASSERT_EQ(::stat((c + "/ARCH").c_str(), &folder), 0);
    EXPECT_FALSE(platform::FindFirstEntry("C:\\ARCH\\COPY.TXT"));  // the folder's listing is now known

    EXPECT_EQ(platform::CopyFileNew("C:\\source.txt", "C:\\ARCH\\copy.txt"), platform::CopyOutcome::kCopied);
    // The folder's time as when the listing was read, as when the copy falls
    // within the clock's tick: only the copy's own note tells the listing.
    const timespec folderTimes[2] = {{0, UTIME_OMIT}, folder.st_mtim};
    // UTIME_OMIT leaves the access time alone while the modification time returns to its reading
    // from before the copy.
    ASSERT_EQ(::utimensat(AT_FDCWD, (c + "/ARCH").c_str(), folderTimes, 0), 0);

    EXPECT_EQ(ReadFile(c + "/ARCH/copy.txt"), "new");
    // The set of names shows that no temporary entry is left beside the copy.
    EXPECT_EQ(NamesIn(c + "/ARCH"), std::set<std::string>{"copy.txt"});
    struct stat st {};
    ASSERT_EQ(::stat((c + "/ARCH/copy.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 978307200);
    EXPECT_EQ(st.st_nlink, 1u) << "the temporary name is gone";
    // The new entry is found in any letter case.
    const auto found = platform::FindFirstEntry("C:\\ARCH\\COPY.TXT");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "copy.txt");
}

TEST_F(CopyNew, ATakenNameIsLeftAsItWasAndNoTemporaryRemains)
{
    const std::string entry = c + "/ARCH/x.txt";
    struct Case {
        const char* what;
        std::string target;
        std::function<void()> make;
        std::function<bool()> unchanged;
    };
    const auto makeFile = [&] { WriteFile(entry, "old"); };
    const auto sameFile = [&] { return ReadFile(entry) == "old"; };
    // Each case gives what to make, the target, and how to check the entry is untouched; in the
    // second case the target differs from the file only in letter case.
    const std::vector<Case> cases = {
        {"a file of that name", "C:\\ARCH\\x.txt", makeFile, sameFile},
        {"a file of that name in other letter case", "C:\\ARCH\\X.TXT", makeFile, sameFile},
        {"a folder", "C:\\ARCH\\x.txt", [&] { fs::create_directory(entry); },
         [&] { return fs::is_directory(fs::symlink_status(entry)); }},
        {"a link to nowhere", "C:\\ARCH\\x.txt", [&] { fs::create_symlink("nowhere", entry); },
         [&] { return fs::is_symlink(fs::symlink_status(entry)) && fs::read_symlink(entry) == "nowhere"; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The archive folder is rebuilt for each case, so each starts with only its own entry.
        fs::remove_all(c + "/ARCH");
        testsupport::MakeFolders(c + "/ARCH");
        k.make();
        EXPECT_EQ(platform::CopyFileNew("C:\\source.txt", k.target), platform::CopyOutcome::kTargetExists);
        EXPECT_TRUE(k.unchanged());
        EXPECT_EQ(NamesIn(c + "/ARCH"), std::set<std::string>{"x.txt"});
    }
}

TEST_F(CopyNew, WithoutAReadableSourceOrAFolderForTheCopyNothingIsMade)
{
    testsupport::MakeFolders(c + "/folder.txt");
    // A missing source, a folder as source, a target folder that does not exist and an unmapped
    // drive each give kFailed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\missing.txt", "C:\\ARCH\\a.txt"},
        {"C:\\folder.txt", "C:\\ARCH\\a.txt"},
        {"C:\\source.txt", "C:\\NOWHERE\\a.txt"},
        {"C:\\source.txt", "Q:\\a.txt"},
    };
    for (const auto& [source, target] : cases) {
        EXPECT_EQ(platform::CopyFileNew(source, target), platform::CopyOutcome::kFailed) << source << " " << target;
        EXPECT_TRUE(NamesIn(c + "/ARCH").empty()) << source << " " << target;
    }
    // CopyFileNew does not create a missing target folder.
    EXPECT_FALSE(fs::exists(c + "/NOWHERE"));
}
