// The shared values of modZELComms beside the call settings (CallSettings.h):
// the window's serial control and the user's abort request.
#pragma once

#include "commcontrol.h"

namespace modZELComms {

// The window's serial control, stored when the window loads; every serial
// primitive is handed it, and ProcessReceived answers through it.
extern platform::CommControl* ActiveComm;

// Set by the Abort button (and by XmodemSend when the receiver cancels),
// cleared when a Start press begins a call; the waits give up while it is set.
extern bool AbortRequested;

}  // namespace modZELComms
