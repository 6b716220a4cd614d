// SendOrder: the purchase-order job at the order host's command level.
//
// The dialogue. A carriage return and "setx" are each answered by "cmd>";
// "$$ADD ID=<logon> BATCHID=<batch> XMIT=Y" announces the upload, and the
// host starts receiving by XMODEM-CRC at once (the sender waits for its "C").
//
// Exactly once. The moment the host has acknowledged the end of the order,
// the file takes the name "<order>.sent", which no run sends: a kill before
// it reaches the archive leaves it to the next run's archiving (Recovery.h).
// An order whose every block the host acknowledged but not its end may be at
// the host: it takes the name "<order>.unconfirmed", is never sent again,
// and keeps later orders back until a person has looked at it. One that was
// not sent stays where it is for the next attempt.
#include "Transactions.h"

#include "CallReport.h"
#include "CallSettings.h"
#include "DialZEL.h"
#include "HostPrompt.h"
#include "Recovery.h"
#include "TMisc.h"
#include "datafile.h"
#include "error.h"
#include "hooks.h"

namespace frmZELComms {

namespace {

const std::string kCR = "\r";
constexpr int16_t kPromptCount = 30;
constexpr int32_t kBlockSize = 128;
// Leaves the last step readable before the call logs off; no events are processed meanwhile.
constexpr int64_t kPauseMs = 1000;

// Gives the order a name that no run sends; false when it keeps its own.
bool Rename(Form& form, const std::string& order, const std::string& newName)
{
    try {
        platform::RenameFile(order, newName);
        return true;
    } catch (const platform::Error& e) {
        ReportCallFailure(form, "Purchase order " + order + " could not be renamed: " + e.Description());
        return false;
    }
}

// The order the host has: out of the way of any further send at once, then
// into the archive under its own name (time-stamped when that is taken).
void KeepSentOrder(Form& form, std::string& order)
{
    const modZELComms::CallSettings& s = modZELComms::Settings();
    std::string archive = s.ArchivePath;
    int32_t naming = 0;
    std::string name = TMisc::FileNameFromPath(order);  // also takes enclosing quotes off
    std::string sent = SentOrderPath(order);
    const bool renamed = Rename(form, order, sent);
    std::string& archived = renamed ? sent : order;
    if (TMisc::ArchiveFileAs(archived, archive, naming, name) == TMisc::kArchived)
        return;
    ReportCallFailure(form,
                      "Purchase order " + order + " was sent but could not be archived" +
                          (renamed ? ": it is kept as " + sent + " and archived by the next run" : std::string()),
                      48);
}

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
        form.press.done = "sent " + localFile;
        KeepSentOrder(form, localFile);
    } else if (end == TMisc::SendEnd::EndNotAcknowledged) {
        TMisc::FileNameFromPath(localFile);  // takes enclosing quotes off
        if (Rename(form, localFile, UnconfirmedOrderPath(localFile)))
            ReportCallFailure(form, UnconfirmedOrderMessage(localFile), 48);
        else
            ReportCallFailure(form, "Purchase order " + localFile +
                                        " may have reached the host: every block was acknowledged but not the "
                                        "end of the file. It was not archived and is not sent again by this run",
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
