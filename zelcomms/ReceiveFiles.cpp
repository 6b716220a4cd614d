// ReceiveFiles: the receive job at the order host's command level (the
// invoice batch, or only the directory).
//
// The dialogue. A carriage return and "setx" are each answered by "cmd>";
// "$$DIR ID=<logon> BATCHID=<batch> FLAGS=!T" prints the batch's listing
// before its "cmd>". The listing is not read: the host puts "ERROR" in it
// (in any letter case) when the batch has no files. "$$REQUEST ID=<logon>
// BATCHID=<batch>" makes the host send the file by XMODEM at once, with no
// prompt in between.
//
// What a fetched file goes through. The raw download is written beside the
// local file with ".tmp" appended; linend converts it into the local file;
// the raw download is copied to the archive folder and then deleted; the
// converted file is split into one file per invoice (an "ORDRSUMM" file is
// not). A raw download stays where it is whenever it has not been converted
// or its archive copy is not whole, and so does a converted file that could
// not be split; the next download sets either aside in the archive folder
// before it could be replaced.
#include "Transactions.h"

#include "CallReport.h"
#include "CallSettings.h"
#include "DialZEL.h"
#include "FileUtils.h"
#include "HostPrompt.h"
#include "RunAndWait.h"
#include "SharedState.h"
#include "SplitInvoices.h"
#include "TMisc.h"
#include "ascii.h"
#include "datafile.h"
#include "error.h"
#include "files.h"

namespace frmZELComms {

namespace {

const std::string kCR = "\r";

constexpr int16_t kPromptCount = 60;
constexpr int16_t kListingCount = 120;
// linend is waited for until it ends (about 23 days at most).
constexpr int32_t kConversionTimeoutMs = 2000000000;
constexpr int kNormalWindow = 1;

bool IsFile(const std::string& path) { return platform::FileLength(path).has_value(); }

// An order summary is converted and archived, but not split.
bool IsOrderSummary(std::string& localFile)
{
    return platform::UpperAscii(TMisc::FileNameFromPath(localFile).substr(0, 8)) == "ORDRSUMM";
}

// A file left by an earlier run would be replaced by this run's: a raw
// download whose conversion or archive copy failed, or a converted batch
// whose split failed (the only other copy of it, the raw one in the archive
// folder, would be replaced too). It goes to the archive folder first,
// always under a time-stamped name, so that neither the new download nor
// this run's archive copies (the plain names) can replace it. False when it
// is still in the way: then nothing is fetched.
bool SetAsideEarlierDownload(Form& form, std::string& file)
{
    if (!IsFile(file))
        return true;
    std::string archive = modZELComms::Settings().ArchivePath;
    int32_t stamped = 1;
    TMisc::ArchiveFile(file, archive, stamped);
    if (!IsFile(file))
        return true;
    // The kept file is still not processed: the run has not done its job.
    form.NoteFileLeftBehind();
    ReportCallFailure(form, "Earlier download " + file + " could not be archived; the batch was not fetched");
    return false;
}

// Runs linend from our own folder over the raw download. Both files are put
// in quotes: a folder with a blank would otherwise split them into more
// arguments. False when linend failed; the raw download then stays, and the
// run ends with a failure status. An abort (the Abort button, the window
// closing, a signal) stops linend as it ends every other wait: the
// conversion then failed.
bool Convert(Form& form, const std::string& download, const std::string& localFile)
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
    if (TCommon::RunAndWait(commandLine, kNormalWindow, errorText, kConversionTimeoutMs, aborted) == 0)
        return true;
    form.NoteFileLeftBehind();
    ReportCallFailure(form, "Error running \r\n" + commandLine, 0);
    return false;
}

// Keeps the raw download in the archive folder under the local file's name
// + ".tmp" (replacing an earlier copy of that name), and deletes it only
// once that copy is whole; otherwise it stays for the next download to set
// aside.
void ArchiveDownload(Form& form, std::string& download, std::string& localFile)
{
    const std::string& archive = modZELComms::Settings().ArchivePath;
    const std::string copy = archive + TMisc::FileNameFromPath(localFile) + ".tmp";
    // A first run may find no archive folder yet: make it, as the archiving
    // of the converted file does, rather than keep every download back.
    if (!TCommon::FolderExists(archive))
        TCommon::MakePath(archive);
    if (TMisc::CopyComplete(download, copy)) {
        platform::RemoveFile(download);
        return;
    }
    ReportCallFailure(form, "Error archiving " + download + " to " + copy, 48);
}

// The file is split into one file per invoice, unless it is an order
// summary. A failed split leaves the converted file where it is and ends the
// run with a failure status; no new try follows, since a new download would
// replace the file that was not split.
void Split(Form& form, std::string& localFile)
{
    if (IsOrderSummary(localFile))
        return;
    try {
        SplitInvoices(localFile);
    } catch (const platform::Error& e) {
        form.NoteFileLeftBehind();
        ReportCallFailure(form, "Error splitting " + localFile + ": " + e.Description());
    }
}

// Fetches the batch into localFile + ".tmp" and processes it.
int32_t FetchFile(Form& form, const std::string& batchName, std::string& localFile)
{
    std::string download = localFile + ".tmp";
    if (!SetAsideEarlierDownload(form, download))
        return kReceiveDone;
    if (!IsOrderSummary(localFile) && !SetAsideEarlierDownload(form, localFile))
        return kReceiveDone;
    ShowCommand(form, "Getting File...");
    SendCommand(form, "$$REQUEST ID=" + modZELComms::Settings().LogonId + " BATCHID=" + batchName + kCR);
    ShowCommand(form, "Receive Xmodem: " + localFile);
    const int32_t received = TMisc::XmodemReceive(download, &form.txtStatus());
    if (received == TMisc::kReceiveDiskFull) {
        // Another try would fill the disk just as far.
        ReportCallFailure(form, DownloadStoppedMessage(download));
        return kNoFurtherTry;
    }
    if (received != TMisc::kReceived) {
        // The receiver has deleted the partial file; another try can fetch it again.
        ReportCallFailure(form, "Error receiving File from ZEL", 48);
        return kDownloadFailed;
    }
    if (!Convert(form, download, localFile))
        return kReceiveDone;
    ArchiveDownload(form, download, localFile);
    Split(form, localFile);
    return kReceiveDone;
}

}  // namespace

int32_t ReceiveFiles(Form& form, std::string& batchName, std::string& localFile)
{
    const modZELComms::CallSettings& s = modZELComms::Settings();
    std::string received;
    ShowCommand(form, "Seting Xmodem Protocol ...");
    SendCommand(form, kCR);
    if (!AwaitPrompt(form, received, kPromptCount))
        return PromptNotReceived(form, received);
    SendCommand(form, "setx" + kCR);
    ShowCommand(form, "Getting Dir...");
    if (!AwaitPrompt(form, received, kPromptCount))
        return PromptNotReceived(form, received);
    SendCommand(form, "$$DIR ID=" + s.LogonId + " BATCHID=" + batchName + " FLAGS=!T" + kCR);
    if (!AwaitPrompt(form, received, kListingCount))
        return PromptNotReceived(form, received);

    if (platform::UpperAscii(received).find("ERROR") != std::string::npos) {
        form.txtCommand().SetText("No Files available");
        return kReceiveDone;
    }
    // The listing stays in the trace.
    if (s.DirOnly)
        return kReceiveDone;
    return FetchFile(form, batchName, localFile);
}

}  // namespace frmZELComms
