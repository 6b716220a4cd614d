// What an earlier run of a job left unfinished, taken up before the next
// call, so that every invoice reaches the import folder and every purchase
// order the host exactly once, whatever cut the earlier run short (a kill, a
// full disk, a failed step): an invoice batch is taken on from the step it
// stopped at; a sent order is archived; an order the host may hold keeps
// every later order back until a person has looked at it.
#pragma once

#include "Form.h"

#include <string>

namespace frmZELComms {

// Before an invoice call, in the import folder: deletes the temporary files
// a killed run left (a partial download, linend's and the split's hidden
// files), then takes an unfinished batch of `localFile` on to its end: a
// whole raw download (`localFile` + ".tmp") is converted, archived and
// split; a converted file is split, going on after the invoices its
// progress record lists. What it took up is reported with ReportNote. False
// when the batch could not be completed: it stays as it is, the run is
// marked as having left a file, and the failure is reported; the call must
// then not be made, since a new batch would need the same names.
bool RecoverInvoiceBatch(Form& form, std::string localFile);

// The names an order takes beside its own once sent: the host acknowledged
// its end ("sent", archived at once and never sent again), or it did not
// ("unconfirmed": the host may hold it).
std::string SentOrderPath(const std::string& orderFile);
std::string UnconfirmedOrderPath(const std::string& orderFile);

// Before a purchase-order call: archives an order an earlier run sent but
// did not archive (under the order's own name). False, having reported why,
// when the call must not be made: that order cannot be archived (a new sent
// order would need its name), or an unconfirmed order is there.
bool RecoverOrder(Form& form, const std::string& orderFile);

// The report of an order whose end the host never acknowledged, kept under
// its "unconfirmed" name.
std::string UnconfirmedOrderMessage(const std::string& orderFile);

}  // namespace frmZELComms
