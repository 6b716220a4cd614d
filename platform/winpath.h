// Windows paths onto host paths and back, the way Wine does it.
//
// "X:" is looked up as $TARQ_PREFIX/dosdevices/x: (a symlink to a host
// folder); a missing or dangling entry is a missing drive. "\" and "/" both
// separate components. A path without a drive is relative to the working
// directory; one that begins with a single separator starts at the root of
// the current drive, the drive whose folder holds the working directory (the
// deepest mapping wins). Existing components are matched without regard to
// letter case (an exact spelling wins); the first one that does not exist,
// and everything after it, keeps the spelling given, so new files and folders
// are created as named. "." and ".." are taken lexically and never climb
// above the drive's root. UNC paths (two leading separators) are unreachable.
// The path ends at its first NUL, as a Windows path does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct HostPath {
    std::string path;  // the host path, without a trailing "/" (but "/" itself)
    int error = 0;     // 0, or the Windows error: 3 missing drive, 53 UNC path
    bool ok() const { return error == 0; }
};

HostPath MapWindowsPath(std::string_view winPath);

// The host folder of drive `letter` (canonical), or nothing when it is missing.
std::optional<std::string> DriveFolder(char letter);

// The drive whose folder holds the working directory, if any.
std::optional<char> CurrentDrive();

// The Windows form of a host path, through the deepest drive mapping that
// holds it ("Z:\usr\bin", "C:\" for the root of drive_c); empty when no drive
// holds it. A relative host path is taken from the working directory.
std::string WindowsPathFromHost(const std::string& hostPath);

// True when c separates components ("\" or "/").
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace platform
