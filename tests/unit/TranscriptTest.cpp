// The run's transcript: its lines, passwords kept out of it, the folder's
// 60 newest, and a transcript that cannot be written.
#include "TempPrefix.h"
#include "Transcript.h"
#include "WithoutRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>

namespace fs = std::filesystem;
namespace Transcript = modZELComms::Transcript;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Each test writes under its own temporary root, and the destructor ends any transcript still
// open, so a test that fails early leaves nothing open for the next one.
class TranscriptTest : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string folder = prefix.Root() + "/log";

    ~TranscriptTest() override { Transcript::End(0); }

    // Names are sorted so that tests can compare positions, such as oldest first.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The transcript's lines without their time stamps.
    std::vector<std::string> Lines() const
    {
        const std::vector<std::string> names = Files();
        EXPECT_FALSE(names.empty());
        std::vector<std::string> lines;
        // The last name in sorted order is read, which is the only transcript in the tests that
        // use Lines.
        std::string text = names.empty() ? "" : ReadFile(folder + "/" + names.back());
        // The stamp "dddd-dd-dd dd:dd:dd.ddd " is 4+1+2+1+2+1+2+1+2+1+2+1+3+1 = 24 characters,
        // which is why 24 are cut from each line below.
        const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            EXPECT_TRUE(std::regex_search(line, stamp)) << line;
            lines.push_back(line.size() > 24 ? line.substr(24) : line);
            // A last line with no newline makes find return npos: substr takes the rest, and start
            // jumps to the end to finish the loop.
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
};

}  // namespace

TEST(TranscriptText, PasswordsAreMaskedInAnyCaseAndControlBytesShown)
{
    const std::vector<std::string> secrets = {"SECRET", "PW7"};
    // Secrets are found whatever their case, and each one becomes eight asterisks whatever its
    // length, so the three-letter "Pw7" also turns into ********.
    EXPECT_EQ(Transcript::Masked("/CP:secret /HW:Pw7 /CN:x", secrets), "/CP:******** /HW:******** /CN:x");
    // Two secrets back to back give sixteen asterisks, while the partial "SECRE" is left as it is.
    EXPECT_EQ(Transcript::Masked("SECRETSECRET SECRE", secrets), "**************** SECRE");
    EXPECT_EQ(Transcript::Masked("nothing", {""}), "nothing");
    // The explicit length keeps the bytes after the NUL-free text. Control bytes and bytes above
    // 127 appear as two uppercase hex digits in angle brackets, but a plain '<' stays as it is.
    EXPECT_EQ(Transcript::Shown(std::string("OK\r\n\x04\x1b\xe9<", 8)), "OK<0D><0A><04><1B><E9><");
}

TEST_F(TranscriptTest, TheTraceBecomesLinesAndAnEchoedPasswordNeverAppears)
{
    // The empty secret matches nothing, so only "SECRET" is masked, including in the command line.
    Transcript::Begin(folder, "/INVOICE /U /CP:secret", {"SECRET", ""});
    Transcript::Trace("", "\r\n[SEND] ATDT5551234\r");
    // The first argument is what the box held. The new text extends it, so only what follows "x"
    // is written, and that part starts a new line at its CR LF.
    Transcript::Trace("x", "x\r\nWaiting for [password:]");
    // The host echoes the password in two bursts, split inside it.
    Transcript::Trace("", "\r\n[REC] password: SEC");
    // "SEC" at the end of the first burst was held back, because it could begin the secret. Joined
    // with "RET", it is masked as a whole.
    Transcript::Trace("", "\r\n[REC] RET\r\ncmd>");
    // A burst that ends in what could begin it, and is not followed by the rest.
    Transcript::Trace("", "\r\n[REC] SE");
    Transcript::Line("Found [cmd>]");
    // "CTS Change" does not extend "old", so it is written in full as its own line.
    Transcript::Trace("old", "CTS Change");  // a trace that replaces the box's text
    Transcript::End(1);

    const std::vector<std::string> lines = Lines();
    // Ten lines: a header naming the version and the process, then the nine expected below.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_NE(lines[0].find(" v3.0.1, process "), std::string::npos) << lines[0];
    const std::vector<std::string> expected = {
        "Command line: /INVOICE /U /CP:********",
        "[SEND] ATDT5551234<0D>",
        "Waiting for [password:]",
        "[REC] password: ",
        "[REC] ********<0D><0A>cmd>",
        "[REC] SE",
        "Found [cmd>]",
        "CTS Change",
        "Exit status 1",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

TEST_F(TranscriptTest, TheFolderKeepsTheNewestSixty)
{
    fs::create_directories(folder);
    // There are 65 old transcripts numbered 00 to 64, and with the new one there are 66. Keeping
    // 60 removes the six oldest, 00 to 05.
    for (int i = 0; i < 65; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "ZELComms-20260101-0000%02d-1.log", i);
        WriteFile(folder + "/" + name, "old\n");
    }
    // notes.txt does not follow the transcript naming, so the pruning leaves it alone. It sorts
    // last because lowercase letters come after uppercase ones.
    WriteFile(folder + "/notes.txt", "kept");

    Transcript::Begin(folder, "/INVOICE", {});
    Transcript::End(0);

    const std::vector<std::string> names = Files();
    ASSERT_EQ(names.size(), 61u);  // 60 transcripts and the note
    EXPECT_EQ(names.front(), "ZELComms-20260101-000006-1.log");
    EXPECT_EQ(names.back(), "notes.txt");
    EXPECT_GT(names[names.size() - 2], "ZELComms-20260101-000064-1.log") << "the new one is the newest";
}

// A folder the run may not write in: said once, and the run goes on.
TEST_F(TranscriptTest, AFolderThatCannotBeWrittenIsReportedOnce)
{
    fs::create_directories(folder);
    // The root is made traversable and the log folder read-only, so no file can be created in it.
    // The attempt runs without root's powers, because root would pass the mode check.
    ASSERT_EQ(::chmod(prefix.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const auto said = testsupport::RunWithoutRootsPowers([this] {
        ::testing::internal::CaptureStderr();
        Transcript::Begin(folder, "/INVOICE", {});
        Transcript::Line("a line");
        Transcript::End(0);
        return ::testing::internal::GetCapturedStderr();
    });
    ASSERT_TRUE(said);
    // rfind at position 0 tests for a prefix: the program name, then the path of the file it tried
    // to create.
    EXPECT_EQ(said->rfind("unit_tests: no transcript: " + folder + "/ZELComms-", 0), 0u) << *said;
    EXPECT_NE(said->find(": Permission denied\n"), std::string::npos) << *said;
    // A single newline means one report, even though Line and End are called after the failed
    // Begin.
    EXPECT_EQ(std::count(said->begin(), said->end(), '\n'), 1) << *said;
    EXPECT_TRUE(Files().empty());
}
