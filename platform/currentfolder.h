// The process's current drive and folder. Windows keeps a current folder per
// drive and one current drive; here both are the working directory: making a
// folder current makes its drive current too, and a relative path or a bare
// "\..." is then taken from there (winpath.h).
#pragma once

#include <string_view>

namespace platform {

// Makes the folder of the Windows path the working directory. Raises Error
// naming the folder when it is unreachable or cannot be entered:
// "Q:\HOST\: The system cannot find the path specified.",
// "C:\HOST\ (/home/u/.tarq/drive_c/HOST): No such file or directory".
void SetCurrentFolder(std::string_view winPath);

}  // namespace platform
