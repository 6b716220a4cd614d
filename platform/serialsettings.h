// The control's Settings text, "baud,parity,data bits,stop bits" as in
// "38400,N,8,1", read into the values a serial line is set up with.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct LineSettings {
    int baud = 9600;
    char parity = 'N';  // N none, E even, O odd, M mark, S space
    int dataBits = 8;   // 5 to 8
    int stopBits = 1;   // 1 or 2
};

// The settings the text stands for, or nothing when the control must refuse
// it. Four fields separated by commas, no blanks; the rate is one the host's
// serial drivers offer (110 to 115200); the parity letter may be in either
// case. 1.5 stop bits cannot be set on Linux and are refused.
std::optional<LineSettings> ParseLineSettings(const std::string& text);

}  // namespace platform
