// zelsim as a child process, for tests that want the simulator outside their
// own process: starts it, waits for its ready line, and stops it with SIGTERM
// (SIGKILL if it does not end in time). The child gets SIGTERM when its
// parent dies, so a crashed test leaves no simulator behind.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace zelsim {

class SimProcess {
public:
    // Starts `program` (the path of zelsim) with `args` and waits up to
    // readyTimeoutMs for the device path on its standard output. Throws
    // std::runtime_error, with the exit status if it ended first.
    SimProcess(const std::string& program, const std::vector<std::string>& args, int readyTimeoutMs = 10000);
    ~SimProcess();  // Stop()
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& DevicePath() const { return device_; }
    pid_t Pid() const { return pid_; }

    // Sends SIGTERM and waits up to timeoutMs, then SIGKILL. Returns the exit
    // status (128 + signal when killed by one); later calls return it again.
    int Stop(int timeoutMs = 5000);
    // Waits up to timeoutMs for the child to end on its own (a call limit);
    // returns its exit status, or -1 if it is still running.
    int WaitExit(int timeoutMs);

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string device_;
};

}  // namespace zelsim
