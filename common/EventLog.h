// The one reporting call: a record in the program's log file, then a pop-up.
#pragma once

#include <cstdint>
#include <string>

namespace TCommon {

// Appends a record to Tarq.sFilesDrv + "\" + program name + "_msg.log"
// (header first when the file is new), then shows the message box with the
// level as style code. An empty title stands for the program's name.
// Raises platform::Error when the log file cannot be written.
void LogEvent(const std::string& message, int32_t level, const std::string& title);

// Repairs the pop-up component's registration; nothing to repair on Linux.
void RegisterComponent(int32_t errorNumber, const std::string& fileName);

}  // namespace TCommon
