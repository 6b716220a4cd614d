// SplitInvoices over a temporary machine folder: a table of received files
// against the ".inv" files they produce, the archived copy, the two
// reported conditions and an invoice file that cannot be created.
#include "CallSettings.h"
#include "SplitInvoices.h"
#include "SuiteSettings.h"
#include "TempPrefix.h"
#include "error.h"
#include "hooks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using frmZELComms::SplitInvoices;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using Files = std::map<std::string, std::string>;  // path below drive C -> bytes

// The test writes the received bytes at c + "/IMPORT/elecinvc.txt" and hands SplitInvoices this
// name, so with drive C set to the machine folder the two must name the same file.
const std::string kReceived = "C:\\IMPORT\\elecinvc.txt";
// Every case uses this TH line, and each expected invoice repeats it as its first line.
const std::string kTH = "TH0001ZELHOST 240305";
// Byte 26 on its own. After the last line end it counts as XMODEM padding, while anywhere inside
// or before a line end it is data, as the padding cases show.
const std::string kSub(1, '\x1a');

// An FH line whose positions 3-22 hold `type`, padded with blanks.
std::string Fh(const std::string& type) { return "FH" + type + std::string(20 - type.size(), ' ') + "V2"; }

// An FD line: number in 3-7, the invoice marker in 14-18, then `tail`.
std::string Fd(const std::string& number, const std::string& marker = "00000", const std::string& tail = "CUST")
{
    // The parts are 2 + 5 + 6 + 5 characters plus the tail, so the default tail "CUST" gives 22
    // characters and the tail "XY" gives exactly 20, the length at which a line stops starting an
    // invoice.
    return "FD" + number + "ACC001" + marker + tail;
}

// The end is added after every line, the last one too, so an empty list gives "" and any other
// list ends with a line end.
std::string Joined(const std::vector<std::string>& lines, const std::string& end)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}
// Invoice files are always expected with CR LF ends, whatever ends the lines of the received file.
std::string Crlf(const std::vector<std::string>& lines) { return Joined(lines, "\r\n"); }
std::string Cr(const std::vector<std::string>& lines) { return Joined(lines, "\r"); }

// Every regular file below `root`, by its path relative to `base`; links
// (the drive mappings) are not followed.
Files FilesBelow(const std::string& root, const std::string& base)
{
    // The map keeps paths sorted, so two listings compare equal whatever order the iterator walks
    // in.
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // symlink_status looks at the link itself, so a link is never counted as a regular file,
        // even one that points at a regular file.
        if (fs::is_regular_file(e.symlink_status()))
            files[fs::relative(e.path(), base).string()] = ReadFile(e.path().string());
    }
    return files;
}

// Each test works in its own temporary machine folder with drive C, the import folder and the
// archive folder set up. The global suite and call settings are saved when the fixture is built
// and put back in TearDown, and message boxes are recorded instead of shown.
class Split : public ::testing::Test {
protected:
    std::unique_ptr<testsupport::TempPrefix> prefix;
    std::string c;
    // These copies are taken when the fixture is constructed, before SetUp changes the globals, so
    // TearDown restores what was there before the test.
    TCommon::SuiteSettings savedTarq = TCommon::Tarq;
    modZELComms::CallSettings savedSettings = modZELComms::Settings();
    std::vector<std::string> popUps;
    // This is declared after popUps, so the vector the recording lambda appends to already exists
    // and is destroyed only after the hooks are gone.
    platform::ScopedHooks hooks{Recorder()};

    void SetUp() override
    {
        // The table test calls Fresh again for every case, so here it only gives the single-case
        // tests their folder.
        Fresh();
        TCommon::Tarq.sFilesDrv = "C:";
        modZELComms::CallSettings s;
        s.ImportPath = "C:\\IMPORT\\";
        // The archive folder is not created here. The tests expect it to exist only after a split
        // that archived its batch.
        s.ArchivePath = "C:\\ARCH\\";
        modZELComms::StoreSettings(s);
    }
    void TearDown() override
    {
        TCommon::Tarq = savedTarq;
        modZELComms::StoreSettings(savedSettings);
    }

    // A new, empty machine folder with the import folder in it.
    void Fresh()
    {
        // The old folder is released before the new one is made, so two machine folders never
        // exist at once.
        prefix.reset();
        prefix = std::make_unique<testsupport::TempPrefix>();
        c = prefix->DriveC();
        // The import folder must exist before WriteFile can put the received file into it.
        testsupport::MakeFolders(c + "/IMPORT");
    }

    platform::Hooks Recorder()
    {
        // Only the message box is replaced, and every other hook keeps its default behaviour.
        platform::Hooks h = platform::DefaultHooks();
        h.messageBox = [this](int style, const std::string& text, const std::string& title) {
            // Records read "style|title|text", and the tests compare them as "0|unit_tests|..."; 1
            // is returned as the pressed button.
            popUps.push_back(std::to_string(style) + "|" + title + "|" + text);
            return 1;
        };
        return h;
    }

    // The last record of the event log, from its level on.
    std::string LastLogRecord()
    {
        const std::string log = ReadFile(c + "/unit_tests_msg.log");
        // Records end in CR LF, so the last record runs from just after the CR LF before this one
        // up to this one.
        const size_t end = log.rfind("\r\n");
        const size_t start = log.rfind("\r\n", end - 1);
        const std::string line = log.substr(start + 2, end - start - 2);
        // The 20 characters skipped are 10 for the date, a TAB, 8 for the time and a TAB.
        return line.substr(20);  // after "DD/MM/YYYY<TAB>HH:MM:SS<TAB>"
    }
};

struct Case {
    std::string name;
    std::string received;
    // Only the invoice files are listed here. The test itself adds the archived copy of the
    // received file to what it expects.
    Files invoices;  // file name in the import folder -> bytes
};

std::vector<Case> Cases()
{
    const std::string fh = Fh("INVOICING");
    const std::string fd1 = Fd("00101");
    const std::string fd2 = Fd("00102");
    // These lengths are meant to exceed the read buffer, so a line or the remembered TH line has
    // to be put together across several reads.
    const std::string longLine = "DL" + std::string(200000, 'x') + "END";
    const std::string longTH = "TH" + std::string(100000, 't');
    const std::string longFd = Fd("00103", "00000", std::string(150000, 'f'));
    // In the last case this line appears twice. Once it is followed by CR LF, so it is data and is
    // copied into 00101.inv; once it sits after the last line end, so it is padding and 00103.inv
    // ends with "DL".
    const std::string subLine(70000, '\x1a');
    // Each expected invoice is the last TH line seen, the last FH line, its FD line and the lines
    // after it up to the next TT or invoice, all ending in CR LF.
    return {
        {"lines ending in CR LF",
         Crlf({kTH, fh, fd1, "DL first", "DL second", "TT"}),
         {{"00101.inv", Crlf({kTH, fh, fd1, "DL first", "DL second"})}}},
        {"lines ending in CR alone; a line feed alone does not end a line",
         Cr({kTH, fh, fd1, "DL a\nb", "DL c\n", "TT"}),
         {{"00101.inv", Crlf({kTH, fh, fd1, "DL a\nb", "DL c\n"})}}},
        {"a line feed that begins a line is dropped, one only",
         Crlf({kTH, fh, fd1}) + "\nDL one\r\n\n\nDL two\r\n",
         {{"00101.inv", Crlf({kTH, fh, fd1, "DL one", "\nDL two"})}}},
        {"CR CR is an empty line; the line end at the end of the file adds no line",
         Cr({kTH, fh, fd1, "", "DL"}),
         {{"00101.inv", Crlf({kTH, fh, fd1, "", "DL"})}}},
        {"a file type other than INVOICING gives no invoices",
         Crlf({kTH, Fh("ORDERS"), fd1, "DL", "TT"}),
         {}},
        {"FD lines before any FH start no invoice",
         Crlf({kTH, fd1, "DL", "TT"}),
         {}},
        {"the file type is compared without letter case and trailing blanks",
         Crlf({kTH, Fh("Invoicing"), fd1, "TT"}),
         {{"00101.inv", Crlf({kTH, Fh("Invoicing"), fd1})}}},
        {"a file type with a leading blank does not count",
         Crlf({kTH, Fh(" INVOICING"), fd1, "TT"}),
         {}},
        {"an FD line of exactly 20 characters is copied, never starts an invoice; 21 do",
         Crlf({kTH, fh, fd1, Fd("00102", "00000", "XY"), "TT", Fd("00103", "00000", "XYZ"), "TT"}),
         {{"00101.inv", Crlf({kTH, fh, fd1, Fd("00102", "00000", "XY")})},
          {"00103.inv", Crlf({kTH, fh, Fd("00103", "00000", "XYZ")})}}},
        {"an FD line without the marker is copied into the open invoice",
         Crlf({kTH, fh, fd1, Fd("00102", "00001"), "TT"}),
         {{"00101.inv", Crlf({kTH, fh, fd1, Fd("00102", "00001")})}}},
        {"the next invoice ends the one before it without a TT line",
         Crlf({kTH, fh, fd1, "DL 1", fd2, "DL 2", "TT"}),
         {{"00101.inv", Crlf({kTH, fh, fd1, "DL 1"})}, {"00102.inv", Crlf({kTH, fh, fd2, "DL 2"})}}},
        {"two invoices with the same number: the second replaces the first",
         Crlf({kTH, fh, fd1, "DL first", "TT", Fd("00101", "00000", "AGAIN"), "DL second", "TT"}),
         {{"00101.inv", Crlf({kTH, fh, Fd("00101", "00000", "AGAIN"), "DL second"})}}},
        {"numbers differing only in letter case name the same file, as on Windows",
         Crlf({kTH, fh, Fd("ab1  "), "DL first", "TT", Fd("AB1  "), "DL second", "TT"}),
         {{"ab1.inv", Crlf({kTH, fh, Fd("AB1  "), "DL second"})}}},
        {"lines between a TT line and the next invoice are not copied",
         Crlf({kTH, fh, fd1, "DL 1", "TT", "DL stray", "TT", fd2, "DL 2", "TT"}),
         {{"00101.inv", Crlf({kTH, fh, fd1, "DL 1"})}, {"00102.inv", Crlf({kTH, fh, fd2, "DL 2"})}}},
        {"the last invoice without TT runs to the end of the file",
         Crlf({kTH, fh, fd1}) + "DL last",
         {{"00101.inv", Crlf({kTH, fh, fd1, "DL last"})}}},
        {"a TH line never seen is written as an empty line",
         Crlf({fh, fd1, "TT"}),
         {{"00101.inv", Crlf({"", fh, fd1})}}},
        {"TH and FH lines inside an invoice are copied and head the next one",
         Crlf({kTH, fh, fd1, "TH0002NEW", Fh("invoicing"), "TT", fd2, "TT"}),
         {{"00101.inv", Crlf({kTH, fh, fd1, "TH0002NEW", Fh("invoicing")})},
          {"00102.inv", Crlf({"TH0002NEW", Fh("invoicing"), fd2})}}},
        {"tags are compared with their letter case",
         Crlf({kTH, fh, fd1, "tt", "fd00102ACC00100000CUST", "th", "TT"}),
         {{"00101.inv", Crlf({kTH, fh, fd1, "tt", "fd00102ACC00100000CUST", "th"})}}},
        {"numbers of fewer than 3 characters get INV appended",
         Crlf({kTH, fh, Fd("12   "), "TT", Fd("  7  "), "TT", Fd("     "), "TT", Fd(" 123 "), "TT", Fd("1 2  "), "TT"}),
         {{"12INV.inv", Crlf({kTH, fh, Fd("12   ")})},
          {"7INV.inv", Crlf({kTH, fh, Fd("  7  ")})},
          {"INV.inv", Crlf({kTH, fh, Fd("     ")})},
          {"123.inv", Crlf({kTH, fh, Fd(" 123 ")})},
          {"1 2.inv", Crlf({kTH, fh, Fd("1 2  ")})}}},
        {"characters a file name cannot hold become _, so nothing leaves the import folder",
         Crlf({kTH, fh, Fd("../x "), "TT", Fd("a\\b: "), "TT", Fd("..\\.."), "TT", Fd("C:\\*?"), "TT",
               Fd("<|>\"\t"), "TT", Fd("..   "), "TT", Fd("/    "), "TT"}),
         {{".._x.inv", Crlf({kTH, fh, Fd("../x ")})},
          {"a_b_.inv", Crlf({kTH, fh, Fd("a\\b: ")})},
          {".._...inv", Crlf({kTH, fh, Fd("..\\..")})},
          {"C____.inv", Crlf({kTH, fh, Fd("C:\\*?")})},
          {"_____.inv", Crlf({kTH, fh, Fd("<|>\"\t")})},
          {"..INV.inv", Crlf({kTH, fh, Fd("..   ")})},
          {"_INV.inv", Crlf({kTH, fh, Fd("/    ")})}}},
        {"the XMODEM padding after the last line end is not a line",
         Crlf({kTH, fh, fd1, "DL last"}) + std::string(100, '\x1a'),
         {{"00101.inv", Crlf({kTH, fh, fd1, "DL last"})}}},
        {"the padding after a CR",
         Cr({kTH, fh, fd1, "DL last"}) + std::string(5, '\x1a'),
         {{"00101.inv", Crlf({kTH, fh, fd1, "DL last"})}}},
        {"the padding after a line feed that begins the last line",
         Crlf({kTH, fh, fd1, "DL last"}) + "\n" + std::string(5, '\x1a'),
         {{"00101.inv", Crlf({kTH, fh, fd1, "DL last"})}}},
        {"byte 26 in a line, or in a line that ends, is data",
         Crlf({kTH, fh, fd1, kSub + kSub, "DL" + kSub}) + "DL" + kSub + kSub,
         {{"00101.inv", Crlf({kTH, fh, fd1, kSub + kSub, "DL" + kSub, "DL" + kSub + kSub})}}},
        {"lines longer than the read buffer are copied and remembered whole",
         Crlf({longTH, fh, fd1, longLine, subLine, "TT", longFd, "DL"}) + subLine,
         {{"00101.inv", Crlf({longTH, fh, fd1, longLine, subLine})},
          {"00103.inv", Crlf({longTH, fh, longFd, "DL"})}}},
    };
}

}  // namespace

TEST_F(Split, ReceivedFilesAgainstTheInvoiceFilesTheyProduce)
{
    for (const Case& k : Cases()) {
        SCOPED_TRACE(k.name);
        // Each case starts from an empty machine folder, so files left by an earlier case neither
        // count nor clash.
        Fresh();
        WriteFile(c + "/IMPORT/elecinvc.txt", k.received);

        // A copy is handed over and reset before every call, so kReceived itself is never passed.
        std::string path = kReceived;
        try {
            SplitInvoices(path);
        } catch (const platform::Error& e) {
            // An error is recorded rather than rethrown, so the remaining cases still run.
            ADD_FAILURE() << e.Description();
        }

        // Every file on the machine: the invoices, and the received file
        // moved unchanged (padding included) into the archive.
        Files expected;
        for (const auto& [name, bytes] : k.invoices)
            expected["IMPORT/" + name] = bytes;
        // The received file is expected only in the archive, and no progress record is expected.
        // After a whole split, the import folder holds nothing but the invoices.
        expected["ARCH/elecinvc.txt"] = k.received;
        // Paths are taken from the prefix root but made relative to drive C, so a file written
        // outside drive C shows up under a key beginning with ".." and fails the check for
        // unexpected files.
        const Files actual = FilesBelow(prefix->Root(), c);
        EXPECT_EQ(actual.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            const auto it = actual.find(name);
            if (it == actual.end())
                ADD_FAILURE() << "missing " << name;
            else
                EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
        for (const auto& entry : actual)
            EXPECT_TRUE(expected.count(entry.first)) << "unexpected " << entry.first;
        // A split that succeeds never raises a message box.
        EXPECT_TRUE(popUps.empty());
    }
}

TEST_F(Split, AMissingFileIsReportedAndNothingIsArchived)
{
    // Nothing is written, so the received file is missing.
    std::string path = kReceived;
    SplitInvoices(path);
    const std::string message = "Invoice File C:\\IMPORT\\elecinvc.txt Does not Exist";
    // A log record reads level, TAB, title, TAB, text; the message box shows the same text with
    // style 0.
    EXPECT_EQ(LastLogRecord(), "0\tunit_tests\t" + message);
    EXPECT_EQ(popUps, std::vector<std::string>{"0|unit_tests|" + message});
    EXPECT_FALSE(fs::exists(c + "/ARCH"));
}

TEST_F(Split, AnEmptyFileIsReportedAndDeletedNotArchived)
{
    WriteFile(c + "/IMPORT/elecinvc.txt", "");
    std::string path = kReceived;
    SplitInvoices(path);
    const std::string message = "Import File C:\\IMPORT\\elecinvc.txt Is Invalid";
    EXPECT_EQ(LastLogRecord(), "0\tunit_tests\t" + message);
    EXPECT_EQ(popUps, std::vector<std::string>{"0|unit_tests|" + message});
    // Unlike a missing file, an empty received file is removed from the import folder.
    EXPECT_FALSE(fs::exists(c + "/IMPORT/elecinvc.txt"));
    EXPECT_FALSE(fs::exists(c + "/ARCH"));
}

TEST_F(Split, AnInvoiceFileThatCannotBeCreatedEndsTheSplitWithItsErrorAndKeepsTheReceivedFile)
{
    const std::string fh = Fh("INVOICING");
    const std::string received = Crlf({kTH, fh, Fd("00001"), "DL 1", "TT", Fd("00002"), "DL 2", "TT", Fd("00003"), "TT"});
    WriteFile(c + "/IMPORT/elecinvc.txt", received);
    // Creating an invoice under this name fails because a folder already has it.
    testsupport::MakeFolders(c + "/IMPORT/00002.inv");  // a folder where the file should be

    std::string path = kReceived;
    try {
        SplitInvoices(path);
        ADD_FAILURE() << "no error reached the caller";
    } catch (const platform::Error& e) {
        // The error keeps the system's errno and names the invoice file in its Windows form.
        EXPECT_EQ(e.Number(), EISDIR);
        EXPECT_NE(e.Description().find("C:\\IMPORT\\00002.inv"), std::string::npos) << e.Description();
    }
    // The invoice written before the failure stays, and the split stops, so the third is never
    // written.
    EXPECT_EQ(ReadFile(c + "/IMPORT/00001.inv"), Crlf({kTH, fh, Fd("00001"), "DL 1"}));
    EXPECT_FALSE(fs::exists(c + "/IMPORT/00003.inv"));
    // The received file is neither archived nor changed, so it can be split again. The error goes
    // to the caller instead of a message box.
    EXPECT_EQ(ReadFile(c + "/IMPORT/elecinvc.txt"), received);
    EXPECT_FALSE(fs::exists(c + "/ARCH"));
    EXPECT_TRUE(popUps.empty());
}

// An invoice that cannot be written whole (the disk is full) never takes
// its name, so no half invoice is imported; the invoice before it is in
// place and in the progress record, and the error reaches the caller. Once
// there is room, the split goes on from the invoice that failed: the one the
// back office has imported meanwhile is not written again.
TEST_F(Split, AnInvoiceThatCannotBeWrittenWholeNeverTakesItsNameAndTheSplitGoesOnFromIt)
{
    const std::string fh = Fh("INVOICING");
    const std::string received = Crlf({kTH, fh, Fd("00001"), "DL 1", "TT", Fd("00002"), "DL 2", "TT", Fd("00003"), "TT"});
    WriteFile(c + "/IMPORT/elecinvc.txt", received);
    // Every write of the second invoice fails: no space.
    fs::create_symlink("/dev/full", c + "/IMPORT/.00002.inv.part");

    std::string path = kReceived;
    try {
        SplitInvoices(path);
        ADD_FAILURE() << "no error reached the caller";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.Number(), ENOSPC);
    }
    // The progress record, named after the received file plus ".split", lists each finished
    // invoice on its own line ending in "\n". The received file stays in the import folder.
    EXPECT_EQ(FilesBelow(c + "/IMPORT", c + "/IMPORT"),
              (Files{{"00001.inv", Crlf({kTH, fh, Fd("00001"), "DL 1"})},
                     {"elecinvc.txt", received},
                     {"elecinvc.txt.split", "00001.inv\n"}}));
    // symlink_status checks the link itself, so the failed part file is shown to be removed and
    // not merely to point nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(c + "/IMPORT/.00002.inv.part")));

    fs::remove(c + "/IMPORT/00001.inv");  // imported by the back office
    path = kReceived;
    // Only the invoices this call writes are counted, here 00002 and 00003. The progress record
    // makes 00001 be skipped although its file is gone.
    EXPECT_EQ(SplitInvoices(path), 2);

    // After a whole split the progress record and the received file are both gone from the import
    // folder.
    EXPECT_EQ(FilesBelow(c + "/IMPORT", c + "/IMPORT"),
              (Files{{"00002.inv", Crlf({kTH, fh, Fd("00002"), "DL 2"})},
                     {"00003.inv", Crlf({kTH, fh, Fd("00003")})}}));
    EXPECT_EQ(ReadFile(c + "/ARCH/elecinvc.txt"), received);
}

// A batch that cannot be archived after its split stays with its record,
// which lists every invoice: the next split writes none again.
TEST_F(Split, ABatchThatCannotBeArchivedKeepsItsRecordAndIsNotSplitAgain)
{
    const std::string fh = Fh("INVOICING");
    const std::string received = Crlf({kTH, fh, Fd("00001"), "DL 1", "TT", Fd("00002"), "DL 2", "TT"});
    WriteFile(c + "/IMPORT/elecinvc.txt", received);
    // A regular file named ARCH stands where the archive folder must go, so archiving fails after
    // every invoice is written.
    WriteFile(c + "/ARCH", "a file where the archive folder should be");

    std::string path = kReceived;
    EXPECT_THROW(SplitInvoices(path), platform::Error);
    EXPECT_EQ(ReadFile(c + "/IMPORT/elecinvc.txt.split"), "00001.inv\n00002.inv\n");

    fs::remove(c + "/IMPORT/00001.inv");
    fs::remove(c + "/IMPORT/00002.inv");
    fs::remove(c + "/ARCH");
    path = kReceived;
    // Both invoices are in the record, so none is written again and 0 is returned. The batch is
    // then archived and its record removed.
    EXPECT_EQ(SplitInvoices(path), 0);

    EXPECT_EQ(FilesBelow(c + "/IMPORT", c + "/IMPORT"), Files{});
    EXPECT_EQ(ReadFile(c + "/ARCH/elecinvc.txt"), received);
}
