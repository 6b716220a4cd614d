// The platform's event pump and message box bound to Qt: the pump processes
// the window's pending events, and a pop-up is a modal QMessageBox whose
// buttons, icon and default button follow the style code, with the title as
// its caption. Where nobody can answer a pop-up (an unattended run, no
// display, a run being ended) its text goes to standard error instead.
#pragma once

#include "hooks.h"

#include <functional>
#include <string>

namespace frmZELComms {

// Hooks with Qt's pump and message box; `popUpsShown` is asked before each
// pop-up whether to show it or write it to standard error.
platform::Hooks QtHooks(std::function<bool()> popUpsShown);

// A modal message box for a style code (buttons: style & 7, icon: style &
// 0x70, default button: style & 0x300). Returns the code of the button
// pressed: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No.
int ShowMessageBox(int style, const std::string& text, const std::string& title);

// The pop-up as one line on standard error, "<title>: <message>".
int MessageToStderr(int style, const std::string& text, const std::string& title);

}  // namespace frmZELComms
