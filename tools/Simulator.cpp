// The simulator's loop: the line in both directions, the port's openings and
// closings, and the timers of the call.
#include "Simulator.h"

#include "Hosts.h"
#include "SimPty.h"
#include "prefix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <unistd.h>

namespace zelsim {

namespace {

using Clock = LinePacer::Clock;

constexpr auto kLongestWait = std::chrono::milliseconds(200);
constexpr auto kRetryWait = std::chrono::milliseconds(5);

int PollTimeoutMs(Clock::duration wait)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
    return micros <= 0 ? 0 : static_cast<int>((micros + 999) / 1000);
}

}  // namespace

Simulator::Simulator(SimConfig config)
    : config_(std::move(config)), inPacer_(config_.rate), outPacer_(config_.rate)
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
}

Simulator::~Simulator()
{
    Stop();
    session_.reset();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void Simulator::Open()
{
    try {
        CheckHost(config_.unknown.host, config_.unknown.hostOptions);
        for (const auto& [number, entry] : config_.phoneBook)
            CheckHost(entry.host, entry.hostOptions);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(e.what());
    }
    start_ = Clock::now();
    pty_ = std::make_unique<Pty>();
    watch_ = std::make_unique<PortWatch>(pty_->DevicePath());
    speed_ = pty_->Speed();
    if (!config_.transcript.empty())
        transcript_.Open(config_.transcript);
    if (config_.linkInPrefix)
        platform::EnsurePrefix();
    if (!config_.link.empty())
        link_ = std::make_unique<DeviceLink>(config_.link, pty_->DevicePath());
    session_ = std::make_unique<ModemSession>(config_, static_cast<SessionOutput&>(*this));
    Note("ready " + pty_->DevicePath());
}

const std::string& Simulator::DevicePath() const
{
    static const std::string none;
    return pty_ ? pty_->DevicePath() : none;
}

int Simulator::Run()
{
    struct MarkFinished {
        Simulator& sim;
        ~MarkFinished()
        {
            const std::lock_guard<std::mutex> lock(sim.finishedMutex_);
            sim.finished_ = true;
            sim.finishedChanged_.notify_all();
        }
    } mark{*this};
    if (!pty_)
        throw std::logic_error("Simulator::Run before Open");
    RunLoop();
    return 0;
}

void Simulator::RequestStop() noexcept
{
    stopRequested_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite_, &byte, 1);
}

void Simulator::Start()
{
    Open();
    thread_ = std::thread([this] {
        try {
            Run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zelsim: %s\n", e.what());
        }
    });
}

bool Simulator::WaitFinished(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(finishedMutex_);
    return finishedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_; });
}

void Simulator::Stop()
{
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

bool Simulator::Finished() const
{
    if (stopRequested_)
        return true;
    if (config_.calls > 0 && callsEnded_ >= config_.calls)
        return true;
    return config_.lifetimeMs > 0 && NowMs() >= config_.lifetimeMs;
}

void Simulator::RunLoop()
{
    while (!Finished()) {
        HandlePortChanges();
        NoteSpeedChange();
        if (PortOpen())
            ReadInput();
        else
            ReadWhileClosed();
        session_->OnTime();
        WriteDueOutput();
        if (Finished())
            break;
        WaitForWork();
    }
    HandlePortChanges();  // a closing that came before the stop belongs in the transcript
    Note("stop");
}

void Simulator::WaitForWork()
{
    const auto now = Clock::now();
    auto until = now + kLongestWait;
    const auto consider = [&until](Clock::time_point at) { until = std::min(until, at); };
    if (PortOpen() && !output_.empty())
        consider(std::max(output_.front().due, output_.front().recorded ? now + kRetryWait : now));
    if (const auto due = session_->NextTimeMs())
        consider(start_ + std::chrono::milliseconds(*due));
    if (config_.lifetimeMs > 0)
        consider(start_ + std::chrono::milliseconds(config_.lifetimeMs));
    const bool inputAllowed = !PortOpen() || now >= inPacer_.FreeAt();
    if (!inputAllowed)
        consider(inPacer_.FreeAt());

    pollfd fds[3] = {{wakeRead_, POLLIN, 0}, {watch_->Fd(), POLLIN, 0}, {pty_->MasterFd(), POLLIN, 0}};
    ::poll(fds, inputAllowed ? 3 : 2, PollTimeoutMs(until - now));
    char drain[64];
    while (::read(wakeRead_, drain, sizeof drain) > 0) {
    }
}

// The port counts as open from the first opening to the last closing:
// another process that opens it while the program has it (a second program
// that is then refused) neither answers nor hangs up the call.
void Simulator::HandlePortChanges()
{
    for (const int change : watch_->Changes())
        changes_.push_back(change);
    while (!changes_.empty()) {
        const int change = changes_.front();
        changes_.pop_front();
        if (change > 0 && openers_++ == 0)
            PortOpened();
        else if (change < 0 && openers_ > 0 && --openers_ == 0)
            PortClosed(OpeningQueued());
        else if (change == 0)
            Note("openings and closings of the port were lost");
    }
}

// The transcript shows each change of speed an opener makes (a real modem
// would follow it): "speed 9600".
void Simulator::NoteSpeedChange()
{
    const int speed = pty_->Speed();
    if (speed == speed_)
        return;
    speed_ = speed;
    Note("speed " + std::to_string(speed));
}

bool Simulator::OpeningQueued() const
{
    return std::find(changes_.begin(), changes_.end(), +1) != changes_.end();
}

void Simulator::PortOpened()
{
    const auto now = Clock::now();
    inPacer_.FreeFrom(now);
    outPacer_.FreeFrom(now);
    Note("open");
    if (!carried_.empty())
        TakeIn(std::exchange(carried_, {}));
}

void Simulator::PortClosed(bool reopened)
{
    if (!reopened) {
        const std::string last = ReadBeforeClosing();  // the call's last bytes
        if (!last.empty())
            TakeIn(last);
    }
    output_.clear();
    session_->OnPortClosed();
    pty_->DiscardUnread();
    pty_->MakeRaw();
    pty_->ClearExclusive();
    Note("hangup");
    ++callsEnded_;
}

// Takes in one slice of what the program wrote, when the line's pacing allows.
void Simulator::ReadInput()
{
    if (Clock::now() < inPacer_.FreeAt())
        return;
    char buffer[4096];
    const ssize_t n = ::read(pty_->MasterFd(), buffer, std::min(inPacer_.Slice(), sizeof buffer));
    if (n > 0)
        TakeIn(std::string_view(buffer, static_cast<size_t>(n)));
}

// Bytes that reach the master after the closing was handled: the transcript
// keeps them as the ended call's.
void Simulator::ReadWhileClosed()
{
    const std::string late = ReadBeforeClosing();
    if (!late.empty())
        transcript_.Record(NowMs(), "program", late);
}

// Everything waiting on the master, as long as no new opening has been
// queued: an opener's opening is queued before it can write, so with none
// queued after the read, the bytes came before the last closing. Otherwise
// they may be the new opener's and wait for its call.
std::string Simulator::ReadBeforeClosing()
{
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pty_->MasterFd(), buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.empty())
        return bytes;
    for (const int change : watch_->Changes())
        changes_.push_back(change);
    if (OpeningQueued()) {
        carried_ += bytes;
        return {};
    }
    return bytes;
}

void Simulator::TakeIn(std::string_view bytes)
{
    transcript_.Record(NowMs(), "program", bytes);
    inPacer_.Take(bytes.size(), Clock::now());
    session_->OnBytes(bytes);
}

void Simulator::WriteDueOutput()
{
    const auto now = Clock::now();
    while (PortOpen() && !output_.empty() && output_.front().due <= now) {
        HandlePortChanges();  // never write to a port the program has just closed
        if (!PortOpen() || output_.empty())
            return;
        Chunk& chunk = output_.front();
        if (!chunk.recorded) {
            transcript_.Record(NowMs(), "sim", chunk.bytes);
            chunk.recorded = true;
        }
        const ssize_t n = ::write(pty_->MasterFd(), chunk.bytes.data() + chunk.written,
                                  chunk.bytes.size() - chunk.written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the program is not reading: the rest leaves on a later pass
        chunk.written += static_cast<size_t>(n);
        if (chunk.written < chunk.bytes.size())
            return;
        output_.pop_front();
    }
}

void Simulator::Send(std::string bytes, bool hostData)
{
    if (!PortOpen() || bytes.empty())
        return;
    const size_t size = bytes.size();
    output_.push_back(Chunk{std::move(bytes), outPacer_.Take(size, Clock::now()), hostData});
}

void Simulator::DiscardHostData()
{
    std::erase_if(output_, [](const Chunk& chunk) { return chunk.hostData && !chunk.recorded; });
    outPacer_.FreeFrom(output_.empty() ? Clock::now() : output_.back().due);
}

void Simulator::Note(std::string_view event)
{
    transcript_.Record(NowMs(), "event", event);
}

int64_t Simulator::NowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
}

}  // namespace zelsim
