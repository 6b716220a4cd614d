// SendOrder: the purchase-order job at the order host's command level.
//
// The dialogue. A carriage return and "setx" are each answered by "cmd>";
// "$$ADD ID=<logon> BATCHID=<batch> XMIT=Y" announces the upload, and the
// host starts receiving by XMODEM-CRC at once (the sender waits for its "C").
// A file that was sent is moved into the archive folder; one that was not
// stays where it is for the next attempt. A sent file that cannot be archived
// stays too, and is reported, since the next run would send it again. So
// does a file whose every block the host acknowledged but not the end of it:
// the host may hold the order, so no further try sends it again.
#include "Transactions.h"

#include "CallReport.h"
#include "CallSettings.h"
#include "DialZEL.h"
#include "HostPrompt.h"
#include "TMisc.h"
#include "hooks.h"

namespace frmZELComms {

namespace {

const std::string kCR = "\r";
constexpr int16_t kPromptCount = 30;
constexpr int32_t kBlockSize = 128;
// Leaves the last step readable before the call logs off; no events are processed meanwhile.
constexpr int64_t kPauseMs = 1000;

}  // namespace

int32_t SendOrder(Form& form, std::string& batchName, std::string& localFile)
{
    const modZELComms::CallSettings& s = modZELComms::Settings();
    std::string received;
    ShowCommand(form, "Seting Xmodem Protocol ...");
    SendCommand(form, kCR);
    if (!AwaitPrompt(form, received, kPromptCount))
        return PromptNotReceived(form, received);
    SendCommand(form, "setx" + kCR);
    if (!AwaitPrompt(form, received, kPromptCount))
        return PromptNotReceived(form, received);

    ShowCommand(form, "Initiating Send..." + localFile);
    SendCommand(form, "$$ADD ID=" + s.LogonId + " BATCHID=" + batchName + " XMIT=Y" + kCR);
    ShowCommand(form, "Sending File..." + localFile);
    TMisc::SendEnd end = TMisc::SendEnd::Failed;
    int32_t result = TMisc::XmodemSend(localFile, &form.txtStatus(), kBlockSize, &end);
    if (result == TMisc::kSendDone) {
        form.txtCommand().SetText("File Sent OK! :" + localFile);
        // Under its own name, or time-stamped when that name is taken there.
        std::string archive = s.ArchivePath;
        int32_t naming = 0;
        if (TMisc::ArchiveFile(localFile, archive, naming) != TMisc::kArchived) {
            // The order stays in place and would be sent again by the next
            // run: the shop has to know that this one went. The call itself
            // has done its job.
            ReportCallFailure(form, "Purchase order " + localFile + " was sent but could not be archived", 48);
        }
    } else if (end == TMisc::SendEnd::EndNotAcknowledged) {
        ReportCallFailure(form,
                          "Purchase order " + localFile +
                              " may have reached the host: every block was acknowledged but not the end of the "
                              "file. It was not archived and is not sent again by this run",
                          48);
        result = kNoFurtherTry;
    } else {
        ReportTryFailure(form, form.txtStatus().Text());
    }
    form.txtCommand().Refresh();
    platform::SleepMs(kPauseMs);
    return result;
}

}  // namespace frmZELComms
