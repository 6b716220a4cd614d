// How much room is left on the file system that holds a file or folder, and
// the floor below which a download or an unpacking must not take it: the
// larger of 5% of the file system's size and 64 MB, so that a host sending
// without end, or an archive that unpacks to far more than it weighs, stops
// short of filling the disk that the shop's other programs need.
//
// The query goes through the hooks (hooks.h), so tests give any figures
// without filling a disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct DiskSpace {
    uint64_t available = 0;  // bytes an unprivileged program may still write
    uint64_t size = 0;       // bytes of the whole file system
};

// The room on the file system of a host path (statvfs), or nothing when it
// cannot be asked. The default of the diskSpace hook.
std::optional<DiskSpace> HostDiskSpace(const std::string& hostPath);

// The room on the file system that holds a Windows path: the path itself or,
// when it does not exist yet, the nearest folder above it that does. Nothing
// when that cannot be told (a missing drive, an unreadable folder).
std::optional<DiskSpace> DiskSpaceOf(std::string_view winPath);

// The free space that must stay: max(5% of the size, 64 MB).
uint64_t SpaceFloor(const DiskSpace& space);

// True when writing `adding` more bytes would leave less than the floor.
bool LeavesTooLittle(const DiskSpace& space, uint64_t adding);

// The floor as text for messages, in whole MB rounded up ("64 MB").
std::string SpaceFloorText(const DiskSpace& space);

}  // namespace platform
