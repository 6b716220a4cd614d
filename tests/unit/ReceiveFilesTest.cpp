// The receive job against a scripted order host: the dialogue, an invoice
// batch fetched, converted by the real linend, archived and split; no files,
// directory only, the missing prompts, and what is kept on disk when the
// download, the conversion, the archive copy or the split fails.
#include "TestBytes.h"
#include "FileUtils.h"
#include "DialZEL.h"
#include "TransactionFixture.h"
#include "diskspace.h"
#include "hooks.h"
#include "Transactions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testsupport::WithCrLf;
using transactiontest::Padded;
using transactiontest::PopUp;
using transactiontest::kInvoices;
using transactiontest::kInvoice12345;

namespace fs = std::filesystem;

namespace {

// The directory and request lines the job writes for the default batch name; both end in a lone
// CR.
const std::string kDirLine = "$$DIR ID=LOGON BATCHID=elecinvc FLAGS=!T\r";
const std::string kRequestLine = "$$REQUEST ID=LOGON BATCHID=elecinvc\r";

// Each test starts from a host that is already logged in, lists the batch and serves the invoice
// batch as its file.
class ReceiveFilesTest : public transactiontest::TransactionFixture {
protected:
    ReceiveFilesTest()
    {
        host.StartLoggedIn();
        host.listing = "\r\nelecinvc  2 invoices";
        host.file = kInvoices;
    }

    // The local file is ImportPath plus batch name plus ".txt", e.g. C:\IMPORT\elecinvc.txt for
    // the default.
    int32_t Receive(std::string batchName = "elecinvc")
    {
        std::string localFile = settings.ImportPath + batchName + ".txt";
        return frmZELComms::ReceiveFiles(form, batchName, localFile);
    }

    std::string ConversionLine(const std::string& localFile) const
    {
        // The linend command line expected in a conversion error: the program from the app folder,
        // then the .tmp download and the converted file, each quoted.
        return "\"" + TCommon::AppFolder() + "linend.exe\" \"" + localFile + ".tmp\" \"" + localFile + "\"";
    }
};

}  // namespace

TEST_F(ReceiveFilesTest, AnInvoiceBatchIsFetchedConvertedArchivedAndSplit)
{
    EXPECT_EQ(Receive(), 0);

    // The host must see, in this order, a bare CR, setx, the directory line and the request.
    EXPECT_EQ(host.commands, (std::vector<std::string>{"\r", "setx\r", kDirLine, kRequestLine}));
    // The command box passes through four steps, the last naming the local file with backslash
    // separators, and is refreshed once per step.
    EXPECT_EQ(form.command.History(),
              (std::vector<std::string>{"Seting Xmodem Protocol ...", "Getting Dir...", "Getting File...",
                                        "Receive Xmodem: C:\\IMPORT\\elecinvc.txt"}));
    EXPECT_EQ(form.command.Refreshes(), 4);
    // The raw download is kept in the archive, the converted file was split
    // and then archived too; nothing is left of the download in the import folder.
    EXPECT_EQ(ReadFile(c + "/ARCHIVE/elecinvc.txt.tmp"), Padded(kInvoices));
    // Only the two split invoice files, named by invoice number, remain in the import folder.
    EXPECT_EQ(Names(c + "/IMPORT"), (std::vector<std::string>{"12345.inv", "67890.inv"}));
    EXPECT_EQ(ReadFile(c + "/IMPORT/12345.inv"), kInvoice12345);
    // The archived converted batch is the padded download with CR LF line ends.
    EXPECT_EQ(ReadFile(c + "/ARCHIVE/elecinvc.txt"), WithCrLf(Padded(kInvoices)));
    EXPECT_TRUE(port.open) << "left open for the call to log off";
    EXPECT_TRUE(popUps.empty());
    EXPECT_FALSE(form.press.fileLeftBehind);
}

TEST_F(ReceiveFilesTest, AnImportFolderWithABlankIsConvertedWithItsPathsInQuotes)
{
    // A folder with a blank in its name makes the conversion's quoted paths matter; no .tmp may be
    // left in it afterwards.
    testsupport::MakeFolders(c + "/MY IMPORT");
    settings.ImportPath = "C:\\MY IMPORT\\";
    Use(settings);

    EXPECT_EQ(Receive(), 0);

    EXPECT_TRUE(popUps.empty()) << (popUps.empty() ? "" : popUps[0].text);
    EXPECT_EQ(ReadFile(c + "/MY IMPORT/12345.inv"), kInvoice12345);
    EXPECT_FALSE(Exists(c + "/MY IMPORT/elecinvc.txt.tmp"));
}

TEST_F(ReceiveFilesTest, AnOrderSummaryIsConvertedAndArchivedButNotSplit)
{
    // An ordrSumm batch stops after conversion and archiving: the converted file stays under its
    // own name, and no invoice files appear.
    EXPECT_EQ(Receive("ordrSumm"), 0);

    EXPECT_EQ(ReadFile(c + "/ARCHIVE/ordrSumm.txt.tmp"), Padded(kInvoices));
    EXPECT_EQ(Names(c + "/IMPORT"), (std::vector<std::string>{"ordrSumm.txt"}));
    EXPECT_EQ(ReadFile(c + "/IMPORT/ordrSumm.txt"), WithCrLf(Padded(kInvoices)));
}

TEST_F(ReceiveFilesTest, AListingWithErrorInAnyCaseOrADirectoryOnlyRunFetchesNothing)
{
    struct Case {
        const char* what;
        std::string listing;
        bool dirOnly;
        std::string command;  // txtCommand afterwards
    };
    // A listing holding "error" in any letter case counts as no files. With DirOnly set, a listing
    // that has files still fetches nothing and leaves "Getting Dir..." as the command text.
    const Case cases[] = {
        {"ERROR", "\r\nERROR: batch empty", false, "No Files available"},
        {"mixed case", "\r\nNo files (Error 17)", false, "No Files available"},
        {"lower case, directory only", "\r\nerror", true, "No Files available"},
        {"files, directory only", "\r\nelecinvc  2 invoices", true, "Getting Dir..."},
    };
    // Settings are applied again with Use on each pass, since DirOnly changes between cases.
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        host.commands.clear();
        host.listing = t.listing;
        settings.DirOnly = t.dirOnly;
        Use(settings);

        EXPECT_EQ(Receive(), 0);

        EXPECT_EQ(host.commands, (std::vector<std::string>{"\r", "setx\r", kDirLine}));
        EXPECT_EQ(form.command.Text(), t.command);
        EXPECT_NE(form.detail.Text().find(t.listing), std::string::npos) << "the listing is in the trace";
        EXPECT_TRUE(Names(c + "/IMPORT").empty());
        EXPECT_TRUE(Names(c + "/ARCHIVE").empty());
        EXPECT_TRUE(popUps.empty());
    }
}

TEST_F(ReceiveFilesTest, AMissingPromptHangsUpAndReturnsOne)
{
    struct Case {
        std::string line;      // the line whose prompt does not come
        std::string answer;    // what comes instead
        int64_t minWaitMs;     // the wait's count + 1 cycles
        size_t linesSent;
    };
    // The bare CR gets no answer at all, setx gets a line without the prompt, and the directory
    // line gets a partial listing. The directory wait is longer, 121 cycles against 61.
    const Case cases[] = {
        {"\r", "", 61 * 730, 1},
        {"setx\r", "\r\nbusy", 61 * 730, 2},
        {kDirLine, "\r\nlisting...", 121 * 730, 3},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.line);
        testsupport::ScriptedModem silent;
        silent.StartLoggedIn();
        silent.replies[t.line] = t.answer;
        silent.Attach(port);
        port.open = true;
        popUps.clear();
        // Each case must take at least its wait and less than 3 s more, and send only the lines up
        // to the unanswered one. It must then show one pop-up quoting what came, close the port
        // and clear the command and status texts.
        const int64_t start = clock.now;

        EXPECT_EQ(Receive(), 1);

        EXPECT_GE(clock.now - start, t.minWaitMs);
        EXPECT_LT(clock.now - start, t.minWaitMs + 3000);
        EXPECT_EQ(silent.commands.size(), t.linesSent);
        EXPECT_EQ(popUps, (std::vector<PopUp>{{16, "Command Prompt not Received: " + t.answer}}));
        EXPECT_FALSE(port.open);
        EXPECT_EQ(form.command.Text(), "");
        EXPECT_EQ(form.status.Text(), "");
    }
}

TEST_F(ReceiveFilesTest, UnattendedAMissingPromptIsNotLoggedButSaidOnStandardError)
{
    // When unattended, the same failure writes one "program: message" line to standard error. It
    // shows no pop-up, writes no message log and still closes the port.
    settings.Unattended = true;
    Use(settings);
    host.replies["setx\r"] = "";

    testing::internal::CaptureStderr();
    EXPECT_EQ(Receive(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unit_tests: Command Prompt not Received: \n");
    EXPECT_TRUE(popUps.empty());
    EXPECT_FALSE(Exists(c + "/unit_tests_msg.log"));
    EXPECT_FALSE(port.open);
}

TEST_F(ReceiveFilesTest, AFailedDownloadIsReportedKeepsNothingAndAsksForAnotherTry)
{
    // A corrupt first block makes the download fail; the job returns kDownloadFailed, keeps
    // nothing in either folder and leaves fileLeftBehind unset.
    host.corruptFirstBlock = true;

    EXPECT_EQ(Receive(), frmZELComms::kDownloadFailed);

    EXPECT_EQ(popUps, (std::vector<PopUp>{{48, "Error receiving File from ZEL"}}));
    EXPECT_TRUE(Names(c + "/IMPORT").empty());
    EXPECT_TRUE(Names(c + "/ARCHIVE").empty());
    EXPECT_FALSE(form.press.fileLeftBehind);
}

// A download that would take its disk below the floor is stopped; another
// try would only fill the disk as far again.
TEST_F(ReceiveFilesTest, ADownloadStoppedForDiskSpaceIsReportedAndNotTriedAgain)
{
    // The diskSpace hook reports 1000 and 100,000,000 for every path, which the job treats as too
    // little room to finish. The partial .tmp is deleted, and kNoFurtherTry is returned.
    platform::Hooks disk;
    disk.diskSpace = [](const std::string&) { return std::optional<platform::DiskSpace>({1000, 100'000'000}); };
    platform::ScopedHooks fakeDisk(disk);

    EXPECT_EQ(Receive(), frmZELComms::kNoFurtherTry);

    EXPECT_EQ(popUps, (std::vector<PopUp>{{16, "Error receiving C:\\IMPORT\\elecinvc.txt.tmp: stopped and deleted, "
                                               "since it would have left less than 64 MB free on its disk"}}));
    EXPECT_TRUE(Names(c + "/IMPORT").empty());
    EXPECT_TRUE(Names(c + "/ARCHIVE").empty());
}

TEST_F(ReceiveFilesTest, AFailedConversionKeepsTheRawDownloadAndMarksTheRunFailed)
{
    // linend cannot write its output over a folder.
    testsupport::MakeFolders(c + "/IMPORT/elecinvc.txt");

    // The folder at the converted file's name makes linend fail. The job still returns 0, keeps
    // the raw .tmp in the import folder, archives nothing and sets fileLeftBehind.
    EXPECT_EQ(Receive(), 0) << "no new try: it would replace the raw download";

    EXPECT_EQ(popUps, (std::vector<PopUp>{{0, "Error running \r\n" + ConversionLine("C:\\IMPORT\\elecinvc.txt")}}));
    EXPECT_EQ(ReadFile(c + "/IMPORT/elecinvc.txt.tmp"), Padded(kInvoices));
    EXPECT_TRUE(Names(c + "/ARCHIVE").empty());
    EXPECT_TRUE(form.press.fileLeftBehind);
}

TEST_F(ReceiveFilesTest, AMissingArchiveFolderIsMadeForTheRawDownload)
{
    // Neither the archive folder nor its parent exists; the job must create both and move the raw
    // download there.
    settings.ArchivePath = "C:\\NEW\\ARCHIVE\\";  // not there yet, nor its parent
    Use(settings);

    EXPECT_EQ(Receive(), 0);

    EXPECT_TRUE(popUps.empty()) << (popUps.empty() ? "" : popUps[0].text);
    EXPECT_EQ(ReadFile(c + "/NEW/ARCHIVE/elecinvc.txt.tmp"), Padded(kInvoices));
    EXPECT_FALSE(Exists(c + "/IMPORT/elecinvc.txt.tmp"));
}

// The batch goes no further than the raw download's archive copy: split
// now, it would leave a raw download that the next run takes for one never
// converted, and splits again.
TEST_F(ReceiveFilesTest, ARawDownloadWhoseArchiveCopyFailedStopsTheBatchWhereItStands)
{
    // A plain file named BLOCKED stands where the archive folder must be made, so archiving the
    // raw download fails.
    testsupport::WriteFile(c + "/BLOCKED", "a file where the archive folder should be");
    settings.ArchivePath = "C:\\BLOCKED\\";
    Use(settings);

    EXPECT_EQ(Receive(), 0) << "no new try: the batch has arrived";

    EXPECT_EQ(popUps, (std::vector<PopUp>{{16, "Error archiving C:\\IMPORT\\elecinvc.txt.tmp to "
                                               "C:\\BLOCKED\\elecinvc.txt.tmp"}}));
    // Both the converted file and the raw .tmp stay in the import folder, and no invoice files are
    // split out.
    EXPECT_EQ(Names(c + "/IMPORT"), (std::vector<std::string>{"elecinvc.txt", "elecinvc.txt.tmp"}));
    EXPECT_EQ(ReadFile(c + "/IMPORT/elecinvc.txt.tmp"), Padded(kInvoices));
    EXPECT_TRUE(form.press.fileLeftBehind);
}

TEST_F(ReceiveFilesTest, AFailedSplitKeepsTheConvertedFileAndMarksTheRunFailed)
{
    // The first invoice's file cannot be created over a folder.
    testsupport::MakeFolders(c + "/IMPORT/12345.inv");

    // A folder named after the first invoice's output makes the split fail. The converted batch
    // stays in the import folder with its CR LF ends, and fileLeftBehind is set.
    EXPECT_EQ(Receive(), 0) << "no new try: a new download would replace the file";

    ASSERT_EQ(popUps.size(), 1u);
    EXPECT_EQ(popUps[0].style, 16);
    // rfind with position 0 matches only at the start, so this checks that the pop-up begins with
    // the prefix.
    EXPECT_EQ(popUps[0].text.rfind("Error splitting C:\\IMPORT\\elecinvc.txt: ", 0), 0u) << popUps[0].text;
    EXPECT_EQ(ReadFile(c + "/IMPORT/elecinvc.txt"), WithCrLf(Padded(kInvoices)));
    EXPECT_TRUE(form.press.fileLeftBehind);
}
