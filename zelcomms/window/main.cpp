// ZELComms: the entry point of modZELComms. Starts Qt (off-screen without a
// display), shows the window, hands over to the start-up procedure, and
// waits for the user when the run is attended.
#include "QtBinding.h"
#include "QtDisplay.h"
#include "SignalWatch.h"
#include "StartUp.h"
#include "frmZELComms.h"

#include "ascii.h"
#include "hooks.h"
#include "program.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// The port closed without raising; the process is ending either way.
void ClosePortQuietly()
{
    try {
        modZELComms::Form_Unload();
    } catch (const std::exception&) {
    }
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
    if (signalWatch.Signalled())
        return 1;
    return end.waitForUser ? modZELComms::ExitStatus(window.press, false, false) : end.exitStatus;
}

}  // namespace

int main(int argc, char** argv)
{
    platform::OpenMissingStandardStreams();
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
        std::fprintf(stderr, "ZELComms: %s\n", e.what());
        ClosePortQuietly();
        return 1;
    }
}
