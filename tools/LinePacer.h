// Pacing of one direction of the line: at R bit/s a byte takes 10/R seconds
// (start bit, 8 data bits, stop bit), and a chunk cannot start crossing before
// the one in front of it has crossed. Rate 0: no pacing.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zelsim {

class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit LinePacer(int64_t bitsPerSecond) : bytesPerSecond_(bitsPerSecond / 10) {}

    // A chunk of `bytes` offered at `now`: the time at which it has wholly
    // crossed the line, which stays busy until then.
    Clock::time_point Take(size_t bytes, Clock::time_point now)
    {
        const Clock::time_point start = std::max(now, freeAt_);
        if (bytesPerSecond_ <= 0)
            return freeAt_ = start;
        const auto micros = static_cast<int64_t>(bytes) * 1000000 / bytesPerSecond_;
        return freeAt_ = start + std::chrono::microseconds(micros);
    }

    Clock::time_point FreeAt() const { return freeAt_; }
    void FreeFrom(Clock::time_point at) { freeAt_ = at; }

    // How many bytes to take in at one time: 10 ms worth (at least one), or
    // as many as wait when the line is not paced.
    size_t Slice() const
    {
        if (bytesPerSecond_ <= 0)
            return 4096;
        return static_cast<size_t>(std::max<int64_t>(1, bytesPerSecond_ / 100));
    }

private:
    int64_t bytesPerSecond_;
    Clock::time_point freeAt_{};
};

}  // namespace zelsim
