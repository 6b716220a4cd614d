// UUCP lock files: the mark that minicom, C-Kermit and picocom leave on a
// serial port they hold, /run/lock/LCK..ttyUSB0 holding the owner's PID as
// ten characters right-aligned and a newline. Only the serial control uses it.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// The folder of the lock files: /run/lock, or /var/lock where that does not exist.
std::string UucpLockFolder();

// The lock file of a device in `folder`: "LCK.." and the device's path below
// /dev, each "/" as "_" (/dev/ttyUSB0: LCK..ttyUSB0, /dev/pts/3: LCK..pts_3).
std::string UucpLockPath(const std::string& folder, const std::string& device);

class UucpLock {
public:
    enum class Outcome {
        Taken,        // the lock file is ours until Release
        Held,         // another live process holds the port: Owner()
        Unreadable,   // a lock file is there that names no process we can check
        NotWritable,  // the folder took no lock file of ours: Error() says why
    };

    UucpLock() = default;
    ~UucpLock() { Release(); }
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the lock of `device` (a path already resolved to the device
    // itself) in `folder`. A lock file whose process has ended is stale: it
    // is removed first. C-Kermit's name for a device in a subfolder (its last
    // part alone: LCK..3 for /dev/pts/3) is honoured too while its process
    // lives. Our lock file appears whole or not at all: it is written under
    // a temporary name and linked to its own.
    Outcome Take(const std::string& device, const std::string& folder);
    Outcome Take(const std::string& device) { return Take(device, UucpLockFolder()); }
    // Removes our lock file, if it still names this process.
    void Release();

    const std::string& Path() const { return path_; }
    pid_t Owner() const { return owner_; }  // after Held
    int Error() const { return error_; }    // after NotWritable: the errno

private:
    std::string path_;
    bool held_ = false;
    pid_t owner_ = 0;
    int error_ = 0;
};

// For a signal handler that ends the program at once: removes the lock file
// this process holds (one unlink, async-signal-safe).
void RemoveUucpLockInSignal();

}  // namespace platform
