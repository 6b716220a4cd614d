// The machine folder (TARQ_PREFIX, default $HOME/.tarq): what Windows kept
// machine-wide. On first use (no dosdevices/ folder yet) it gets
// dosdevices/c: -> ../drive_c, dosdevices/z: -> / and drive_c/WINDOWS;
// existing entries are never replaced, and later runs add nothing, so a
// drive the user removed stays removed.
#pragma once

#include <string>

namespace platform {

// Host path of the machine folder, without a trailing "/".
std::string PrefixFolder();

// Makes the machine folder's standard entries that are missing.
// Raises Error naming the entry that could not be made.
void EnsurePrefix();

// EnsurePrefix once for each machine folder in use, failures ignored (a drive
// then looks missing).
void EnsurePrefixOnce();

}  // namespace platform
