// The transfer faults the order and hostfile hosts can be told to make: the
// xfault-* options of XmodemHosts.h (one set serves both directions; each
// side makes those that belong to it), and one more:
//
//   xfault-times=N   only the first N transfers of this host (by its kind and
//                    folder, counted across calls for the simulator's
//                    lifetime) get the faults; default every transfer
//
// so that a call can fail in mid-transfer and the next try get through.
#pragma once

#include "Hosts.h"
#include "SimXmodemFaults.h"

#include <string>
#include <string_view>
#include <vector>

namespace zelsim {

struct TransferFaultPlan {
    XmodemFaults faults;
    int times = -1;  // -1: every transfer
};

// The xfault-* option names, for a host's row in the table of hosts.
const std::vector<std::string_view>& TransferFaultOptions();

// The plan the options give. Throws std::invalid_argument for a bad value.
TransferFaultPlan ParseTransferFaults(const HostOptions& options);

// The faults for the next transfer of the host known as `key` (its kind and
// folder): the plan's faults for its first `times` transfers in this process,
// none after. Counts the transfer.
XmodemFaults NextTransferFaults(const std::string& key, const TransferFaultPlan& plan);

}  // namespace zelsim
