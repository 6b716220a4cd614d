// Starting a built program with its output captured in temporary files.
#include "RunProgram.h"

#include "TempPrefix.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace testsupport {

std::string BinPath(const std::string& program) { return std::string(TARQ_BIN_DIR) + "/" + program; }

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir, int timeoutSeconds)
{
    char outName[] = "/tmp/tarq-out-XXXXXX";
    char errName[] = "/tmp/tarq-err-XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    if (outFd < 0 || errFd < 0)
        throw std::runtime_error("mkstemp failed");

    // A name without a slash is taken from the build's bin folder; a name with a slash is run as
    // given.
    const std::string path = program.find('/') == std::string::npos ? BinPath(program) : program;
    std::vector<std::string> argvStrings{path};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    // These pointers point into argvStrings, so that vector must stay unchanged until execv.
    std::vector<char*> argv;
    for (auto& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        // Standard input comes from /dev/null, so the program reads end-of-file instead of waiting
        // on the test's terminal.
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        // Exit 126 means the working directory could not be entered; 127, further down, means
        // execv failed.
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0)
            ::_exit(126);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    RunResult r;
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // Polls every 5 ms without blocking, so the deadline can be checked between polls.
    for (;;) {
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid)
            break;
        // On timeout the child is killed and then reaped with a blocking wait, so the status reads
        // 128 + 9 = 137.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    ::close(outFd);
    ::close(errFd);
    // The output is read only after the child has ended, so the files hold all of it.
    r.out = ReadFile(outName);
    r.err = ReadFile(errName);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}

}  // namespace testsupport
