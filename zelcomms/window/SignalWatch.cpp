// The self-pipe that carries SIGINT and SIGTERM into the event processing.
#include "SignalWatch.h"

#include "process.h"
#include "serialdevice.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace frmZELComms {

namespace {

// The pipe's ends are shared by the handler and the instance. -1 marks the pipe as not open, which
// the destructor checks.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};
struct sigaction g_savedInt {};
struct sigaction g_savedTerm {};

extern "C" void OnSignal(int /*signal*/)
{
    const int saved = errno;
    // fetch_add returns the count before this signal: 0 for the first, 1 or more for any later
    // one.
    if (g_received.fetch_add(1) >= 1) {
        // A second signal: stop a started program, hang up and end here and
        // now, pumping or not.
        platform::KillStartedProgramInSignal();
        platform::HangUpOpenDeviceInSignal();
        _exit(1);
    }
    // If the non-blocking pipe is full the write fails, but a byte already waiting is enough to
    // wake TakeSignals.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    // errno is restored so the interrupted code does not see the handler's write error.
    errno = saved;
}

}  // namespace

SignalWatch::SignalWatch(std::function<void()> onFirst) : onFirst_(std::move(onFirst))
{
    // If the pipe cannot be made, no handlers are installed and the signals keep their previous
    // actions.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_received = 0;
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { TakeSignals(); });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupted instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &g_savedInt);
    ::sigaction(SIGTERM, &action, &g_savedTerm);
}

SignalWatch::~SignalWatch()
{
    if (g_pipe[0] < 0)
        return;
    ::sigaction(SIGINT, &g_savedInt, nullptr);
    ::sigaction(SIGTERM, &g_savedTerm, nullptr);
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalWatch::TakeSignals()
{
    char bytes[16];
    ssize_t n = 0;
    // The loop drains every waiting byte until the non-blocking read fails on an empty pipe.
    // taken_ makes onFirst run only once.
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        if (!taken_ && onFirst_)
            onFirst_();
        taken_ = true;
    }
}

}  // namespace frmZELComms
