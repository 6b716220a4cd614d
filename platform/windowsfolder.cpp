// The Windows folder is fixed: the machine folder makes drive_c/WINDOWS.
#include "windowsfolder.h"

namespace platform {

std::string WindowsFolder() { return "C:\\WINDOWS"; }

}  // namespace platform
