// The folder lock: flock(2) on a descriptor of the folder.
#include "folderlock.h"

#include "winpath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

FolderLock::FolderLock(std::string_view winFolder)
{
    // An empty folder means "." here. If the path does not map, or the folder cannot be opened,
    // the state stays kNotLockable.
    const HostPath folder = MapWindowsPath(winFolder.empty() ? std::string_view(".") : winFolder);
    if (!folder.ok())
        return;
    fd_ = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    int result;
    do {
        // LOCK_NB makes the call fail at once when the lock is held. The loop retries only calls
        // interrupted by a signal.
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        state_ = State::kHeld;
        return;
    }
    // EWOULDBLOCK means another process holds the lock; any other error counts as not lockable.
    // Only a held lock keeps the descriptor open.
    state_ = errno == EWOULDBLOCK ? State::kInUse : State::kNotLockable;
    ::close(fd_);
    fd_ = -1;
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace platform
