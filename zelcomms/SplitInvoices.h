// SplitInvoices: a received invoice file split into one ".inv" file per
// invoice in the import folder, and then moved into the archive folder.
#pragma once

#include <string>

namespace frmZELComms {

// Splits the invoice text file at `path` into ImportPath + invoice number +
// ".inv" files (CR LF lines: the latest TH line, the latest FH line, then
// the invoice's lines up to its TT line), then archives it with
// ArchiveFile(path, ArchivePath, 0), which may take enclosing double quotes
// off the caller's variable.
//
// A missing file, and an empty one (which is deleted), are reported with
// LogEvent and not archived. Any other failure (an invoice file that cannot
// be created or written, the input that cannot be read) raises
// platform::Error to the caller; the received file is then not archived and
// the invoice files written so far stay.
void SplitInvoices(std::string& path);

}  // namespace frmZELComms
