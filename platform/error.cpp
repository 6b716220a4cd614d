// Texts of the Windows error codes we return, and of failed host calls.
#include "error.h"

#include <cstring>

namespace platform {

std::string WinErrorText(int code)
{
    switch (code) {
    case kErrorSuccess: return "The operation completed successfully.";
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorPathNotFound: return "The system cannot find the path specified.";
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorInvalidData: return "The data is invalid.";
    case kErrorBadNetPath: return "The network path was not found.";
    default: return "Error " + std::to_string(code) + ".";
    }
}

std::string HostErrorText(const std::string& what, int errnum)
{
    return what + ": " + std::strerror(errnum);
}

}  // namespace platform
