// Existence tests, the program's folder, folder creation along a path and
// copying a file when it is newer, on Windows-style paths.
#include "FileUtils.h"

#include "error.h"
#include "files.h"
#include "program.h"
#include "winpath.h"

namespace TCommon {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The calendar day (UTC) of a time in seconds since 1970, rounding down for times before it.
int64_t UtcDay(int64_t seconds) { return seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds - 1) / kSecondsPerDay) - 1; }

}  // namespace

bool FileExists(const std::string& path)
{
    const auto entry = platform::FindFirstEntry(path);
    return entry && !entry->folder;
}

std::string StripTrailingBackslash(const std::string& path)
{
    if (path.empty())
        return ".";
    if (path.back() == '\\')
        return path.substr(0, path.size() - 1);
    return path;
}

bool FolderExists(const std::string& path)
{
    const std::string folder = StripTrailingBackslash(path);
    // A drive is asked about as a drive, without touching its contents.
    if (folder.size() == 2 && folder[1] == ':')
        return IsLetter(folder[0]) && platform::DriveFolder(folder[0]).has_value();
    const auto entry = platform::FindFirstEntry(folder);
    return entry && entry->folder;
}

std::string AppFolder()
{
    const std::string host = platform::ProgramFolderHost();
    std::string folder = platform::WindowsPathFromHost(host);
    if (folder.empty())
        throw platform::Error(platform::kErrorPathNotFound, host + ": no drive holds the program's folder");
    if (folder.back() != '\\')
        folder += '\\';
    return folder;
}

// The walk goes from one backslash to the next, starting at the third
// character so that "C:\" is the first level; the whole path is the last
// level, with or without a trailing backslash.
bool MakePath(const std::string& path)
{
    if (path.size() < 3)
        return false;
    size_t end = path.find('\\', 2);  // length of the level being made
    if (end == std::string::npos)
        return true;
    ++end;
    for (;;) {
        const std::string level = path.substr(0, end);
        if (!FolderExists(level)) {
            platform::CreateFolder(level);
            if (!FolderExists(level))
                return false;
        }
        if (end >= path.size())
            return true;
        const size_t next = path.find('\\', end);
        end = next == std::string::npos ? path.size() : next + 1;
    }
}

void CopyIfNewer(const std::string& source, const std::string& target)
{
    const auto from = platform::FindFirstEntry(source);
    if (!from)
        return;
    const auto to = platform::FindFirstEntry(target);
    if (to) {
        if (UtcDay(from->lastWriteUtc) <= UtcDay(to->lastWriteUtc))
            return;
        if (to->readOnly)
            platform::ClearReadOnly(target);
    }
    platform::CopyFileOver(source, target);
}

}  // namespace TCommon
