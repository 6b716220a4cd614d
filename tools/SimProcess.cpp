// Starting and stopping zelsim as a child process.
#include "SimProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zelsim {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0, so after the deadline poll returns at once instead of getting a negative, endless
// wait.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

int StatusOf(int wstatus)
{
    // Follows the shell convention: a child ended by SIGTERM (15) gives 128 + 15 = 143.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Reads the first line from fd within the deadline; empty when none came.
std::string ReadLine(int fd, Clock::time_point deadline)
{
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or error gives an empty result, the same as when no line came at all.
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0)
            return {};
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        // A read interrupted by a signal is retried, without counting as the end of the output.
        if (n < 0 && errno == EINTR)
            continue;
        // End of file, for example when the child exits, ends the wait early; a partial line
        // without '\n' is then dropped.
        if (n <= 0)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

}  // namespace

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& args, int readyTimeoutMs)
{
    // argv[0] is the program path; the pointers in argv stay valid because `strings` outlives the
    // execv call.
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int out[2];
    // Both ends are close-on-exec; dup2 onto descriptor 1 makes a copy without that flag, so after
    // exec the child keeps only its standard output on the pipe.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    // The parent's pid is taken before fork so the child can tell whether the parent died before
    // prctl took effect.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("cannot start zelsim: ") + std::strerror(errno));
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent has already gone, and no signal would come for that death, so the child quits
        // before exec.
        if (::getppid() != parent)
            ::_exit(1);
        ::dup2(out[1], 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's write end is closed first, so the child's exit gives end of file here instead
    // of a wait until the timeout.
    device_ = ReadLine(out[0], Clock::now() + std::chrono::milliseconds(readyTimeoutMs));
    ::close(out[0]);
    // An empty path means a timeout, an exit or an empty line; Stop reaps the child so its status
    // can go into the message.
    if (device_.empty()) {
        const int status = Stop(2000);
        throw std::runtime_error(program + " did not get ready (exit status " + std::to_string(status) + ")");
    }
}

SimProcess::~SimProcess()
{
    Stop();
}

int SimProcess::WaitExit(int timeoutMs)
{
    // Once the child has been reaped, its cached status is returned; with no child, the result is
    // the initial -1.
    if (status_ >= 0 || pid_ <= 0)
        return status_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wstatus = 0;
        // A non-blocking reap, checked every 5 ms until the deadline.
        if (::waitpid(pid_, &wstatus, WNOHANG) == pid_)
            return status_ = StatusOf(wstatus);
        // The child keeps running and status_ stays -1, so later calls wait again.
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int SimProcess::Stop(int timeoutMs)
{
    if (status_ >= 0 || pid_ <= 0)
        return status_;
    ::kill(pid_, SIGTERM);
    // WaitExit has already reaped the child and stored status_ when it returns 0 or more.
    if (WaitExit(timeoutMs) >= 0)
        return status_;
    ::kill(pid_, SIGKILL);
    // After SIGKILL, a blocking wait reaps the child, so none is left unreaped.
    int wstatus = 0;
    ::waitpid(pid_, &wstatus, 0);
    return status_ = StatusOf(wstatus);
}

}  // namespace zelsim
