// The error that platform calls raise: a number above 0 and a description that
// names what failed and where ("COM3 (/dev/ttyS2): No such file or directory").
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
public:
    Error(int number, const std::string& description)
        : std::runtime_error(description), number_(number) {}
    int Number() const { return number_; }
    std::string Description() const { return what(); }

private:
    int number_;
};

// Windows error codes that the design's messages quote.
enum WinError : int {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidData = 13,
    kErrorBadNetPath = 53,
};

// The platform's text for a Windows error code.
std::string WinErrorText(int code);

// "<what>: <strerror(errnum)>" for a failed host call.
std::string HostErrorText(const std::string& what, int errnum);

}  // namespace platform
