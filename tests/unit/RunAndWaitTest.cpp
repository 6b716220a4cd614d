// Starting real programs and waiting for them, on a fake clock that the
// 100 ms sleeps advance (each sleep lasts 2 ms of real time).
#include "FileUtils.h"
#include "RunAndWait.h"
#include "TempPrefix.h"
#include "hooks.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using TCommon::RunAndWait;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// A time-out no test reaches: at 100 fake ms per pass it would take 20 million passes, and it
// still fits in an int32_t.
constexpr int32_t kForever = 2000000000;

// Each test gets its own temporary drive C and a fake clock. Every sleep is recorded and moves the
// fake time forward by the amount asked, while real time moves only realSleepMs. This lets the
// started program really progress while long waits finish quickly.
class RunAndWaitTest : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string c = prefix.DriveC();
    int64_t now = 5000;
    int pumps = 0;
    // The real time that each fake sleep costs. One test raises it so that the program surely ends
    // between two passes.
    int realSleepMs = 2;
    std::vector<int64_t> sleeps;
    // Declared last because members are built in declaration order. The lambdas from Fake()
    // capture this and read now, sleeps and pumps, which therefore already exist.
    platform::ScopedHooks hooks{Fake()};

    // Relative names written by the programs, such as pid.txt and arg.txt, land in drive C.
    void SetUp() override { ASSERT_EQ(::chdir(c.c_str()), 0); }

    platform::Hooks Fake()
    {
        platform::Hooks h;
        h.monotonicMs = [this] { return now; };
        h.sleepMs = [this](int64_t ms) {
            sleeps.push_back(ms);
            now += ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(realSleepMs));
        };
        h.pumpEvents = [this] { ++pumps; };
        return h;
    }
};

// Sends one of our descriptors to a file for a scope.
class Capture {
public:
    // Keeps a duplicate of fd so it can be restored later, then points fd at the truncated file.
    // The file's own descriptor is closed because fd now refers to the file.
    Capture(int fd, const std::string& file) : fd_(fd)
    {
        std::fflush(nullptr);  // what was printed before goes where it was meant to
        saved_ = ::dup(fd);
        const int to = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(to, fd);
        ::close(to);
    }
    // Flushes first, so that text buffered while fd was redirected reaches the file and not the
    // restored stream.
    ~Capture()
    {
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
    }

private:
    int fd_;
    int saved_ = -1;
};

}  // namespace

TEST_F(RunAndWaitTest, ReturnsTheProgramsExitCodeAndLeavesTheTextAlone)
{
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"sh -c \"exit 0\"", 0},
        {"sh -c \"exit 3\"", 3},
        {"sh -c \"exit 99\"", 99},  // its own 99, not a time-out
        {"sh -c \"kill -TERM $$\"", 128 + SIGTERM},
    };
    for (const auto& [line, code] : cases) {
        std::string errorText = "unchanged";
        EXPECT_EQ(RunAndWait(line, 1, errorText, kForever), code) << line;
        EXPECT_EQ(errorText, "unchanged") << line;
    }
    // Each wait pass pumps once and sleeps once, so the two counts must match.
    EXPECT_EQ(pumps, static_cast<int>(sleeps.size())) << "one pump per pass";
    for (int64_t ms : sleeps)
        EXPECT_EQ(ms, 100);
}

// 150 ms time-out: the first pass sees 100 elapsed, which is not over 150, and then sleeps 700
// real ms. The second pass sees 200, which is over 150, and gives 99 although the program has
// ended.
TEST_F(RunAndWaitTest, AProgramThatEndsInThePassWhereTheTimeOutPassesGives99)
{
    // Still running at the first pass's question, surely ended by the second's.
    realSleepMs = 700;
    std::string errorText;
    EXPECT_EQ(RunAndWait("sleep 0.2", 1, errorText, 150), 99);
    EXPECT_EQ(errorText, "The process has timed out.");
    EXPECT_EQ(pumps, 2);
}

TEST_F(RunAndWaitTest, AnIgnoredChildSignalFromWhoStartedUsHidesNoExitCode)
{
    // Some schedulers start their jobs with SIGCHLD ignored.
    const auto saved = std::signal(SIGCHLD, SIG_IGN);
    std::string errorText;
    const int32_t result = RunAndWait("sh -c \"exit 3\"", 1, errorText, kForever);
    std::signal(SIGCHLD, saved);
    EXPECT_EQ(result, 3) << errorText;
}

TEST_F(RunAndWaitTest, TimeOutLeavesTheProgramRunning)
{
    std::string errorText;
    // The shell execs sleep, so the pid it wrote is the pid of the sleeping process itself.
    EXPECT_EQ(RunAndWait("sh -c \"echo $$ > pid.txt; exec sleep 30\"", 1, errorText, 1000), 99);
    EXPECT_EQ(errorText, "The process has timed out.");
    EXPECT_EQ(pumps, 11) << "elapsed 1100 ms is the first to exceed 1000";

    pid_t pid = 0;
    // Polls for up to 500 × 10 ms of real time. A pid counts only once its newline is written, so
    // a half-written file is never parsed.
    for (int i = 0; i < 500 && pid == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string text = testsupport::Exists(c + "/pid.txt") ? ReadFile(c + "/pid.txt") : "";
        if (!text.empty() && text.back() == '\n')
            pid = static_cast<pid_t>(std::stol(text));
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    // WNOHANG returns 0 while the child is still alive. It is then killed and reaped so no process
    // outlives the test.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "still running";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

TEST_F(RunAndWaitTest, AProgramThatCannotBeStartedGivesOneAndTheDescription)
{
    std::string errorText;
    EXPECT_EQ(RunAndWait("nosuch.exe a b", 1, errorText, kForever), 1);
    EXPECT_EQ(errorText, "nosuch.exe: No such file or directory");
    EXPECT_EQ(pumps, 0) << "nothing is waited for";

    // The file exists, but its interpreter does not, so starting it fails with ENOENT. The message
    // names both the Windows path and the host path it maps to.
    WriteFile(c + "/bad", "#!/nonexistent/interpreter\n");
    ::chmod((c + "/bad").c_str(), 0755);
    EXPECT_EQ(RunAndWait("C:\\BAD.EXE", 1, errorText, kForever), 1);
    EXPECT_EQ(errorText, "C:\\BAD.EXE (" + c + "/bad): No such file or directory");
}

TEST_F(RunAndWaitTest, RunsOurLinendWithWindowsPaths)
{
    WriteFile(c + "/in.txt", "a\nb\n");
    std::string errorText;
    const std::string line = "\"" + TCommon::AppFolder() + "linend.exe\" C:\\IN.TXT C:\\out.txt";
    EXPECT_EQ(RunAndWait(line, 1, errorText, kForever), 0) << errorText;
    EXPECT_EQ(ReadFile(c + "/out.txt"), "a\r\nb\r\n");
}

TEST_F(RunAndWaitTest, AnOutsideProgramGetsHostPaths)
{
    std::string errorText;
    // The Windows path reaches the shell as $1 and comes back as the host path under drive C.
    EXPECT_EQ(RunAndWait("sh -c \"printf %s \\\"$1\\\" > arg.txt\" sh C:\\Import\\A.TXT", 1, errorText, kForever), 0);
    EXPECT_EQ(ReadFile(c + "/arg.txt"), c + "/Import/A.TXT");
}

TEST_F(RunAndWaitTest, AQuotedProgramPathWithABlank)
{
    testsupport::MakeFolders(c + "/My Tools");
    WriteFile(c + "/My Tools/probe", "#!/bin/sh\nexit 7\n");
    ::chmod((c + "/My Tools/probe").c_str(), 0755);
    std::string errorText;
    EXPECT_EQ(RunAndWait("\"C:\\My Tools\\probe.exe\" x", 1, errorText, kForever), 7) << errorText;
}

// A wrapper that alerts on standard error hears only the program's complaints;
// what we printed before starting it comes first.
TEST_F(RunAndWaitTest, TheProgramsOutputAndErrorsGoToOursApart)
{
    const std::string out = prefix.Root() + "/out", err = prefix.Root() + "/err";
    std::string errorText;
    {
        // Both streams are redirected for this scope only. The destructors restore them before the
        // files are read.
        Capture toOut(1, out), toErr(2, err);
        std::fputs("ours\n", stdout);
        EXPECT_EQ(RunAndWait("sh -c \"echo to-out; echo to-err >&2\"", 1, errorText, kForever), 0);
    }
    EXPECT_EQ(ReadFile(out), "ours\nto-out\n");
    EXPECT_EQ(ReadFile(err), "to-err\n");
}

// An abort (the Abort button, the window closing, a signal) ends the wait:
// the program is asked to end, and killed if it has not 5 s later.
TEST_F(RunAndWaitTest, AStopRequestEndsTheProgramAskingFirstThenKilling)
{
    struct Case {
        const char* line;
        int32_t code;
        bool killed;  // outlived the 5 s grace
    };
    const Case cases[] = {
        {"sleep 30", 128 + SIGTERM, false},
        {"sh -c \"trap '' TERM; exec sleep 30\"", 128 + SIGKILL, true},  // ignores SIGTERM
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        int asked = 0;
        int64_t stoppedAt = -1;
        // Answers no on the first two calls. On the third it records the fake time of the stop and
        // answers yes from then on.
        const auto stop = [&] {
            if (++asked == 3 && stoppedAt < 0)
                stoppedAt = now;
            return stoppedAt >= 0;
        };
        std::string errorText;
        const auto start = std::chrono::steady_clock::now();

        EXPECT_EQ(RunAndWait(k.line, 1, errorText, kForever, stop), k.code);

        EXPECT_EQ(errorText, "The process was stopped.");
        // The program counts as killed exactly when at least 5000 fake ms, or 50 passes, went by
        // after the stop.
        EXPECT_EQ(now - stoppedAt >= 5000, k.killed) << now - stoppedAt;
        // Those 50 passes cost about 100 ms of real time, far below the program's own 30 s sleep.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "never the program's 30 s";
    }
}
