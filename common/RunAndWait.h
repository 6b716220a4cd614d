// Starting another program from a command line and waiting for it, with the
// window kept live.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace TCommon {

// Starts commandLine, polls every 100 ms (pumping events) until it ends or
// timeoutMs passes. Returns its exit code; 99 and "The process has timed
// out." on time-out (the program is left running); 1 and the platform's
// description in errorText when it cannot be started.
//
// `stopRequested`, when given, is asked at every poll: once it is true (an
// Abort press, the window closing, a signal) the wait ends as every other
// wait of a call does. The program is asked to end (SIGTERM) and, if it is
// still running 5 s later, killed; the result is its exit code (128 + the
// signal number) and errorText "The process was stopped.".
int32_t RunAndWait(const std::string& commandLine, int windowStyle, std::string& errorText, int32_t timeoutMs,
                   const std::function<bool()>& stopRequested = {});

}  // namespace TCommon
