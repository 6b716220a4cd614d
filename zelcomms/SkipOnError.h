// The tolerant error style: a step that fails (an error raised by the port or
// another platform call) is skipped and the next step runs, with nothing
// reported. Used only where a procedure is tolerant by design; everywhere
// else errors reach the caller.
#pragma once

#include "error.h"

namespace Comms {

// Runs the step; true when it completed, false when it raised an error.
template <typename Step>
bool SkipOnError(Step&& step)
{
    try {
        step();
        return true;
    } catch (const platform::Error&) {
        return false;
    }
}

}  // namespace Comms
