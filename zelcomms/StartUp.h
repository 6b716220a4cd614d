// The start-up module modZELComms: the program's command line, the load and
// unload of its window, the start-up procedure once the window is shown, and
// the exit status the run ends with. Qt-free: the Qt entry point
// (window/main.cpp) shows the window and then hands over to StartUp.
#pragma once

#include "Form.h"
#include "commcontrol.h"

#include <string>

namespace modZELComms {

// The program's command-line argument text (the text after its own path),
// as the start-up procedure stored it; the call script searches it for "/TESTPO".
const std::string& CommandLine();
void StoreCommandLine(const std::string& text);

// The version shown in the caption: " v3.0.1".
std::string VersionCaption();

// The window's load event: the serial control becomes ActiveComm, the
// version joins the caption, and the suite's settings are loaded.
void Form_Load(frmZELComms::Form& form, platform::CommControl& comm);
// The window's unload event: closes the port if it is open.
void Form_Unload();

// How the start-up procedure left the program.
struct StartUpEnd {
    bool waitForUser = false;  // the window is open, waiting for a Start press
    bool nothingToDo = false;  // the "Nothing to do..." record was written
    bool noDisplay = false;    // a job without "/U" and without a display: ended at once
    int exitStatus = 0;        // when not waiting: the status to exit with
};

// The start-up procedure after the window has been shown, loaded and drawn:
// reads the command line, applies "/D" and the job captions, shows
// ImportPath in the command box, runs the "/U" press and closes the window,
// or logs "Nothing to do..." for a run without a job. A job without "/U" and
// without a display ends at once with status 3, before any port is opened.
StartUpEnd StartUp(frmZELComms::Form& form, const std::string& commandLine, bool display);

// The exit status once the window has closed: 1 after a signal; 2 when the
// run had no job; 0 when no press was made or the last one completed with
// every received file converted; else 1.
int ExitStatus(const frmZELComms::PressRecord& press, bool nothingToDo, bool signalled);

}  // namespace modZELComms
