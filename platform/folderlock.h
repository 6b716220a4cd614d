// An exclusive lock on a folder, so that two runs of a job never work on the
// same folder's files at once: flock(2) on the folder itself, which leaves
// no file behind and is let go by the kernel when the process ends, however
// it ends. Programs we start do not inherit it.
#pragma once

#include <string_view>

namespace platform {

class FolderLock {
public:
    enum class State {
        kHeld,         // this process holds the folder
        kInUse,        // another process holds it
        kNotLockable,  // the folder cannot be opened or its file system takes no locks
    };

    // Tries once to take the folder (empty: the current folder); never waits.
    explicit FolderLock(std::string_view winFolder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const { return state_; }

private:
    int fd_ = -1;
    State state_ = State::kNotLockable;
};

}  // namespace platform
