// Windows-style command lines: splitting, finding the program, and the
// arguments a program of our own or an outside program gets.
#include "FileUtils.h"
#include "TempPrefix.h"
#include "command.h"
#include "error.h"
#include "program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using platform::ResolveCommand;
using platform::SplitCommandLine;
using testsupport::TempPrefix;
using Words = std::vector<std::string>;

namespace {

// Puts PATH in force for a scope.
class ScopedPath {
public:
    // The PATH in force is saved, as an empty string when unset, and put back on destruction. A
    // PATH that was unset therefore comes back set but empty.
    explicit ScopedPath(const std::string& value) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// The file gets a shell shebang and mode 0755, so a search for runnable programs finds it.
void WriteProgram(const std::string& path, const std::string& script)
{
    testsupport::WriteFile(path, "#!/bin/sh\n" + script + "\n");
    ::chmod(path.c_str(), 0755);
}

// Returns the description of the platform::Error that ResolveCommand throws, or "(found)" when the
// command resolves. Any other exception type passes through to the test.
std::string ErrorOf(const std::string& commandLine)
{
    try {
        ResolveCommand(commandLine);
    } catch (const platform::Error& e) {
        return e.Description();
    }
    return "(found)";
}

}  // namespace

TEST(StartCommand, SplitsTheWayWindowsProgramsDo)
{
    // Backslashes are literal unless a run of them ends at a quote. An odd count 2n+1 gives n
    // backslashes and a literal quote; an even count 2n gives n backslashes, and the quote then
    // opens or closes a group. A doubled quote inside quotes gives one quote, an empty pair gives
    // an empty argument, and tabs separate like blanks.
    const std::vector<std::pair<std::string, Words>> cases = {
        {"a b  c", {"a", "b", "c"}},
        {"  prog  ", {"prog"}},
        {"", {}},
        {"\"C:\\My Tools\\linend.exe\" C:\\IN.TXT C:\\OUT.TXT", {"C:\\My Tools\\linend.exe", "C:\\IN.TXT", "C:\\OUT.TXT"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\\\\b C:\\x\\", {"prog", "a\\\\b", "C:\\x\\"}},  // backslashes literal
        {"prog a\\\"b", {"prog", "a\"b"}},                        // 2n+1 before a quote: literal quote
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},                // 2n before a quote: n, and the quote groups
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},                    // "" inside quotes
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog\t\"tab\targ\"", {"prog", "tab\targ"}},
        {"C:\\dir\\prog\\\"x", {"C:\\dir\\prog\\\"x"}},  // the program's name takes no backslash rules
    };
    for (const auto& [line, words] : cases)
        EXPECT_EQ(SplitCommandLine(line), words) << line;
}

TEST(StartCommand, OurOwnProgramGetsWindowsPathsUnchanged)
{
    TempPrefix prefix;
    const std::string linend = platform::ProgramFolderHost() + "/linend";
    // A bare "linend.exe" and the quoted upper-case app-folder path both resolve to the host's
    // linend. It is marked ours, and its Windows-path arguments are passed unchanged.
    for (const std::string& line : {std::string("linend.exe C:\\IN.TXT D:\\out"),
                                    "\"" + TCommon::AppFolder() + "LINEND.EXE\" C:\\IN.TXT D:\\out"}) {
        const platform::Command command = ResolveCommand(line);
        EXPECT_EQ(command.program, linend) << line;
        EXPECT_TRUE(command.ours) << line;
        EXPECT_EQ(command.args, (Words{"C:\\IN.TXT", "D:\\out"})) << line;
    }
}

TEST(StartCommand, AnOutsideProgramGetsHostPaths)
{
    TempPrefix prefix;
    const std::string tools = prefix.Root() + "/tools";
    testsupport::MakeFolders(tools);
    WriteProgram(tools + "/unzip", "exit 0");
    ScopedPath path(tools);

    // Arguments with a drive letter, an absolute path and an existing drive are mapped under
    // DriveC with forward slashes. "Q:\none" names a drive that does not exist and "C:rel" is
    // drive-relative, so both are passed as written.
    const platform::Command command = ResolveCommand("unzip.exe -o -j C:\\HOST\\A.ZIP c:/x Q:\\none C:rel");
    EXPECT_EQ(command.program, tools + "/unzip") << "found without its .exe";
    EXPECT_FALSE(command.ours);
    EXPECT_EQ(command.args, (Words{"-o", "-j", prefix.DriveC() + "/HOST/A.ZIP", prefix.DriveC() + "/x", "Q:\\none", "C:rel"}))
        << "only absolute paths on existing drives are translated";
}

TEST(StartCommand, ABareNameIsNeverTakenFromTheCurrentFolder)
{
    TempPrefix prefix;
    const std::string here = prefix.DriveC() + "/received";
    testsupport::MakeFolders(here);
    WriteProgram(here + "/tarqprobe", "exit 0");
    ASSERT_EQ(::chdir(here.c_str()), 0);
    // The empty entry, "." and the relative "received" all name the current folder, yet the bare
    // name is still not found through any of them.
    ScopedPath path(":.:received:/nonexistent");

    EXPECT_EQ(ErrorOf("tarqprobe"), "tarqprobe: No such file or directory");
    EXPECT_EQ(ErrorOf("tarqprobe.exe x"), "tarqprobe.exe: No such file or directory");
    EXPECT_EQ(ErrorOf(".\\tarqprobe"), "(found)") << "a name with a folder is the caller's choice";
}

TEST(StartCommand, ProgramsThatCannotBeFound)
{
    TempPrefix prefix;
    testsupport::WriteFile(prefix.DriveC() + "/notrun", "data");
    ::chmod((prefix.DriveC() + "/notrun").c_str(), 0644);

    // Each failure reports the program as written followed by a reason. A missing folder, an
    // unknown drive, a file without execute permission, a bare drive root and a blank line each
    // get their own reason.
    EXPECT_EQ(ErrorOf("C:\\NOPE\\x.exe a"), "C:\\NOPE\\x.exe: No such file or directory");
    EXPECT_EQ(ErrorOf("Q:\\x.exe"), "Q:\\x.exe: The system cannot find the path specified.");
    EXPECT_EQ(ErrorOf("C:\\notrun.exe"), "C:\\notrun.exe: Permission denied");
    EXPECT_EQ(ErrorOf("C:\\"), "C:\\: No such file or directory");
    EXPECT_EQ(ErrorOf("   "), "(no program named): No such file or directory");
}
