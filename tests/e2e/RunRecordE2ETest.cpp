// What a run leaves for the administrator who reads about it the next
// morning: the transcript, the closing summary line, passwords kept off the
// command line; and what --help and --version print without touching the
// machine folder.
#include "JobsFixture.h"
#include "ascii.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace jobse2e;
using testsupport::ScopedVariable;

namespace {

class RunRecordE2E : public JobsE2E {
protected:
    std::string logFolder = prefix.Prefix() + "/log";

    // The one transcript in the log folder.
    std::string TheTranscript() const
    {
        const std::vector<std::string> names = Names(logFolder);
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? "" : ReadFile(logFolder + "/" + names.front());
    }

    // The last line of a text that ends in a line break, with its break.
    static std::string LastLine(const std::string& text)
    {
        const size_t start = text.rfind('\n', text.size() < 2 ? 0 : text.size() - 2);
        return start == std::string::npos ? text : text.substr(start + 1);
    }
};

bool HoldsIgnoringCase(const std::string& text, const std::string& word)
{
    return platform::UpperAscii(text).find(platform::UpperAscii(word)) != std::string::npos;
}

}  // namespace

TEST_F(RunRecordE2E, TheTranscriptTellsTheWholeCallWithoutThePassword)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSim(kOrderHost + " mailbox=" + mailbox);

    const Run run = Invoices();

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LastLine(run.out), "Completed: 4 invoices into C:\\IMPORT\\ (try 1 of 4)\n") << run.out;
    const std::string text = TheTranscript();
    for (const std::string& line : {
             std::string("Command line: /U /MP:1 /INVOICE /MN:5551234 /CN:zel01 /CP:******** /IP:C:\\IMPORT "
                         "/AP:C:\\ARCHIVE\n"),
             std::string("Try 1 of 4\n"),
             std::string("[SEND] ATDT5551234<0D>\n"),
             std::string("Found [password:]\n"),
             std::string("[SEND] ********<0D>\n"),
             std::string("Step: Getting File...\n"),
             std::string("XMODEM receive C:\\IMPORT\\elecinvc.txt.tmp: received (result 0), "),
             std::string("Try 1 completed, result 0\n"),
             std::string("Summary: Completed: 4 invoices into C:\\IMPORT\\ (try 1 of 4)\n"),
         })
        EXPECT_NE(text.find(" " + line), std::string::npos) << line << "\nin:\n" << text;
    EXPECT_NE(text.find("[REC] "), std::string::npos) << "what the host said";
    EXPECT_EQ(LastLine(text).substr(24), "Exit status 0\n") << text;
    EXPECT_FALSE(HoldsIgnoringCase(text, "secret")) << text;
}

// A password kept out of the command line, where every local user could read it.
TEST_F(RunRecordE2E, TheLogonPasswordMayComeFromTheEnvironment)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSim(kOrderHost + " mailbox=" + mailbox);
    const ScopedVariable password("ZEL_LOGON_PASSWORD", "secret");

    const Run run = ZELComms({"/L", "/MN:5551234", "/CN:zel01", "/IP:C:\\IMPORT"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ProgramBytes().find("ZEL01\rSECRET\r"), std::string::npos) << "sent upper-cased, as if given";
    EXPECT_EQ(LastLine(run.out), "Completed: listed the host's directory (try 1 of 4)\n") << run.out;
    EXPECT_FALSE(HoldsIgnoringCase(TheTranscript(), "secret"));
}

// Root may write into a read-only folder, so for root the way is blocked by
// a file standing where the folder would be.
TEST_F(RunRecordE2E, ATranscriptThatCannotBeWrittenNeverFailsTheRun)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSim(kOrderHost + " mailbox=" + mailbox);
    if (::geteuid() == 0) {
        WriteFile(logFolder, "not a folder");
    } else {
        testsupport::MakeFolders(logFolder);
        ASSERT_EQ(::chmod(logFolder.c_str(), 0555), 0);
    }

    const Run run = Invoices();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("ZELComms: no transcript: " + logFolder, 0), 0u) << run.err;
    EXPECT_EQ(Occurrences(run.err, "\n"), 1) << run.err;
    EXPECT_EQ(Names(import), kInvoiceFiles);
    EXPECT_EQ(LastLine(run.out), "Completed: 4 invoices into C:\\IMPORT\\ (try 1 of 4)\n");
}

// Asking for help or the version runs nothing else: no call, no event log,
// not even the machine folder is made.
TEST_F(RunRecordE2E, HelpAndVersionTouchNothing)
{
    const std::string fresh = prefix.Root() + "/fresh-prefix";
    const ScopedVariable prefixFolder("TARQ_PREFIX", fresh);
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string begins;
    };
    const std::vector<Case> cases = {
        {"ZELComms", {"--help"}, "Usage: ZELComms [/INVOICE | /PO | /L]"},
        {"ZELComms", {"-h"}, "Usage: ZELComms"},
        {"ZELComms", {"/?"}, "Usage: ZELComms"},
        {"ZELComms", {"/INVOICE", "/U", "/MP:1", "--help"}, "Usage: ZELComms"},
        {"ZELComms", {"--version"}, "ZELComms 3.0.1\n"},
        {"linend", {"--help"}, "Usage: Linend InputFile OutputFile [/WU]"},
        {"linend", {"--version"}, "linend 3.0.1\n"},
    };
    for (const Case& c : cases) {
        const testsupport::RunResult r = testsupport::RunProgram(c.program, c.args);
        EXPECT_EQ(r.status, 0) << c.program << " " << c.args.front();
        EXPECT_EQ(r.out.rfind(c.begins, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(Exists(fresh)) << c.program << " " << c.args.front() << " made the machine folder";
    }
    EXPECT_NE(testsupport::RunProgram("ZELComms", {"--help"}).out.find("/HN:number"), std::string::npos)
        << "every switch is in the synopsis";
}
