// SplitInvoices: a received invoice file split into one ".inv" file per
// invoice in the import folder, and then moved into the archive folder.
#pragma once

#include <cstdint>
#include <string>

namespace frmZELComms {

// Splits the invoice text file at `path` into ImportPath + invoice number +
// ".inv" files (CR LF lines: the latest TH line, the latest FH line, then
// the invoice's lines up to its TT line), then archives it with
// ArchiveFile(path, ArchivePath, 0), which may take enclosing double quotes
// off the caller's variable. Returns the number of invoice files it put in
// place.
//
// Each invoice file is written under a hidden temporary name in ImportPath
// and renamed once whole; the progress record SplitRecordPath(path) lists
// the ones in place, so that a split cut short resumes after the last of
// them. The record is removed once the file has been archived.
//
// A missing file, and an empty one (which is deleted), are reported with
// LogEvent and not archived. Any other failure (an invoice file that cannot
// be created or written, the input that cannot be read, a record that does
// not belong to this file, an archive that fails) raises platform::Error to
// the caller; the received file and its record then stay, and so do the
// invoice files put in place so far.
int32_t SplitInvoices(std::string& path);

// The progress record of a split of the file at `path`.
std::string SplitRecordPath(const std::string& path);

}  // namespace frmZELComms
