// A fake clock for the waiting code: sleeping moves the clock on at once, the
// event pump runs a test's callback, and every sleep and pump is written down
// in order ("sleep 30", "pump"), so a wait of minutes runs in microseconds and
// its polling rhythm can be checked. Install with platform::ScopedHooks:
//     FakeClock clock;
//     platform::ScopedHooks hooks(clock.Hooks());
#pragma once

#include "hooks.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class FakeClock {
public:
    int64_t now = 1'000'000;               // milliseconds; any start will do
    std::vector<std::string> steps;        // "sleep <ms>" and "pump", in order
    std::function<void()> onPump;          // runs at every pump (an Abort press, ...)
    std::function<void(int64_t)> onSleep;  // runs after every sleep, with the clock moved on

    platform::Hooks Hooks()
    {
        platform::Hooks h;
        h.monotonicMs = [this] { return now; };
        h.sleepMs = [this](int64_t ms) {
            steps.push_back("sleep " + std::to_string(ms));
            now += ms > 0 ? ms : 0;
            if (onSleep)
                onSleep(ms);
        };
        h.pumpEvents = [this] {
            steps.push_back("pump");
            if (onPump)
                onPump();
        };
        return h;
    }

    int Count(const std::string& step) const
    {
        int n = 0;
        for (const std::string& s : steps)
            n += s == step ? 1 : 0;
        return n;
    }
};

}  // namespace testsupport
