// The current drive and folder, as the working directory.
#include "currentfolder.h"

#include "error.h"
#include "winpath.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace platform {

void SetCurrentFolder(std::string_view winPath)
{
    const HostPath mapped = MapWindowsPath(winPath);
    // A mapping failure raises the Windows error code with its Windows text; a chdir failure below
    // raises the host errno and names both paths.
    if (!mapped.ok())
        throw Error(mapped.error, std::string(winPath) + ": " + WinErrorText(mapped.error));
    if (::chdir(mapped.path.c_str()) != 0) {
        // Saved first, since building the message can change errno.
        const int err = errno;
        throw Error(err, HostErrorText(std::string(winPath) + " (" + mapped.path + ")", err));
    }
}

}  // namespace platform
