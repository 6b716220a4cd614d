// The steps of a received batch: conversion, the raw download's archive copy,
// the split.
#include "ProcessBatch.h"

#include "CallSettings.h"
#include "FileUtils.h"
#include "RunAndWait.h"
#include "SharedState.h"
#include "SplitInvoices.h"
#include "TMisc.h"
#include "Transcript.h"
#include "ascii.h"
#include "datafile.h"
#include "error.h"

namespace frmZELComms {

namespace {

// linend is waited for until it ends (about 23 days at most).
constexpr int32_t kConversionTimeoutMs = 2000000000;
constexpr int kNormalWindow = 1;

// An order summary is converted and archived, but not split.
bool IsOrderSummary(std::string& localFile)
{
    return platform::UpperAscii(TMisc::FileNameFromPath(localFile).substr(0, 8)) == "ORDRSUMM";
}

// Runs linend from our own folder over the raw download. Both files are put
// in quotes: a folder with a blank would otherwise split them into more
// arguments. An abort (the Abort button, the window closing, a signal)
// stops linend as it ends every other wait: the conversion then failed.
std::optional<BatchStop> Convert(const std::string& download, const std::string& localFile)
{
    std::string folder;
    try {
        folder = TCommon::AppFolder();
    } catch (const platform::Error&) {
        // No drive holds our folder: the bare name is looked for there first all the same.
    }
    const std::string commandLine = "\"" + folder + "linend.exe\" \"" + download + "\" \"" + localFile + "\"";
    std::string errorText;
    const auto aborted = [] { return modZELComms::AbortRequested; };
    modZELComms::Transcript::Line("Running " + commandLine);
    const int32_t status = TCommon::RunAndWait(commandLine, kNormalWindow, errorText, kConversionTimeoutMs, aborted);
    modZELComms::Transcript::Line("linend ended with status " + std::to_string(status) +
                                  (errorText.empty() ? "" : ": " + errorText));
    if (status == 0)
        return std::nullopt;
    return BatchStop{"Error running \r\n" + commandLine, 0};
}

// Keeps the raw download in the archive folder under the local file's name
// + ".tmp" (replacing an earlier copy of that name), and deletes it once
// that copy is whole. Until then the batch goes no further: a split before
// it would leave a raw download that the next run takes for one never
// converted, and split again.
std::optional<BatchStop> ArchiveDownload(const std::string& download, std::string& localFile)
{
    const std::string& archive = modZELComms::Settings().ArchivePath;
    const std::string copy = archive + TMisc::FileNameFromPath(localFile) + ".tmp";
    // A first run may find no archive folder yet: make it, as the archiving
    // of the converted file does, rather than keep every download back.
    if (!TCommon::FolderExists(archive))
        TCommon::MakePath(archive);
    if (!TMisc::CopyComplete(download, copy))
        return BatchStop{"Error archiving " + download + " to " + copy};
    if (!platform::RemoveFile(download))
        return BatchStop{"Error archiving " + download + ": archived as " + copy + " but it could not be deleted"};
    return std::nullopt;
}

}  // namespace

std::optional<BatchStop> ProcessRawDownload(std::string& localFile, int32_t& invoices)
{
    const std::string download = localFile + ".tmp";
    // A new batch: a progress record of an earlier one does not apply to it.
    platform::RemoveFile(SplitRecordPath(localFile));
    if (auto stop = Convert(download, localFile))
        return stop;
    if (auto stop = ArchiveDownload(download, localFile))
        return stop;
    return ProcessConverted(localFile, invoices);
}

std::optional<BatchStop> ProcessConverted(std::string& localFile, int32_t& invoices)
{
    invoices = 0;
    if (IsOrderSummary(localFile))
        return std::nullopt;
    try {
        invoices = SplitInvoices(localFile);
        modZELComms::Transcript::Line("Split into " + std::to_string(invoices) + " invoice files and archived");
    } catch (const platform::Error& e) {
        return BatchStop{"Error splitting " + localFile + ": " + e.Description()};
    }
    return std::nullopt;
}

}  // namespace frmZELComms
