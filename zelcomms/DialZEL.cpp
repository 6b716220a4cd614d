// DialZEL: one call to the ZEL host, from opening the port to hanging up.
//
// The dialogue. The modem is checked twice ("ATE0V1", then "ATE0", each
// answered by "OK"), then dialled. Once connected the host shows
// "logon id:" (some hosts only after a carriage return, so the script sends
// a lone CR after each of up to three waits), asks "password:", and shows
// "cmd>" when it is ready for commands. "setx" switches it to XMODEM
// transfers; the job runs at the prompt; "$$logoff" ends the session and
// closing the port hangs up. Every line carries its own CR.
//
// Errors. Once the port is being opened the script is tolerant: a step that
// raises is abandoned (TolerantSteps) and the next runs; only the tests
// written out below end the call early, each through a failure ending that
// reports, closes the port and clears both boxes.
//
// A job that could only fail once connected never opens the port: a
// purchase order whose file is missing or whose folder is not writable, an
// invoice job whose import folder (or a hostfile job whose hostfile folder)
// is missing or not writable. Nor does a job whose earlier run left work
// that cannot be finished now (Recovery.h), or an invoice job whose import
// folder another run is working in. The call reports it and ends with
// kNoFurtherTry, which ends the Start press.
#include "DialZEL.h"

#include "CallReport.h"
#include "CallSettings.h"
#include "CallSteps.h"
#include "Comms.h"
#include "FileUtils.h"
#include "Recovery.h"
#include "StartUp.h"
#include "TMisc.h"
#include "Transactions.h"
#include "ascii.h"
#include "datafile.h"
#include "files.h"
#include "folderlock.h"

#include <array>
#include <optional>
#include <string>

namespace frmZELComms {

namespace {

const std::string kCR = "\r";

// The modem checks: the line sent and the answer awaited, count 5 each.
constexpr std::array<const char*, 2> kModemChecks{"ATE0V1", "ATE0"};
constexpr int16_t kModemCheckCount = 5;

// The logon: the prompts awaited after the modem has connected.
constexpr int kLogonPromptWaits = 3;
constexpr int16_t kLogonPromptCount = 5;
constexpr int16_t kLogonAnswerCount = 30;

// The purchase-order file: the one "/SF:" names, else the batch's file in
// the import folder, named like the files the receive jobs write there.
std::string PurchaseOrderFile(const std::string& batchName)
{
    const modZELComms::CallSettings& s = modZELComms::Settings();
    return s.SendFileArg.empty() ? s.ImportPath + batchName + ".txt" : s.SendFileArg;
}

// The invoice job's batch file in the import folder.
std::string InvoiceFile() { return modZELComms::Settings().ImportPath + "elecinvc.txt"; }

// The purchase-order file without enclosing double quotes, as the file
// functions take it.
std::string UnquotedOrderFile()
{
    std::string path = PurchaseOrderFile("ordrpc01");
    TMisc::FileNameFromPath(path);
    return path;
}

// One call in progress: the window, the status box and the tolerant steps.
class Call : private CallSteps {
public:
    Call(Form& form, Boxes::TextBox* statusBox) : CallSteps(form, statusBox) {}

    int32_t Run();

private:
    std::string MissingForJob();
    bool JobCannotRun();
    bool JobMayRun();
    bool ReadyForJob();
    bool ImportFolderLocked();
    bool OpenPort();
    void SettleLine();
    int32_t TestTransfer();
    bool CheckModem(const std::string& line);
    bool Logon();
    bool AwaitAfterSend(const std::string& line, const char* command, const char* prompt, const char* failure);
    void RunJob();
    int32_t HangUp();

    int32_t result_ = kCallNotCompleted;
    // The invoice job's hold on its import folder, for the whole call.
    std::optional<platform::FolderLock> importLock_;
};

int32_t Call::Run()
{
    const int64_t port = modZELComms::Settings().CommPortNumber;
    form_.txtDetail().SetText("");
    result_ = kCallNotCompleted;
    const bool testTransfer = platform::UpperAscii(modZELComms::CommandLine()).find("/TESTPO") != std::string::npos;
    if (!testTransfer && !JobMayRun())
        return kNoFurtherTry;
    form_.txtCommand().SetText("Opening Comms Port" + std::to_string(port) + "...");
    form_.txtCommand().Refresh();

    steps_.ClearLastError();
    if (!OpenPort())
        return result_;
    SettleLine();
    if (testTransfer)
        return TestTransfer();
    for (const char* line : kModemChecks)
        if (!CheckModem(line))
            return result_;
    if (modZELComms::Settings().JobMode == 4)
        return DialHostfile(form_, status_);
    if (!Dial(modZELComms::Settings().PhoneNumber) || !Logon())
        return result_;
    Send("setx" + kCR, &form_.txtDetail());
    RunJob();
    return HangUp();
}

// What the job needs on this machine and does not find, as the message that
// says so; empty when all is there. Only a file counts as the purchase
// order: a folder, or a name with wildcards, names nothing that can be sent.
// A folder the job writes into must exist and take new files; an empty
// folder setting is the current folder.
std::string Call::MissingForJob()
{
    const modZELComms::CallSettings& s = modZELComms::Settings();
    if (s.JobMode == 2) {
        const std::string file = UnquotedOrderFile();
        if (!platform::FileLength(file))
            return "Purchase order file " + file + " does not exist";
        // Once sent, the order is renamed where it stands.
        if (!platform::FolderWritable(TMisc::FolderFromPath(file)))
            return "Purchase order folder " + TMisc::FolderFromPath(file) + " is not writable";
        return "";
    }
    const char* kind = s.JobMode == 1 ? "Import folder " : s.JobMode == 4 ? "Hostfile folder " : nullptr;
    if (!kind)
        return "";
    const std::string& folder = s.JobMode == 1 ? s.ImportPath : s.HostfilePath;
    const std::string asked = folder.empty() ? "." : folder;
    if (!TCommon::FolderExists(asked))
        return kind + folder + " does not exist";
    if (!platform::FolderWritable(asked))
        return kind + folder + " is not writable";
    return "";
}

// A job without what it needs could only dial, log in and fail; no later try
// can do better, so the call ends here, before the port opens, and says what
// it looked for.
bool Call::JobCannotRun()
{
    const std::string message = MissingForJob();
    if (message.empty())
        return false;
    SetCommand(message);
    steps_.Run([&] { ReportCallFailure(form_, message); });
    return true;
}

// ReadyForJob; an error it raises (an event log that cannot be written) is
// the reason the call is not made.
bool Call::JobMayRun()
{
    bool ready = false;
    if (!steps_.Run([&] { ready = ReadyForJob(); })) {
        const std::string description = steps_.LastError()->Description();
        steps_.Run([&] { ReportCallFailure(form_, description); });
    }
    return ready;
}

// What must be true before the port opens: an earlier run's work taken up
// (a sent order archived, an unfinished invoice batch completed), the job's
// file and folders there, and the import folder ours alone. False when the
// call must not be made; it has been reported.
bool Call::ReadyForJob()
{
    const modZELComms::CallSettings& s = modZELComms::Settings();
    if (s.JobMode == 2 && !RecoverOrder(form_, UnquotedOrderFile()))
        return false;
    if (JobCannotRun())
        return false;
    if (s.JobMode == 1)
        return ImportFolderLocked() && RecoverInvoiceBatch(form_, InvoiceFile());
    return true;
}

// Another run working in the import folder (a person's run beside the
// scheduled one) would take this run's files for leftovers, and the two
// would split one batch twice. A file system that takes no locks is not a
// reason to stop.
bool Call::ImportFolderLocked()
{
    const std::string& folder = modZELComms::Settings().ImportPath;
    importLock_.emplace(folder);
    if (importLock_->state() != platform::FolderLock::State::kInUse)
        return true;
    const std::string message = "Import folder " + folder + " is in use by another run";
    SetCommand(message);
    steps_.Run([&] { ReportCallFailure(form_, message); });
    return false;
}

// Opens the port in the order the control needs. A refusal is reported with
// the control's own description; the port is then not open.
bool Call::OpenPort()
{
    const modZELComms::CallSettings& s = modZELComms::Settings();
    // Wider than the control's 16-bit number: a value out of range is refused
    // when the port opens, named as given ("COM70000: Invalid port number").
    steps_.Run([&] { Port().SetCommPort(s.CommPortNumber); });
    steps_.Run([] { Port().SetSettings("38400,N,8,1"); });
    steps_.Run([] { Port().SetRTSEnable(true); });
    steps_.Run([] { Port().SetDTREnable(true); });
    steps_.Run([] { Port().SetHandshaking(platform::comRTS); });
    steps_.Run([] { Port().SetRThreshold(0); });
    steps_.Run([] { Port().SetPortOpen(true); });
    steps_.Run([] { Port().SetInputMode(platform::comInputModeBinary); });
    const std::optional<platform::Error>& error = steps_.LastError();
    if (!error || error->Number() <= 0)
        return true;
    const std::string description = error->Description();
    steps_.Run([&] { ReportCallFailure(form_, description); });
    SetStatus("");
    return false;
}

// No flow control while connected; both lines stay raised.
void Call::SettleLine()
{
    steps_.Run([] { Port().SetRThreshold(0); });
    steps_.Run([] { Port().SetRTSEnable(true); });
    steps_.Run([] { Port().SetHandshaking(platform::comNone); });
    steps_.Run([] { Port().SetRTSEnable(true); });
    steps_.Run([] { Port().SetDTREnable(true); });
}

// Sends the test file over the open port, without dialling, and hangs up.
// The result stays "not completed", so every try repeats the transfer.
int32_t Call::TestTransfer()
{
    steps_.Run([&] { form_.txtCommand().SetText("send ing c:\\timedrun.ZIP via XMODEMCRC 1K"); });
    // It never completes; what it came to is the try's reason.
    const bool sent = steps_.Run([&] { TMisc::XmodemSend("c:\\timedrun.ZIP", status_, 128); });
    ReportTryFailure(form_, "Test transfer: " + (sent ? StatusText() : steps_.LastError()->Description()));
    ClosePort();
    return result_;
}

bool Call::CheckModem(const std::string& line)
{
    ShowStep("Initialising Modem ...");
    Send(line + kCR, &form_.txtDetail());
    std::string awaited = "OK";
    if (!WaitFor(awaited, kModemCheckCount))
        return Fail("Modem not responding to " + line + kCR + ".");
    return true;
}

// The logon prompt (a lone CR after each wait, for hosts that only show it
// after one), the logon id and the password.
bool Call::Logon()
{
    const modZELComms::CallSettings& s = modZELComms::Settings();
    std::string awaited;
    bool prompted = false;
    for (int i = 0; i < kLogonPromptWaits && !prompted; ++i) {
        ShowStep("Waiting for <Enter logon id:> Message ...");
        awaited = "logon id:";
        prompted = WaitFor(awaited, kLogonPromptCount);
        Send(kCR, nullptr);
    }
    if (!prompted)
        return Fail("Login Request not Received: " + awaited);
    return AwaitAfterSend(s.LogonId, "Waiting for <Enter password:> Message ...", "password:",
                          "Password Request not Received: ") &&
           AwaitAfterSend(s.LogonPassword, "Seting Xmodem Protocol ...", "cmd>", "Command Prompt not Received: ");
}

// Sends the line, then waits for the host's next prompt (count 30); on
// failure the message quotes what the host sent instead.
bool Call::AwaitAfterSend(const std::string& line, const char* command, const char* prompt, const char* failure)
{
    Send(line + kCR, &form_.txtDetail());
    ShowStep(command);
    std::string awaited = prompt;
    if (!WaitFor(awaited, kLogonAnswerCount))
        return Fail(failure + awaited);
    return true;
}

// The job of this run at the host's prompt; its result becomes the call's.
// A job that raised says so: the window would only show its last step.
void Call::RunJob()
{
    const modZELComms::CallSettings& s = modZELComms::Settings();
    bool ran = true;
    switch (s.JobMode) {
    case 1:
    case 3: {
        SetStatus("");
        // The names are made here, not assigned: GCC 12 at -O3 warns falsely
        // (-Wrestrict) about assigning a literal to a string.
        std::string batchName(s.JobMode == 1 ? "elecinvc" : "*");
        std::string localFile = s.JobMode == 1 ? InvoiceFile() : s.ImportPath + batchName + ".txt";
        ran = steps_.Run([&] { result_ = ReceiveFiles(form_, batchName, localFile); });
        break;
    }
    case 2: {
        std::string batchName("ordrpc01");
        std::string localFile = PurchaseOrderFile(batchName);
        ran = steps_.Run([&] { result_ = SendOrder(form_, batchName, localFile); });
        break;
    }
    default:
        ReportTryFailure(form_, "No job to run at the host");
        break;
    }
    if (!ran)
        ReportTryFailure(form_, steps_.LastError()->Description());
}

// Logs off and hangs up by closing the port: no escape sequence, no ATH.
int32_t Call::HangUp()
{
    Send("$$logoff" + kCR, &form_.txtDetail());
    ClosePort();
    SetCommand("Connection Closed.");
    SetStatus("Hang up.");
    return result_;
}

}  // namespace

int32_t DialZEL(Form& form, Boxes::TextBox* statusBox)
{
    Call call(form, statusBox);
    return call.Run();
}

}  // namespace frmZELComms
