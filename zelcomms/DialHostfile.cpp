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
// raises is abandoned. The call completes once the archive has arrived, and
// is not made again for it. An archive that cannot be unpacked (unzip ends
// with another status than 0, cannot be started or is stopped by an abort,
// the archive's directory cannot be read, or its members would take the
// hostfile folder's disk below its floor, diskspace.h) stays in the folder,
// is reported, and ends the run with a failure status.
#include "Transactions.h"

#include "CallReport.h"
#include "CallSettings.h"
#include "CallSteps.h"
#include "DialZEL.h"
#include "RunAndWait.h"
#include "SharedState.h"
#include "TMisc.h"
#include "Transcript.h"
#include "ZipDirectory.h"
#include "currentfolder.h"
#include "diskspace.h"
#include "winpath.h"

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
    void Receive(std::string& archive);
    void Unzip(const std::string& archive);
    std::string RoomProblem(const std::string& archive);
    void UnpackFailed(const std::string& archive, const std::string& why);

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
    Receive(archive);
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

// Receives the archive and, once it is whole, unpacks it. A failed receive
// says why before the status box is given its closing text.
void HostfileCall::Receive(std::string& archive)
{
    int32_t received = TMisc::kReceiveGaveUp;
    steps_.Run([&] { received = TMisc::XmodemReceive(archive, status_); });
    if (received == TMisc::kReceived) {
        result_ = 0;
        Unzip(archive);
    } else if (received == TMisc::kReceiveDiskFull) {
        // Another try would fill the disk just as far.
        result_ = kNoFurtherTry;
        steps_.Run([&] { ReportCallFailure(form_, DownloadStoppedMessage(archive)); });
    } else {
        const std::string shown = StatusText();
        steps_.Run([&] { ReportTryFailure(form_, shown.empty() ? "Error receiving " + archive : shown); });
    }
}

// Unpacks the archive into HostfilePath, made the current folder first (when
// it cannot be, unzip runs wherever the current folder is). The archive is
// put in quotes: a folder with a blank would otherwise split it. An abort
// stops unzip as it ends every other wait.
void HostfileCall::Unzip(const std::string& archive)
{
    steps_.Run([] { platform::SetCurrentFolder(modZELComms::Settings().HostfilePath); });
    SetStatus("Unzipping received file...");
    const std::string problem = RoomProblem(archive);
    if (!problem.empty()) {
        UnpackFailed(archive, problem);
        return;
    }
    // RunAndWait raises nothing: a tool that cannot be started gives 1 and the reason.
    std::string errorText;
    const auto aborted = [] { return modZELComms::AbortRequested; };
    const std::string commandLine = "unzip.exe -o -j \"" + archive + "\"";
    modZELComms::Transcript::Line("Running " + commandLine);
    const int32_t status = TCommon::RunAndWait(commandLine, kNormalWindow, errorText, kUnzipTimeoutMs, aborted);
    modZELComms::Transcript::Line("unzip ended with status " + std::to_string(status));
    if (status != 0) {
        UnpackFailed(archive, errorText.empty() ? "unzip exit status " + std::to_string(status)
                                                : errorText + " (status " + std::to_string(status) + ")");
        return;
    }
    form_.press.done = "unpacked " + archive + " into " + modZELComms::Settings().HostfilePath;
}

// Why the archive must not be unpacked: its directory cannot be read, or its
// members would leave the hostfile folder's disk below its floor. Empty when
// it may be. A disk that cannot be asked is not held against it.
std::string HostfileCall::RoomProblem(const std::string& archive)
{
    const platform::HostPath host = platform::MapWindowsPath(archive);
    const std::optional<uint64_t> total = host.ok() ? TMisc::ZipMembersSizeOfFile(host.path) : std::nullopt;
    if (!total)
        return "not a zip archive (its directory cannot be read)";
    const std::string& folder = modZELComms::Settings().HostfilePath;
    const std::optional<platform::DiskSpace> space = platform::DiskSpaceOf(folder.empty() ? "." : folder);
    if (!space || !platform::LeavesTooLittle(*space, *total))
        return "";
    return "its members take " + std::to_string(*total) + " bytes, which would leave less than " +
           platform::SpaceFloorText(*space) + " free on the disk of " + folder;
}

// The archive stays where it arrived; the run ends with a failure status.
void HostfileCall::UnpackFailed(const std::string& archive, const std::string& why)
{
    form_.NoteFileLeftBehind();
    steps_.Run([&] { ReportCallFailure(form_, "Error unpacking " + archive + ": " + why); });
}

}  // namespace

int32_t DialHostfile(Form& form, Boxes::TextBox* statusBox)
{
    HostfileCall call(form, statusBox);
    return call.Run();
}

}  // namespace frmZELComms
