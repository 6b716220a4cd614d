// The Windows file-system calls the shared services are built on, on
// Windows-style paths: the first entry matching a path (find-first-file),
// attributes and last-write time, clearing read-only, folder creation, file
// copy with overwrite and without, and a file opened for appending.
//
// Read-only is what Wine calls it: an entry without any write permission
// bit. Clearing it gives the owner write permission and leaves the other
// bits as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct EntryInfo {
    std::string name;           // the entry's own name, as on disk
    bool folder = false;
    bool readOnly = false;
    int64_t lastWriteUtc = 0;   // seconds since 1 January 1970, UTC
};

// The first entry matching the path. "*" and "?" are honoured in the last
// component and compared without regard to ASCII case; "." and ".." never
// match a wildcard, and where several entries match, the first in
// case-insensitive name order is taken. Nothing when no entry matches, when
// the path is unreachable (missing drive, UNC path) or ends in a separator.
std::optional<EntryInfo> FindFirstEntry(std::string_view winPath);

// Gives a read-only entry the owner's write permission.
// Raises Error naming the file when that cannot be done.
void ClearReadOnly(std::string_view winPath);

// True when the path is a folder in which this process may create files
// (write and search permission, on a file system not mounted read-only).
bool FolderWritable(std::string_view winPath);

// Makes one folder; false when it cannot be made.
bool CreateFolder(std::string_view winPath);

// Copies a file over another, keeping the source's permissions and
// last-write time as Windows does. The copy is written beside the target and
// renamed over it, so a failed copy leaves the target as it was. False when
// the copy failed.
bool CopyFileOver(std::string_view sourceWinPath, std::string_view targetWinPath);

// How a copy that never replaces ended.
enum class CopyOutcome {
    kCopied,        // the target is new and holds the whole copy
    kTargetExists,  // an entry (file, folder, link) has the target's name; it is left as it was
    kFailed,        // no copy was made: the source is no readable file, or the folder cannot take it
};

// Copies a file to a name that no entry has, keeping the source's
// permissions and last-write time as CopyFileOver does. The copy is written
// beside the target and then linked to the target's name, which the file
// system refuses when an entry has that name, even one made by another
// process a moment before. Where the file system has no hard links, the name
// is checked and the copy renamed to it: a file made between the two would be
// replaced. No temporary copy is left behind.
CopyOutcome CopyFileNew(std::string_view sourceWinPath, std::string_view targetWinPath);

// A file opened for appending (created when missing, close-on-exec), for
// records that must be on disk when the call returns. Every failure raises
// Error naming the file: "C:\X_msg.log (/home/u/.tarq/drive_c/X_msg.log):
// Permission denied".
class AppendFile {
public:
    explicit AppendFile(std::string_view winPath);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // True when this open created the file.
    bool Created() const { return created_; }
    void Write(std::string_view text);
    void Close();

private:
    std::string name_;  // the Windows path and the host path, for messages
    int fd_ = -1;
    bool created_ = false;
};

}  // namespace platform
