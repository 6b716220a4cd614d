// The built linend binary on small files, with host and Windows paths.
#include "RunProgram.h"
#include "StartedProgram.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::TempPrefix;
using testsupport::WriteFile;

namespace {

// Runs the built linend binary as a separate process on small files and checks its exit status,
// standard output, standard error and the files it leaves. Each test gets a fresh temporary prefix
// whose root holds an input and an output path. Most tests write the input, run linend through
// RunProgram and compare the output bytes. The cases cover both conversion directions, a /WU
// switch that only switches as the whole third argument, Windows drive paths that resolve under
// the prefix's drive C folder, the usage text and failure messages, replacing an existing output,
// and the hidden ".linend-" temporary, which must be gone after a failure or a signal.
class LinendProgram : public ::testing::Test {
protected:
    TempPrefix prefix;
    std::string dir = prefix.Root();
    std::string in = dir + "/in.txt";
    std::string out = dir + "/out.txt";
};

}  // namespace

TEST_F(LinendProgram, ConvertsBothWaysByTheWholeArgumentSwitch)
{
    // The explicit length 18 covers every byte: a leading lone LF, an LF line, a CRLF line, a lone
    // CR and a tail with no line end.
    const std::string text = std::string("\nlf\ncrlf\r\nlone\rend", 18);
    WriteFile(in, text);
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // Without a switch, each bare LF gains a CR, while a CRLF and a lone CR stay as they are. With
    // /WU, each CRLF loses its CR and the lone CR is dropped, so "lone\rend" becomes "loneend".
    const std::vector<Case> cases = {
        {{in, out}, "\r\nlf\r\ncrlf\r\nlone\rend"},
        {{in, out, "/WU"}, "\nlf\ncrlf\nloneend"},
        {{in, out, "/wu"}, "\r\nlf\r\ncrlf\r\nlone\rend"},  // lower case does not switch
    };
    for (const Case& c : cases) {
        // Removing the output first keeps a file left by an earlier case from passing for this
        // one.
        fs::remove(out);
        const auto r = RunProgram("linend", c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(out), c.expected) << c.args.size();
    }
}

TEST_F(LinendProgram, SwitchWrittenFirstIsTakenAsTheInputName)
{
    WriteFile(in, "a\n");
    // The switch is positional, so "/WU" in first place is opened as the input file. The run fails
    // there, before any output is made.
    const auto r = RunProgram("linend", {"/WU", in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("linend: input file /WU: No such file or directory"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(out));
    EXPECT_FALSE(Exists("/WU"));
}

TEST_F(LinendProgram, AFolderNamedWuerthDoesNotSwitchTheConversion)
{
    // The folder's name contains the letters WU, yet the conversion stays LF to CRLF.
    const std::string wuerth = dir + "/WUERTH";
    fs::create_directory(wuerth);
    WriteFile(wuerth + "/in.txt", "x\ny\n");
    const auto r = RunProgram("linend", {wuerth + "/in.txt", wuerth + "/out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(wuerth + "/out.txt"), "x\r\ny\r\n");
}

TEST_F(LinendProgram, QuotedNameWithABlankAndWindowsPaths)
{
    fs::create_directories(prefix.DriveC() + "/My Import");
    WriteFile(prefix.DriveC() + "/My Import/in file.txt", "1\n2\n");
    // A shell hands the name over as one argument; the text rebuilt from the
    // arguments quotes it, and the splitter takes it whole again.
    const auto r = RunProgram("linend", {"C:\\MY IMPORT\\IN FILE.TXT", "c:\\my import\\Out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The upper-case input path and the lower-case "my import" both find the existing "My Import"
    // folder, and the new file keeps the case written in its own name, "Out.txt".
    EXPECT_EQ(ReadFile(prefix.DriveC() + "/My Import/Out.txt"), "1\r\n2\r\n");

    // A relative Windows name against the working directory.
    const auto rel = RunProgram("linend", {"IN FILE.TXT", "Rel.txt", "/WU"}, prefix.DriveC() + "/My Import");
    // The input is still the untouched "1\n2\n", and /WU on text with only LF line ends leaves it
    // byte for byte.
    EXPECT_EQ(rel.status, 0) << rel.err;
    EXPECT_EQ(ReadFile(prefix.DriveC() + "/My Import/Rel.txt"), "1\n2\n");
}

TEST_F(LinendProgram, UsageGoesToStandardOutput)
{
    // "/?" in the switch place prints the usage and exits 0 without writing the output.
    const auto r = RunProgram("linend", {in, out, "/?"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Usage: Linend InputFile OutputFile [/WU]\n\nWhere /WU = Win to Unix\n");
    EXPECT_FALSE(Exists(out));
}

TEST_F(LinendProgram, FailuresExitOneAndWriteNothing)
{
    WriteFile(in, "a\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    // Each case must exit 1 with exactly its message on standard error and nothing on standard
    // output. A missing Windows-path input names both the written name and the host path it maps
    // to, while an unmapped drive letter gets the system-style message instead.
    const std::vector<Case> cases = {
        {"four fields", {in, out, "/WU", "more"}, "Invalid Parameters: " + in + " " + out + " /WU more\n"},
        {"two blanks make four fields", {in, "", out, "/WU"}, "Invalid Parameters: " + in + "  " + out + " /WU\n"},
        {"missing input", {dir + "/missing.txt", out},
         "linend: input file " + dir + "/missing.txt: No such file or directory\n"},
        {"missing input on a Windows path", {"C:\\NONE.TXT", out},
         "linend: input file C:\\NONE.TXT (" + prefix.DriveC() + "/NONE.TXT): No such file or directory\n"},
        {"input on a missing drive", {"Q:\\IN.TXT", out},
         "linend: input file Q:\\IN.TXT: The system cannot find the path specified.\n"},
        {"no names", {}, "linend: no input file given\n"},
        {"no output name", {in}, "linend: no output file given\n"},
        {"output folder missing", {in, dir + "/nofolder/out.txt"},
         "linend: output file " + dir + "/nofolder/out.txt: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = RunProgram("linend", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(Exists(out));
        EXPECT_FALSE(Exists(dir + "/missing.txt")) << "a missing input is never created";
        EXPECT_FALSE(Exists(prefix.DriveC() + "/NONE.TXT"));
    }
    // After all the failures, no name in the folder may start with ".linend-".
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind(".linend-", 0), std::string::npos) << "temporary left behind";
}

TEST_F(LinendProgram, ReplacesAnExistingOutputAndCanConvertAFileIntoItself)
{
    WriteFile(in, "new\n");
    WriteFile(out, "a much longer old content\n");
    auto r = RunProgram("linend", {in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(out), "new\r\n");

    // The input and the output are the same path, and the converted text replaces the original:
    // "new\n" becomes "new\r\n".
    r = RunProgram("linend", {in, in});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(in), "new\r\n");
}

TEST_F(LinendProgram, AReadFailureHalfWayLeavesTheOldOutput)
{
    // A folder as input opens but cannot be read: the conversion fails after
    // the temporary file was made, and the old output stays as it was.
    WriteFile(out, "old\r\n");
    // The trailing slash makes the input the test folder itself.
    const auto r = RunProgram("linend", {dir + "/", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("linend: reading input file " + dir + "/: Is a directory"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(out), "old\r\n");
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind(".linend-", 0), std::string::npos) << "temporary left behind";
}

// A signal that ends linend in the middle of a conversion (ZELComms stops one
// it no longer waits for with SIGTERM) takes its hidden output away: nothing
// is left in the folder but the input. The input is a pipe that is written
// to and then left open, so that linend is caught with its output begun.
TEST_F(LinendProgram, ASignalInTheMiddleLeavesNoTemporaryBehind)
{
    const std::string work = dir + "/work";
    testsupport::MakeFolders(work);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string fifo = work + "/in.fifo";
        // Each signal gets a new FIFO, which is removed at the end of its pass so that the next
        // mkfifo succeeds.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        testsupport::Started linend(testsupport::BinPath("linend"), {fifo, work + "/out.txt"});
        // Opening a FIFO for writing blocks until a reader opens it, so once this returns, linend
        // has the input open.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, "begun\n", 6), 6);
        // The temporary counts as begun only when it is non-empty, which means linend has read
        // "begun\n" and written part of its conversion.
        const auto temporary = [&] {
            for (const auto& e : fs::directory_iterator(work))
                if (e.path().filename().string().rfind(".linend-", 0) == 0 && fs::file_size(e.path()) > 0)
                    return true;
            return false;
        };
        // The loop polls up to 5000 times, calling ReadFor(1) between checks.
        for (int i = 0; i < 5000 && !temporary(); ++i)
            linend.ReadFor(1);
        ASSERT_TRUE(temporary()) << "linend has not begun its output";

        linend.Signal(signal);

        // The writer stays open until after the wait, so linend never reaches the end of its input
        // and only the signal ends it. The expected status for SIGTERM is 128 + 15 = 143.
        EXPECT_EQ(linend.Wait(5000), 128 + signal) << linend.err;
        ::close(writer);
        fs::remove(fifo);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(work))
            left.push_back(e.path().filename().string());
        // Neither the temporary nor out.txt may remain.
        EXPECT_EQ(left, std::vector<std::string>{}) << "neither a temporary nor an output";
    }
}
