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
// What a fetched file goes through: ProcessBatch.h. The download is written
// as ".tmp.part" and takes the name ".tmp" only when whole. Whatever an
// earlier run left of the batch was taken up before the call was made
// (Recovery.h), so nothing here can be in the way of the new download.
#include "Transactions.h"

#include "CallReport.h"
#include "CallSettings.h"
#include "DialZEL.h"
#include "HostPrompt.h"
#include "ProcessBatch.h"
#include "RunSummary.h"
#include "TMisc.h"
#include "ascii.h"

namespace frmZELComms {

namespace {

const std::string kCR = "\r";

constexpr int16_t kPromptCount = 60;
constexpr int16_t kListingCount = 120;

// Fetches the batch into localFile + ".tmp" and processes it. A batch that
// stops on its way stays where it stands, fails the run, and is not fetched
// again: the next run takes it up before its call.
int32_t FetchFile(Form& form, const std::string& batchName, std::string& localFile)
{
    std::string download = localFile + ".tmp";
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
    int32_t invoices = 0;
    if (const std::optional<BatchStop> stop = ProcessRawDownload(localFile, invoices)) {
        form.NoteFileLeftBehind();
        ReportCallFailure(form, stop->message, stop->level);
    }
    form.press.done = modZELComms::InvoicesInto(invoices, modZELComms::Settings().ImportPath);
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
        form.press.done = s.DirOnly ? "listed the host's directory: no files" : "no invoices waiting at the host";
        return kReceiveDone;
    }
    // The listing stays in the trace.
    if (s.DirOnly) {
        form.press.done = "listed the host's directory";
        return kReceiveDone;
    }
    return FetchFile(form, batchName, localFile);
}

}  // namespace frmZELComms
