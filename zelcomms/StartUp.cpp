// The start-up procedure of modZELComms and the window's load and unload.
#include "StartUp.h"

#include "CallReport.h"
#include "CallSettings.h"
#include "DialZEL.h"
#include "EventLog.h"
#include "SettingsStore.h"
#include "SharedState.h"
#include "Transcript.h"

#include <cstdlib>

namespace modZELComms {

namespace {

// CommandLine() returns this text; StartUp stores it before reading any switch.
std::string g_commandLine;

// The outer height that brings the detail box into view.
constexpr int kDetailHeightTwips = 6720;

}  // namespace

const std::string& CommandLine() { return g_commandLine; }
void StoreCommandLine(const std::string& text) { g_commandLine = text; }

std::string VersionCaption()
{
    return " v" + std::to_string(ZELCOMMS_VERSION_MAJOR) + "." + std::to_string(ZELCOMMS_VERSION_MINOR) + "." +
           std::to_string(ZELCOMMS_VERSION_PATCH);
}

void Form_Load(frmZELComms::Form& form, platform::CommControl& comm)
{
    // Form_Unload and the serial primitives reach the port through this pointer, so it is set
    // before anything else happens.
    ActiveComm = &comm;
    form.SetCaption(form.Caption() + VersionCaption());
    TCommon::LoadSettings();
}

void Form_Unload()
{
    // The null check covers an unload that comes before any load stored a control.
    if (ActiveComm && ActiveComm->PortOpen())
        ActiveComm->SetPortOpen(false);
}

StartUpEnd StartUp(frmZELComms::Form& form, const std::string& commandLine, bool display)
{
    StartUpEnd end;
    // A window that is already ending gets status 1 without the command line being read or stored.
    if (form.Ending()) {
        end.exitStatus = 1;
        return end;
    }
    StoreCommandLine(commandLine);
    CommandLineReading reading = ReadCommandLine(commandLine);
    // A variable that is not set in the environment comes back as nullopt, so only variables that
    // are present are passed in.
    TakePasswordsFromEnvironment(reading, [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    StoreSettings(reading.settings);
    const CallSettings& s = Settings();
    if (s.JobMode != 0)
        Transcript::Begin(Transcript::Folder(), commandLine, {s.LogonPassword, s.HostfilePassword});

    // Nobody could press Start: say so and end before any port is opened.
    if (!display && s.JobMode != 0 && !s.Unattended) {
        frmZELComms::SayOnStandardError("ZELComms: no display; add /U to run unattended");
        form.Close();
        end.noDisplay = true;
        end.exitStatus = 3;
        return end;
    }

    if (reading.detailSwitch)
        form.SetOuterHeightTwips(kDetailHeightTwips);
    for (const std::string& caption : reading.captions)
        form.SetCaption(form.Caption() + caption);
    form.txtCommand().SetText(s.ImportPath);

    bool open = true;
    // The "/U" press runs right here, before the JobMode check below. If the window is ending
    // after the press, the status comes from that press and waitForUser stays false.
    if (s.Unattended) {
        frmZELComms::cmdDial_Click(form);
        if (form.Ending()) {
            end.exitStatus = ExitStatus(form.press, false, false);
            return end;
        }
        form.Close();
        open = false;
    }
    if (s.JobMode == 0) {
        TCommon::LogEvent("Nothing to do...{Commandline=" + commandLine + "}", 0, "");
        end.nothingToDo = true;
        form.Close();
        open = false;
    }
    // waitForUser is true only when neither the "/U" branch nor the no-job branch closed the
    // window. In that case no press has been made yet, so exitStatus is 0.
    end.waitForUser = open;
    end.exitStatus = ExitStatus(form.press, end.nothingToDo, false);
    return end;
}

int ExitStatus(const frmZELComms::PressRecord& press, bool nothingToDo, bool signalled)
{
    // A signal is checked first, so it wins over a run that had no job. For example, a signalled
    // run with nothingToDo set still gives 1.
    if (signalled)
        return 1;
    if (nothingToDo)
        return 2;
    if (!press.pressed)
        return 0;
    // A press that completed but left a file behind gives 1. Only completed with nothing left
    // behind gives 0.
    return press.completed && !press.fileLeftBehind ? 0 : 1;
}

}  // namespace modZELComms
