// The modem simulator: a pseudo-terminal on which it plays a Hayes modem
// and, once a dial connects, the host dialogue that the phone book names for
// the number (SimConfig.h has the settings, ModemSession.h the behaviour).
//
// One thread does everything in one loop: it takes in what the program
// writes at the line's rate, notices the program opening and closing the
// port, runs the timers of the call, and writes each chunk (an echo, a
// result line, a piece of host data) with a single write when the line's
// pacing lets it leave. Every wait in the loop is bounded, and a stop request
// ends it within one pass.
//
// Use in a test:
//     zelsim::Simulator sim(config);
//     sim.Start();                       // opens the line, runs on a thread
//     ... open sim.DevicePath() (or config.link) and talk ...
//     sim.Stop();
// The program zelsim does Open, prints DevicePath, and Run.
#pragma once

#include "LinePacer.h"
#include "ModemSession.h"
#include "SimConfig.h"
#include "SimTranscript.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zelsim {

class Pty;
class PortWatch;
class DeviceLink;

class Simulator : private SessionOutput {
public:
    explicit Simulator(SimConfig config);
    ~Simulator() override;  // stops the thread, removes the link
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pseudo-terminal, makes the link and the transcript. Throws
    // std::runtime_error, naming what failed.
    void Open();
    // The device (/dev/pts/N); valid after Open.
    const std::string& DevicePath() const;
    // The loop, until a stop request, the call limit or the lifetime. Returns 0.
    int Run();
    // Ends Run within one pass; safe from any thread and from a signal handler.
    void RequestStop() noexcept;

    // For tests: Open, then Run on a thread of its own.
    void Start();
    // Waits up to timeoutMs for Run to end (the call limit, the lifetime); true if it has.
    bool WaitFinished(int timeoutMs);
    // RequestStop, and waits for the thread.
    void Stop();
    // How many times the program has closed the port so far.
    int64_t CallsEnded() const { return callsEnded_; }

private:
    struct Chunk {
        std::string bytes;
        LinePacer::Clock::time_point due;
        bool hostData = false;
        bool recorded = false;
        size_t written = 0;
    };

    void RunLoop();
    void WaitForWork();
    void HandlePortChanges();
    // From the first opening to the last closing.
    bool PortOpen() const { return openers_ > 0; }
    void NoteSpeedChange();
    bool OpeningQueued() const;
    void PortOpened();
    // reopened: the next opening already waits in the queue.
    void PortClosed(bool reopened);
    void ReadInput();
    void ReadWhileClosed();
    std::string ReadBeforeClosing();
    void TakeIn(std::string_view bytes);
    void WriteDueOutput();
    bool Finished() const;

    // SessionOutput
    void Send(std::string bytes, bool hostData) override;
    void DiscardHostData() override;
    void Note(std::string_view event) override;
    int64_t NowMs() const override;

    SimConfig config_;
    std::unique_ptr<Pty> pty_;
    std::unique_ptr<PortWatch> watch_;
    std::unique_ptr<DeviceLink> link_;
    TranscriptWriter transcript_;
    LinePacer::Clock::time_point start_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopRequested_{false};
    std::atomic<int64_t> callsEnded_{0};

    std::deque<int> changes_;  // openings (+1) and closings (-1) read from the watch, not yet handled
    int openers_ = 0;          // descriptors of the device open in other processes
    int speed_ = 0;            // the line's speed, as last noted
    std::string carried_;  // bytes that may be the next opener's
    LinePacer inPacer_;
    LinePacer outPacer_;
    std::deque<Chunk> output_;
    std::unique_ptr<ModemSession> session_;

    std::thread thread_;
    std::mutex finishedMutex_;
    std::condition_variable finishedChanged_;
    bool finished_ = false;
};

}  // namespace zelsim
