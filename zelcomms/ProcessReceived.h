// Answering the remote side's framed message that a receive event delivers.
#pragma once

#include <string>

namespace modZELComms {

// Scans the buffer: bytes before the first SOH are dropped one by one; an SOH
// followed by "0100" and STX is answered with "G", STX, NUL and the flag byte
// 0 through ActiveComm; an SOH-framed message consumes the rest of the
// buffer. The buffer is empty on return. A failing step is logged ("<program>:
// Error in Sub 'ProcessReceived'.  #<number>: <description>") and the next
// step runs.
void ProcessReceived(std::string& buffer);

}  // namespace modZELComms
