// DialHostfile: the hostfile call, which takes over from the call script
// after the modem checks.
//
// The dialogue. This host has its own: once connected it shows "Password",
// answers the password with "READY", answers a lone ETX (no carriage return)
// with "Command?", and answers "XXMODEM <name>" by sending that file by
// XMODEM as a zip archive. There is no log-off; closing the port hangs up.
// The archive is received into HostfilePath under the host-side name with
// ".zip" for its extension, and unpacked there by the system's unzip
// ("-o": overwrite without asking, "-j": every member straight into the
// current folder), which is why HostfilePath becomes the current folder
// and stays so.
//
// Errors. The call's tolerant mode goes on here (CallSteps): a step that
// raises is abandoned. The call completes once the archive has arrived,
// whatever the unpacking does.
#include "Transactions.h"

#include "CallSettings.h"
#include "CallSteps.h"
#include "DialZEL.h"
#include "RunAndWait.h"
#include "TMisc.h"
#include "currentfolder.h"

namespace frmZELComms {

namespace {

const std::string kCR = "\r";
const std::string kETX = "\x03";

// The prompts after the dial: what is awaited, the count, the step shown
// while waiting, and the failure's message and status text. The message is
// followed by what came instead.
struct Prompt {
    const char* awaited;
    int16_t count;
    const char* step;
    const char* failure;
    const char* statusText;
};
constexpr Prompt kPasswordPrompt{"Password", 30, "Waiting for <Password:> Message ...",
                                 "Password Request not Received: ", "Password Request not Received: Aborted!"};
constexpr Prompt kReadyPrompt{"READY", 10, "Waiting for <Ready> Message ...", "READY message not Received: ",
                              "READY message not Received: "};
constexpr Prompt kCommandPrompt{"Command?", 10, "Waiting for <Command> Message ...",
                                "Command message not Received: ", "Command message not Received: "};

// unzip is waited for until it ends (about 23 days at most).
constexpr int32_t kUnzipTimeoutMs = 2000000000;
constexpr int kNormalWindow = 1;

class HostfileCall : private CallSteps {
public:
    using CallSteps::CallSteps;
    int32_t Run();

private:
    bool Await(const Prompt& prompt);
    void Unzip(const std::string& archive);

    int32_t result_ = kCallNotCompleted;
};

int32_t HostfileCall::Run()
{
    const modZELComms::CallSettings& s = modZELComms::Settings();
    if (!Dial(s.HostfilePhoneNumber) || !Await(kPasswordPrompt))
        return result_;
    Send(s.HostfilePassword + kCR, &form_.txtDetail());
    if (!Await(kReadyPrompt))
        return result_;
    Send(kETX, &form_.txtDetail());
    if (!Await(kCommandPrompt))
        return result_;
    Send("XXMODEM " + s.HostfileName + kCR, &form_.txtDetail());

    // Whatever extension the host-side name has, the archive ends in ".zip".
    std::string archive = s.HostfilePath + TMisc::RemoveExtension(s.HostfileName) + ".zip";
    ShowStep("Receiving : " + archive);
    int32_t received = TMisc::kReceiveGaveUp;
    steps_.Run([&] { received = TMisc::XmodemReceive(archive, status_); });
    if (received == TMisc::kReceived) {
        result_ = 0;
        Unzip(archive);
    }
    ClosePort();
    SetCommand("Connection Closed.");
    SetStatus("Hang up.");
    return result_;
}

bool HostfileCall::Await(const Prompt& prompt)
{
    ShowStep(prompt.step);
    std::string awaited = prompt.awaited;
    if (!WaitFor(awaited, prompt.count))
        return Fail(prompt.failure + awaited, prompt.statusText);
    return true;
}

// Unpacks the archive into HostfilePath, made the current folder first (when
// it cannot be, unzip runs wherever the current folder is). The archive is
// put in quotes: a folder with a blank would otherwise split it. unzip's exit
// status is not read.
void HostfileCall::Unzip(const std::string& archive)
{
    steps_.Run([] { platform::SetCurrentFolder(modZELComms::Settings().HostfilePath); });
    SetStatus("Unzipping received file...");
    steps_.Run([&] {
        std::string errorText;
        TCommon::RunAndWait("unzip.exe -o -j \"" + archive + "\"", kNormalWindow, errorText, kUnzipTimeoutMs);
    });
}

}  // namespace

int32_t DialHostfile(Form& form, Boxes::TextBox* statusBox)
{
    HostfileCall call(form, statusBox);
    return call.Run();
}

}  // namespace frmZELComms
