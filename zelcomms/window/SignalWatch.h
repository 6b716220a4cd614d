// SIGINT and SIGTERM during a run: the first aborts the call like the Abort
// button and closing the window; a second ends the program at once.
//
// For the first signal the handler only writes a byte to a pipe (a
// self-pipe); the read end is watched by the event processing, so the
// program learns of the signal at its next pump, on its own thread, where it
// may touch the window and the port. A second signal ends the program from
// the handler itself, whether it is pumping or not: a started program being
// waited for is killed, the open port is hung up (DTR dropped, exclusive mode
// cleared) and the exit status is 1.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace frmZELComms {

class SignalWatch final : public QObject {
public:
    // Installs the handlers; `onFirst` runs for the first signal, from the
    // event processing.
    explicit SignalWatch(std::function<void()> onFirst);
    ~SignalWatch() override;  // puts the previous handlers back
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // True once a signal has been taken in.
    bool Signalled() const { return taken_; }

private:
    void TakeSignals();

    std::function<void()> onFirst_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool taken_ = false;
};

}  // namespace frmZELComms
