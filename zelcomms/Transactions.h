// What a logged-in call runs at the host's command prompt (the receive and
// send jobs), and the hostfile call's own dialogue, which takes over from the
// call script after the modem checks. Each uses the window's boxes directly:
// txtCommand for the step, txtStatus for waits and transfers, txtDetail for
// the trace.
#pragma once

#include "Boxes.h"
#include "Form.h"

#include <cstdint>
#include <string>

namespace frmZELComms {

// Results of ReceiveFiles.
enum ReceiveFilesResult : int32_t {
    kReceiveDone = 0,     // listed, fetched and processed, or nothing to fetch
    // 1: the host's "cmd>" did not come (kPromptNotReceived, HostPrompt.h)
    kDownloadFailed = 2,  // the XMODEM receive failed; nothing was kept
};

// Lists batch `batchName` on the host and, unless DirOnly, fetches it by
// XMODEM into `localFile` + ".tmp" and takes it through ProcessBatch.h:
// converted into `localFile` with linend, the raw download kept in the
// archive folder, the file split. 1 when the host's "cmd>" did not come
// (the port is then closed); 2 when the download failed, so that the call
// is tried again; kNoFurtherTry when it was stopped because the disk was
// nearly full; 0 otherwise, also when the batch stopped on its way: it then
// stays where it stands for the next run to take up (Recovery.h), is
// reported, and the form notes it (Form::NoteFileLeftBehind) for the run's
// exit status. Expects no unfinished batch of `localFile` in the folder.
int32_t ReceiveFiles(Form& form, std::string& batchName, std::string& localFile);

// Uploads `localFile` as batch `batchName` by XMODEM; once the host has
// acknowledged its end it is renamed SentOrderPath and moved into the
// archive folder under its own name. 1 when the host's "cmd>" did not come
// (the port is then closed); kNoFurtherTry when every block was
// acknowledged but not the end of the file (the host may hold the order: it
// is renamed UnconfirmedOrderPath and never sent again); else XmodemSend's
// result. A file that cannot be read raises platform::Error.
int32_t SendOrder(Form& form, std::string& batchName, std::string& localFile);

// The hostfile call from its dial onwards, on a port that is open and a
// modem that has answered both checks: dials HostfilePhoneNumber, answers
// the host's "Password" and "READY" prompts, asks for HostfileName by
// XMODEM into HostfilePath and unpacks it there with unzip. Returns the
// call's result (0 once the host file has arrived: an archive that could
// not be unpacked stays, is reported and noted on the form for the run's
// exit status, and is not fetched again; kNoFurtherTry when the download
// was stopped because the disk was nearly full) and leaves the port closed.
int32_t DialHostfile(Form& form, Boxes::TextBox* statusBox);

}  // namespace frmZELComms
