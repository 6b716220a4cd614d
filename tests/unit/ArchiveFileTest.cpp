// ArchiveFile over a temporary machine folder: naming, the destination
// folder, the fallback folder, and a source that must never be lost.
#include "SuiteSettings.h"
#include "TMisc.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <sys/resource.h>

namespace fs = std::filesystem;
using TMisc::ArchiveFile;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

std::string StampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%y%m%d_%H%M", &local));
}

int FilesIn(const std::string& folder)
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

class Archive : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string c = prefix.DriveC();
    std::string savedDrive = TCommon::Tarq.sFilesDrv;

    void SetUp() override
    {
        TCommon::Tarq.sFilesDrv = "C:";
        testsupport::MakeFolders(c + "/IMPORT");
    }
    void TearDown() override { TCommon::Tarq.sFilesDrv = savedDrive; }

    int32_t Run(const std::string& source, std::string destination, int32_t mode = 0)
    {
        std::string s = source;
        return ArchiveFile(s, destination, mode);
    }
};

}  // namespace

TEST_F(Archive, ASecondCopyIsTimeStampedAndAThirdInTheSameMinuteReplacesIt)
{
    // Repeated when the minute turns during the run, so the stamp is known.
    for (int attempt = 0; attempt < 3; ++attempt) {
        fs::remove_all(c + "/ARCH");
        const std::string before = StampNow();
        std::string destination = "C:\\ARCH\\";
        int32_t mode = 0;
        const std::vector<std::pair<std::string, int32_t>> runs = {{"one", 0}, {"two", 1}, {"three", 1}};
        for (const auto& [content, modeAfter] : runs) {
            WriteFile(c + "/IMPORT/invoice.txt", content);
            std::string source = "C:\\IMPORT\\invoice.txt";
            mode = 0;
            ASSERT_EQ(ArchiveFile(source, destination, mode), TMisc::kArchived) << content;
            EXPECT_EQ(mode, modeAfter) << content;
            EXPECT_FALSE(fs::exists(c + "/IMPORT/invoice.txt")) << content;
        }
        if (StampNow() != before)
            continue;
        EXPECT_EQ(ReadFile(c + "/ARCH/invoice.txt"), "one");
        EXPECT_EQ(ReadFile(c + "/ARCH/invoice" + before + ".txt"), "three");
        EXPECT_EQ(FilesIn(c + "/ARCH"), 2);
        return;
    }
    FAIL() << "the minute kept turning";
}

TEST_F(Archive, NamingModeOneStampsEvenTheFirstCopy)
{
    WriteFile(c + "/IMPORT/po.ord.txt", "x");
    const std::string before = StampNow();
    ASSERT_EQ(Run("C:\\IMPORT\\po.ord.txt", "C:\\ARCH\\", 1), TMisc::kArchived);
    const std::string after = StampNow();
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
    const std::vector<Case> cases = {
        {"C:\\ARCH", TMisc::kArchived, "C:\\ARCH\\", "/ARCH/a.txt"},
        {"C:\\NEW\\DEEP\\ER\\", TMisc::kArchived, "C:\\NEW\\DEEP\\ER\\", "/NEW/DEEP/ER/a.txt"},
        {"c:\\arch2", TMisc::kArchived, "c:\\arch2\\", "/arch2/a.txt"},
        {"Q:\\ARCH\\", TMisc::kDestinationUnusable, "Q:\\ARCH\\", ""},
        {"C:\\blocker\\ARCH\\", TMisc::kDestinationUnusable, "C:\\blocker\\ARCH\\", ""},
    };
    for (const Case& k : cases) {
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
    for (const std::string source : {"C:\\IMPORT\\missing.txt", "C:\\IMPORT\\folder.txt", "C:\\IMPORT\\x..",
                                     "C:\\IMPORT\\.", "Q:\\IMPORT\\a.txt"}) {
        std::string destination = "C:\\ARCH";
        EXPECT_EQ(Run(source, destination), TMisc::kSourceUnusable) << source;
    }
    EXPECT_FALSE(fs::exists(c + "/ARCH"));
    EXPECT_EQ(ReadFile(c + "/IMPORT/x.."), "dots");
}

TEST_F(Archive, AFailedCopyGoesToTheSuitesTarqFolderUnstamped)
{
    // A folder in the way of the target makes the copy fail.
    testsupport::MakeFolders(c + "/ARCH/inv.txt");
    testsupport::MakeFolders(c + "/tarq");
    WriteFile(c + "/IMPORT/inv.txt", "raw");
    ASSERT_EQ(Run("C:\\IMPORT\\inv.txt", "C:\\ARCH\\"), TMisc::kArchived);
    EXPECT_EQ(ReadFile(c + "/tarq/inv.txt"), "raw");
    EXPECT_FALSE(fs::exists(c + "/IMPORT/inv.txt"));
}

// Writing more than `bytes` into any file fails (EFBIG) while it lives,
// for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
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
    WriteFile(c + "/tarq/inv.txt", "old");           // and the fallback's cannot replace this
    WriteFile(c + "/IMPORT/inv.txt", "new");
    int32_t result = -1;
    {
        FileSizeLimit noRoomForACopy(2);
        result = Run("C:\\IMPORT\\inv.txt", "C:\\ARCH\\");
    }
    EXPECT_EQ(result, TMisc::kNotCopied);
    EXPECT_EQ(ReadFile(c + "/IMPORT/inv.txt"), "new");
    EXPECT_EQ(ReadFile(c + "/tarq/inv.txt"), "old");
}

TEST_F(Archive, WhenNeitherCopyIsMadeTheSourceStays)
{
    testsupport::MakeFolders(c + "/ARCH/inv.txt");  // no C:\tarq either
    WriteFile(c + "/IMPORT/inv.txt", "raw");
    EXPECT_EQ(Run("C:\\IMPORT\\inv.txt", "C:\\ARCH\\"), TMisc::kNotCopied);
    EXPECT_EQ(ReadFile(c + "/IMPORT/inv.txt"), "raw");
    EXPECT_FALSE(fs::exists(c + "/tarq"));
}
