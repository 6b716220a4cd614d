// Reporting a failed call: logged when attended, on standard error when not.
#include "CallReport.h"

#include "CallSettings.h"
#include "EventLog.h"
#include "hooks.h"

#include <cstdio>

namespace frmZELComms {

void ReportCallFailure(const std::string& message, int level)
{
    if (!modZELComms::Settings().Unattended) {
        TCommon::LogEvent(message, level, "");
        return;
    }
    const std::string line = platform::StderrLineFor(message, "") + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace frmZELComms
