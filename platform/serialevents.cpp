// The serial control's events: what each look at the device finds, queued,
// and delivered to the OnComm handler from the event pump.
#include "serialport.h"

#include <array>

namespace platform {

namespace {

// Line-error counters and the event each raises when it grows.
struct CounterEvent {
    int LineErrorCounts::*counter;
    int16_t event;
};
constexpr std::array<CounterEvent, 5> kCounterEvents{{
    {&LineErrorCounts::brk, comEventBreak},
    {&LineErrorCounts::frame, comEventFrame},
    {&LineErrorCounts::overrun, comEventOverrun},
    {&LineErrorCounts::bufferOverrun, comEventRxOver},
    {&LineErrorCounts::parity, comEventRxParity},
}};

// Modem lines and the event each raises when it changes.
struct LineEvent {
    bool ModemLines::*line;
    int16_t event;
};
constexpr std::array<LineEvent, 3> kLineEvents{{
    {&ModemLines::cts, comEvCTS},
    {&ModemLines::dsr, comEvDSR},
    {&ModemLines::cd, comEvCD},
}};

}  // namespace

void SerialPort::PollEvents()
{
    if (!PortOpen() || delivering_)
        return;
    DetectEvents();
    delivering_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{delivering_};
    while (!pending_.empty() && PortOpen()) {
        commEvent_ = pending_.front();
        pending_.pop_front();
        if (onComm_)
            onComm_();
    }
}

void SerialPort::DetectEvents()
{
    DetectLineChanges();
    DetectLineErrors();
    DetectReceive();
}

void SerialPort::DetectReceive()
{
    int queued = 0;
    if (device_.QueuedInput(queued) != 0)
        return;
    // New bytes since the last look raise one event once the threshold is reached.
    if (rThreshold_ > 0 && queued > lastQueued_ && queued >= rThreshold_)
        pending_.push_back(comEvReceive);
    lastQueued_ = queued;
}

void SerialPort::DetectLineChanges()
{
    if (!lastLines_)
        return;  // the device does not report its lines
    const std::optional<ModemLines> now = device_.Lines();
    if (!now)
        return;
    for (const LineEvent& e : kLineEvents)
        if ((*now).*e.line != (*lastLines_).*e.line)
            pending_.push_back(e.event);
    if (now->ring && !lastLines_->ring)
        pending_.push_back(comEvRing);
    lastLines_ = now;
}

void SerialPort::DetectLineErrors()
{
    if (!lastErrors_)
        return;  // the device does not count line errors
    const std::optional<LineErrorCounts> now = device_.ErrorCounts();
    if (!now)
        return;
    for (const CounterEvent& e : kCounterEvents)
        if ((*now).*e.counter != (*lastErrors_).*e.counter)
            pending_.push_back(e.event);
    lastErrors_ = now;
}

}  // namespace platform
