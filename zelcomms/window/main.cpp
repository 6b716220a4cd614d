// ZELComms: the entry point of modZELComms. Starts Qt (off-screen without a
// display), shows the window, hands over to the start-up procedure, and
// waits for the user when the run is attended.
#include "CallReport.h"
#include "HelpText.h"
#include "QtBinding.h"
#include "QtDisplay.h"
#include "RunSummary.h"
#include "SignalWatch.h"
#include "StartUp.h"
#include "Transcript.h"
#include "frmZELComms.h"

#include "ascii.h"
#include "hooks.h"
#include "program.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// The port closed without raising; the process is ending either way.
void ClosePortQuietly()
{
    try {
        modZELComms::Form_Unload();
    } catch (const std::exception&) {
    }
}

// The run's summary on standard output and the transcript's last line.
int Finish(const frmZELComms::Window& window, const modZELComms::StartUpEnd& end, bool signalled, int status)
{
    const std::string summary = modZELComms::RunSummary(
        window.press, modZELComms::RunEnding{end.nothingToDo, end.noDisplay, signalled});
    if (!summary.empty()) {
        const std::string line = summary + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        modZELComms::Transcript::Line("Summary: " + summary);
    }
    modZELComms::Transcript::End(status);
    return status;
}

int Run(QApplication& app, frmZELComms::Window& window, const frmZELComms::SignalWatch& signalWatch,
        const std::string& commandLine, bool display)
{
    window.Show();
    platform::DoEvents();
    modZELComms::StartUpEnd end;
    if (!signalWatch.Signalled())
        end = modZELComms::StartUp(window, commandLine, display);
    if (end.waitForUser && !window.Unloaded() && !signalWatch.Signalled()) {
        window.onUnload = [&app] { app.exit(0); };
        app.exec();
    }
    window.Close();
    const bool signalled = signalWatch.Signalled();
    const int status = signalled          ? 1
                       : end.waitForUser ? modZELComms::ExitStatus(window.press, false, false)
                                         : end.exitStatus;
    return Finish(window, end, signalled, status);
}

}  // namespace

int main(int argc, char** argv)
{
    platform::OpenMissingStandardStreams();
    if (const auto information = modZELComms::InformationAsked(std::vector<std::string>(argv + 1, argv + argc))) {
        std::fwrite(information->data(), 1, information->size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const std::string commandLine = platform::CommandLineText(argc, argv);
    // Decided before the window loads, so the settings loader's reports are covered too.
    const bool unattended = platform::UpperAscii(commandLine).find("/U") != std::string::npos;

    frmZELComms::SilenceQtDiagnostics();
    frmZELComms::ChooseQtPlatform();
    // Qt sees none of our arguments: "/U" and the like are ours alone.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    app.setQuitOnLastWindowClosed(false);
    const bool display = frmZELComms::OnDisplay();

    frmZELComms::Window window;
    platform::ScopedHooks hooks(
        frmZELComms::QtHooks([&] { return display && !unattended && !window.Ending(); }));
    frmZELComms::SignalWatch signalWatch([&] { window.EndRun(); });
    try {
        return Run(app, window, signalWatch, commandLine, display);
    } catch (const std::exception& e) {
        frmZELComms::SayOnStandardError(std::string("ZELComms: ") + e.what());
        ClosePortQuietly();
        modZELComms::Transcript::End(1);
        return 1;
    }
}
