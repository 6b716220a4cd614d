// The room left on a file system, through the diskSpace hook.
#include "diskspace.h"

#include "hooks.h"
#include "winpath.h"

#include <algorithm>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {

namespace {

constexpr uint64_t kMB = 1024 * 1024;
constexpr uint64_t kLeastFloor = 64 * kMB;
constexpr uint64_t kFloorShare = 20;  // one twentieth: 5%

bool Exists(const std::string& host)
{
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0;
}

// The path, or the nearest folder above it that exists.
std::string NearestExisting(std::string host)
{
    while (!Exists(host)) {
        const auto slash = host.rfind('/');
        if (slash == std::string::npos)
            return ".";
        // Example: with "/a/b/c" and "/a/b" missing but "/a" present, "/a" is returned; a missing
        // relative "x" gives ".".
        host = slash == 0 ? "/" : host.substr(0, slash);
    }
    return host;
}

}  // namespace

std::optional<DiskSpace> HostDiskSpace(const std::string& hostPath)
{
    struct statvfs vfs {};
    if (::statvfs(hostPath.c_str(), &vfs) != 0)
        return std::nullopt;
    // f_blocks and f_bavail count units of f_frsize; f_bsize stands in when that is 0.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return DiskSpace{static_cast<uint64_t>(vfs.f_bavail) * unit, static_cast<uint64_t>(vfs.f_blocks) * unit};
}

std::optional<DiskSpace> DiskSpaceOf(std::string_view winPath)
{
    const HostPath host = MapWindowsPath(winPath);
    if (!host.ok())
        return std::nullopt;
    return CurrentHooks().diskSpace(NearestExisting(host.path));
}

// Example: a 2000 MB file system gives 100 MB; a 500 MB one gives 25 MB, so 64 MB.
uint64_t SpaceFloor(const DiskSpace& space) { return std::max(space.size / kFloorShare, kLeastFloor); }

bool LeavesTooLittle(const DiskSpace& space, uint64_t adding)
{
    const uint64_t floor = SpaceFloor(space);
    // The first test keeps the unsigned subtraction from wrapping when the room is already under
    // the floor.
    return space.available < floor || space.available - floor < adding;
}

std::string SpaceFloorText(const DiskSpace& space)
{
    // Rounded up: 64 MB exactly shows "64 MB", one byte more shows "65 MB".
    return std::to_string((SpaceFloor(space) + kMB - 1) / kMB) + " MB";
}

}  // namespace platform
