// The remote side's framed message: SOH, "0100", STX, ... is answered with
// the four bytes "G", STX, NUL and a flag byte.
#include "ProcessReceived.h"

#include "Comms.h"
#include "EventLog.h"
#include "SharedState.h"
#include "error.h"
#include "program.h"

namespace modZELComms {

namespace {

constexpr char kSoh = 1;
constexpr char kStx = 2;
// The flag would carry the job (1, 2, 4 or 8 for jobs 1 to 4), but no job
// number reaches this answer, so the flag is always 0.
constexpr char kReplyFlag = 0;
// Raised when there is no port to answer through.
constexpr int kObjectNotSet = 91;

void LogFailure(const platform::Error& e)
{
    const std::string message = platform::ProgramName() + ": Error in Sub 'ProcessReceived'.  #" +
                                std::to_string(e.Number()) + ": " + e.Description();
    try {
        TCommon::LogEvent(message, 0, "");
    } catch (const platform::Error&) {
        // The report could not be written; the scan goes on regardless.
    }
}

// A step that fails is logged, and the next step runs.
template <typename Step>
void LoggedStep(Step&& step)
{
    try {
        step();
    } catch (const platform::Error& e) {
        LogFailure(e);
    }
}

void SendReply()
{
    if (ActiveComm == nullptr)
        throw platform::Error(kObjectNotSet, "Object variable or With block variable not set");
    const std::string reply{'G', kStx, '\0', kReplyFlag};
    Comms::CommSend(*ActiveComm, reply, false, nullptr, 1);
}

}  // namespace

void ProcessReceived(std::string& buffer)
{
    // Text before the first SOH is skipped; the message after it consumes the rest.
    const size_t soh = buffer.find(kSoh);
    buffer.erase(0, soh);
    if (buffer.empty())
        return;
    if (buffer.size() >= 6 && buffer.compare(1, 4, "0100") == 0 && buffer[5] == kStx)
        LoggedStep(SendReply);
    buffer.clear();
}

}  // namespace modZELComms
