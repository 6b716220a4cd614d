// File and folder utilities of the shared module, on Windows-style paths
// (mapped onto host paths by the platform layer).
#pragma once

#include <string>

namespace TCommon {

// True when the first entry matching the path ("*" and "?" honoured in its
// last component) is not a folder. Never fails.
bool FileExists(const std::string& path);

// True when the path is an existing folder; "C:" or "C:\" asks whether the
// drive exists; "" is the current folder. Never fails.
bool FolderExists(const std::string& path);

// "" becomes "."; one trailing backslash is dropped; anything else unchanged.
std::string StripTrailingBackslash(const std::string& path);

// The Windows form of the running program's folder, ending in a backslash.
// Raises platform::Error when no drive holds that folder.
std::string AppFolder();

// Creates every missing folder along the path; true when all of it exists afterwards.
bool MakePath(const std::string& path);

// Copies source over target when the target is missing or the source's
// last-write day (UTC) is later; a read-only target is made writable first.
// Raises platform::Error when that cannot be done; copy failures are not reported.
void CopyIfNewer(const std::string& source, const std::string& target);

}  // namespace TCommon
