// The purchase-order job. Not built yet: until it is, no transaction runs
// and the call reports that it did not complete.
#include "Transactions.h"

namespace frmZELComms {

int32_t SendOrder(Form& /*form*/, std::string& /*batchName*/, std::string& /*localFile*/) { return -1; }

}  // namespace frmZELComms
