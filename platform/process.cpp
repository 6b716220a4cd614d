// Starting a program with posix_spawn and polling for its end with waitpid.
#include "process.h"

#include "command.h"
#include "error.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// posix_spawn's attributes and file actions, released on every way out.
class SpawnSetup {
public:
    SpawnSetup()
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
        // Nobody reads a started program's input; its standard output and
        // standard error are ours, so a wrapper that alerts on standard error
        // hears only of what went wrong.
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Our own signal handling (SIGINT, SIGTERM) is not the started program's.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attr, &none);
        ::posix_spawnattr_setsigdefault(&attr, &all);
        ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup()
    {
        ::posix_spawnattr_destroy(&attr);
        ::posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// The program being watched, for the signal handler's last act; 0 when none.
std::atomic<pid_t> g_watched{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// A parent that ignored SIGCHLD (some schedulers do) passes that on to us;
// the kernel would then reap our children itself, and waitpid could never
// read an exit status.
void KeepChildrenForWaiting()
{
    struct sigaction current{};
    if (::sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
        ::signal(SIGCHLD, SIG_DFL);
}

}  // namespace

ChildProcess::ChildProcess(std::string_view commandLine)
{
    const Command command = ResolveCommand(commandLine);
    std::vector<std::string> words{command.program};
    words.insert(words.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    KeepChildrenForWaiting();
    SpawnSetup setup;
    pid_t pid = -1;
    // glibc reports a failed exec here, as the start's own error.
    // What we have printed comes before what the program prints.
    std::fflush(nullptr);
    const int err = ::posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (err != 0)
        throw Error(err, HostErrorText(command.name + " (" + command.program + ")", err));
    pid_ = pid;
    g_watched = pid;
}

ChildProcess::~ChildProcess()
{
    if (g_watched == pid_)
        g_watched = 0;
}

void ChildProcess::RequestEnd() { Send(SIGTERM); }

void ChildProcess::Kill() { Send(SIGKILL); }

// Never to a process that has been reaped: its id may belong to another by now.
void ChildProcess::Send(int signal)
{
    if (pid_ > 0 && !exitCode_)
        ::kill(pid_, signal);
}

void KillStartedProgramInSignal()
{
    const pid_t pid = g_watched.load();
    if (pid > 0)
        ::kill(pid, SIGKILL);
}

std::optional<int> ChildProcess::ExitCode()
{
    if (exitCode_)
        return exitCode_;
    int status = 0;
    pid_t done;
    do
        done = ::waitpid(pid_, &status, WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done < 0) {
        const int err = errno;
        throw Error(err, HostErrorText("process " + std::to_string(pid_), err));
    }
    if (done == 0)
        return std::nullopt;
    exitCode_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    if (g_watched == pid_)
        g_watched = 0;
    return exitCode_;
}

}  // namespace platform
