// What a received invoice batch goes through once its raw download is whole,
// step by step, each step's result on disk telling the next run where the
// batch stands: the raw download (<file>.tmp) is converted by linend into
// <file>, copied to the archive folder and deleted; then <file> is split
// into ".inv" files and archived. A step that fails leaves the batch where
// it stands, and the steps before it are never undone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace frmZELComms {

// Why a batch stopped on its way: the report's message and its event-log level.
struct BatchStop {
    std::string message;
    int level = 16;
};

// Takes the raw download localFile + ".tmp" through every step. `invoices`
// receives the number of invoice files put in place. Nothing when the batch
// went through; else why it stopped (it has stopped where it stands).
std::optional<BatchStop> ProcessRawDownload(std::string& localFile, int32_t& invoices);

// Takes the converted file localFile through the split and the archive,
// going on from where an earlier split stopped. An order summary is not split.
std::optional<BatchStop> ProcessConverted(std::string& localFile, int32_t& invoices);

}  // namespace frmZELComms
