// Starting another program and waiting for it with the window kept live.
#include "RunAndWait.h"

#include "error.h"
#include "hooks.h"
#include "process.h"

namespace TCommon {

namespace {

constexpr int64_t kPollMs = 100;
constexpr int64_t kGraceMs = 5000;  // between SIGTERM and SIGKILL
constexpr int32_t kTimedOut = 99;
constexpr int32_t kFailed = 1;
constexpr const char* kTimedOutText = "The process has timed out.";
constexpr const char* kStoppedText = "The process was stopped.";

// Asks the program to end, gives it the grace time, then kills it; its exit code.
int32_t Stop(platform::ChildProcess& child)
{
    child.RequestEnd();
    const int64_t asked = platform::MonotonicMs();
    for (;;) {
        if (const std::optional<int> code = child.ExitCode())
            return *code;
        if (platform::MonotonicMs() - asked >= kGraceMs)
            break;
        platform::DoEvents();
        platform::SleepMs(kPollMs);
    }
    child.Kill();
    for (;;) {
        if (const std::optional<int> code = child.ExitCode())
            return *code;
        platform::SleepMs(kPollMs / 10);
    }
}

}  // namespace

// Result 0 ("could not determine whether the process started") does not
// arise here: a program we started is our child and can always be waited for.
// Exit codes are 0 to 255 (128 + the signal number for a program ended by a
// signal), so no program can report 259, the code Windows uses for "still
// running"; a running program is told apart by the poll itself.
int32_t RunAndWait(const std::string& commandLine, int /*windowStyle: no windows here*/, std::string& errorText,
                   int32_t timeoutMs, const std::function<bool()>& stopRequested)
{
    try {
        platform::ChildProcess child(commandLine);
        // Elapsed time on the monotonic clock: it neither wraps nor goes back.
        const int64_t start = platform::MonotonicMs();
        for (;;) {
            const std::optional<int> code = child.ExitCode();
            platform::DoEvents();
            if (!code && stopRequested && stopRequested()) {
                errorText = kStoppedText;
                return Stop(child);
            }
            platform::SleepMs(kPollMs);
            if (platform::MonotonicMs() - start > timeoutMs) {
                // Even when the program ended in this same pass; it is left running otherwise.
                errorText = kTimedOutText;
                return kTimedOut;
            }
            if (code)
                return *code;
        }
    } catch (const platform::Error& e) {
        errorText = e.Description();
        return kFailed;
    }
}

}  // namespace TCommon
