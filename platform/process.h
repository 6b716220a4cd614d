// A started program, watched without blocking.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

class ChildProcess {
public:
    // Starts the program of a Windows-style command line (see command.h). Its
    // standard output and standard error are ours, its standard input is
    // /dev/null, and it starts with default signal handling.
    // Raises Error naming the program when it cannot be found or started.
    explicit ChildProcess(std::string_view commandLine);

    // The exit code once the program has ended, nothing while it runs. A
    // program ended by a signal gives 128 + the signal number. Raises Error
    // when the program cannot be asked.
    std::optional<int> ExitCode();

    // Asks the program to end (SIGTERM), or ends it outright (SIGKILL). A
    // program that has already ended is left alone.
    void RequestEnd();
    void Kill();

    // A program still running is left running: Windows does not end a
    // program because the one that started it stopped watching. When it
    // ends later, its exit status waits unclaimed until we end.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

private:
    void Send(int signal);

    int pid_ = -1;
    std::optional<int> exitCode_;
};

// For a signal handler about to end the program at once: sends SIGKILL to
// the program being watched, if any, so that it does not go on working on
// the files of a run that has ended. Only async-signal-safe calls.
void KillStartedProgramInSignal();

}  // namespace platform
