// Transfer faults from host options, and the count of spoilt transfers.
#include "TransferFaults.h"

#include "HostOptionValues.h"
#include "XmodemHosts.h"

#include <climits>
#include <map>
#include <mutex>

namespace zelsim {

const std::vector<std::string_view>& TransferFaultOptions()
{
    // The list is built once, on first use, from the XMODEM fault names plus xfault-times.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all = XmodemFaultOptions();
        all.push_back("xfault-times");
        return all;
    }();
    return names;
}

TransferFaultPlan ParseTransferFaults(const HostOptions& options)
{
    TransferFaultPlan plan;
    plan.faults = ParseXmodemFaults(options);
    const int64_t times = NumberOption(options, "xfault-times", -1, 0);
    // Values above INT_MAX are capped so that the narrowing to int cannot wrap.
    plan.times = times > INT_MAX ? INT_MAX : static_cast<int>(times);
    return plan;
}

XmodemFaults NextTransferFaults(const std::string& key, const TransferFaultPlan& plan)
{
    // The counts are shared by every call and kept for the process's lifetime, so the mutex guards
    // them. Each call counts its transfer, even when no faults come back. With times=2, the first
    // two transfers (before 0 and 1) get the faults and the third (before 2) gets none.
    static std::mutex mutex;
    static std::map<std::string, int> started;
    const std::lock_guard lock(mutex);
    const int before = started[key]++;
    if (plan.times >= 0 && before >= plan.times)
        return {};
    return plan.faults;
}

}  // namespace zelsim
