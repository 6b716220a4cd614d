// The Windows folder of the machine folder: what GetWindowsDirectory gave.
#pragma once

#include <string>

namespace platform {

// "C:\WINDOWS" (drive_c/WINDOWS of the machine folder).
std::string WindowsFolder();

}  // namespace platform
