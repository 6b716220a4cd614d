// A program started for an end-to-end test, its standard output and error
// read as they come, so a test can wait for a line, signal it, and collect
// its exit status.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

// A started program whose standard output and error are read as they come.
class Started {
    using Clock = std::chrono::steady_clock;

public:
    Started(const std::string& program, const std::vector<std::string>& args, const std::string& workDir = "")
    {
        int outPipe[2];
        int errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        if (!workDir.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        outFd_ = outPipe[0];
        errFd_ = errPipe[0];
    }
    ~Started()
    {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (outFd_ >= 0)
            ::close(outFd_);
        if (errFd_ >= 0)
            ::close(errFd_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // Reads until standard output holds `text`; false after timeoutMs.
    bool WaitForOutput(const std::string& text, int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.find(text) == std::string::npos) {
            if (Clock::now() >= deadline || !ReadSome(deadline))
                return false;
        }
        return true;
    }

    // Reads what comes for `ms`, leaving the program running.
    void ReadFor(int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && ReadSome(until, false)) {
        }
    }

    void Signal(int signal) { ::kill(pid_, signal); }
    pid_t Pid() const { return pid_; }

    // The exit status once the program has ended and its output is read;
    // -1 when it is still running after timeoutMs (it is then killed).
    int Wait(int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (ReadSome(deadline)) {
        }
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_)
            return -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return Clock::now() < deadline ? status_ : -1;
    }

    std::string out;
    std::string err;

private:
    // Takes what either pipe has; false once both have ended or the deadline
    // has passed (when the program is killed, unless told otherwise).
    bool ReadSome(Clock::time_point deadline, bool killAtDeadline = true)
    {
        if (outFd_ < 0 && errFd_ < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            if (killAtDeadline)
                ::kill(pid_, SIGKILL);
            return false;
        }
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};  // poll skips a closed (negative) one
        ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 200)));
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd_ : errFd_;
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
            } else {
                ::close(fd);
                fd = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int status_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
};

}  // namespace testsupport
