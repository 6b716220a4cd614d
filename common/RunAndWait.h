// Starting another program from a command line and waiting for it, with the
// window kept live.
#pragma once

#include <cstdint>
#include <string>

namespace TCommon {

// Starts commandLine, polls every 100 ms (pumping events) until it ends or
// timeoutMs passes. Returns its exit code; 99 and "The process has timed
// out." on time-out (the program is left running); 1 and the platform's
// description in errorText when it cannot be started.
int32_t RunAndWait(const std::string& commandLine, int windowStyle, std::string& errorText, int32_t timeoutMs);

}  // namespace TCommon
