// The shared values of modZELComms beside the call settings.
#include "SharedState.h"

namespace modZELComms {

platform::CommControl* ActiveComm = nullptr;
bool AbortRequested = false;

}  // namespace modZELComms
