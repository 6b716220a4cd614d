// The command-line text rebuilt from arguments, and the one-line pop-up form.
#include "hooks.h"
#include "program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Program, CommandLineTextFromArguments)
{
    using platform::CommandLineText;
    // Arguments are joined by single blanks, so an empty argument shows as two blanks in a row. An
    // argument holding a blank is wrapped in quotes, but one that already carries quotes is left
    // as it is.
    EXPECT_EQ(CommandLineText(std::vector<std::string>{}), "");
    EXPECT_EQ(CommandLineText({"/INVOICE", "/U"}), "/INVOICE /U");
    EXPECT_EQ(CommandLineText({"/IP:C:\\MY IMPORT", "x"}), "\"/IP:C:\\MY IMPORT\" x");
    EXPECT_EQ(CommandLineText({"/IP:\"C:\\MY IMPORT\""}), "/IP:\"C:\\MY IMPORT\"") << "already quoted";
    EXPECT_EQ(CommandLineText({"a", "", "b"}), "a  b") << "an empty argument stays an empty field";
}

TEST(Program, PopUpTextOnOneLine)
{
    // CR LF, CR and LF each become one blank, a tab becomes a dot, and the title leads followed by
    // ": ". An empty title falls back to the program name.
    EXPECT_EQ(platform::StderrLineFor("a\r\nb\rc\nd\te", "Title"), "Title: a b c d.e");
    EXPECT_EQ(platform::StderrLineFor("x", ""), platform::ProgramName() + ": x");
    EXPECT_EQ(platform::ProgramName(), "unit_tests");
}

TEST(Program, StandardDescriptorsLeftClosedAreNeverTakenByAFile)
{
    // Descriptors 1 and 2 are closed only in a forked child, so the runner's own output stays
    // open. The child exits 0 only if the next file opened got a number above 2 and both 1 and 2
    // are valid again.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As a scheduler might start us: no standard output or error.
        ::close(1);
        ::close(2);
        platform::OpenMissingStandardStreams();
        const int file = ::open("/proc/self/exe", O_RDONLY);
        ::_exit(file > 2 && ::fcntl(1, F_GETFD) != -1 && ::fcntl(2, F_GETFD) != -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a file was opened as 1 or 2";
}

TEST(Program, HooksCanBeReplacedForAScope)
{
    int64_t now = 1000;
    std::vector<std::string> shown;
    {
        platform::Hooks fake;
        fake.monotonicMs = [&] { return now; };
        fake.sleepMs = [&](int64_t ms) { now += ms; };
        fake.messageBox = [&](int, const std::string& text, const std::string&) {
            shown.push_back(text);
            return 1;
        };
        // ScopedHooks keeps the fake clock, sleep and message box in force to the end of this
        // block. SleepMs moves the fake clock from 1000 to 1250.
        platform::ScopedHooks scope(fake);
        platform::SleepMs(250);
        EXPECT_EQ(platform::MonotonicMs(), 1250);
        platform::MessageBox(16, "boom", "");
        platform::DoEvents();  // the default pump stays in force and does nothing
    }
    // After the block, the recorded message box text remains, and MonotonicMs no longer reads the
    // fake value.
    EXPECT_EQ(shown, std::vector<std::string>{"boom"});
    EXPECT_NE(platform::MonotonicMs(), 1250) << "the real clock is back";
}
