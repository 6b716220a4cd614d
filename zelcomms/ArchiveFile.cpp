// ArchiveFile: moving a processed file into the archive folder, under its own
// name or a given one, plain or time-stamped and counted, with the suite's
// "\tarq\" folder as fallback; an archived file is never replaced.
#include "TMisc.h"

#include "FileUtils.h"
#include "SuiteSettings.h"
#include "datafile.h"
#include "error.h"
#include "files.h"

#include <ctime>

namespace TMisc {

namespace {

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The local time now as "YYMMDD_HHMM".
std::string TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%y%m%d_%H%M", &local);
    return std::string(text, n);
}

// True when the target holds the source's length.
bool SameLength(const std::string& source, const std::string& target)
{
    const auto copied = platform::FileLength(target);
    return copied && copied == platform::FileLength(source);
}

// How one try at a name ended.
enum class CopyTry { kCopied, kTaken, kFailed };

// Copies the source to a target name that no file has: kTaken when a file
// has it (the copy is not even written then), kCopied only when the new copy
// is whole. A folder or other entry in the way makes the copy fail, for the
// fallback to take over.
CopyTry CopyToNewFile(const std::string& source, const std::string& target)
{
    if (TCommon::FileExists(target))
        return CopyTry::kTaken;
    switch (platform::CopyFileNew(source, target)) {
    case platform::CopyOutcome::kCopied:
        return SameLength(source, target) ? CopyTry::kCopied : CopyTry::kFailed;
    case platform::CopyOutcome::kTargetExists:
        // Made by someone else since the check, or no file at all.
        return TCommon::FileExists(target) ? CopyTry::kTaken : CopyTry::kFailed;
    case platform::CopyOutcome::kFailed:
        break;
    }
    return CopyTry::kFailed;
}

// Name number n of a file in the archive: 0 the name itself, 1 the name with
// the minute's stamp before its extension ("inv241213_0256.txt"), 2 and on
// the stamped name with a counter ("inv241213_0256_2.txt").
std::string NumberedName(const std::string& name, const std::string& stamp, int n)
{
    if (n == 0)
        return name;
    std::string numbered = RemoveExtension(name) + stamp;
    if (n > 1) {
        numbered += '_';
        numbered += std::to_string(n);
    }
    return numbered + FindExtension(name);
}

// Copies the source into the folder (ending in "\") under the first name,
// from number `first` on, that no file has: kCopied or kFailed.
CopyTry CopyUnderFreeName(const std::string& source, const std::string& folder, const std::string& name, int first)
{
    const std::string stamp = TimeStamp();
    for (int n = first;; ++n) {
        const CopyTry result = CopyToNewFile(source, folder + NumberedName(name, stamp, n));
        if (result != CopyTry::kTaken)
            return result;
    }
}

// The source, the destination folder (made when missing) and the "\" at the
// destination's end; kArchived when both can be used.
int32_t PrepareFolders(const std::string& source, std::string& destination)
{
    if (!TCommon::FileExists(source))
        return kSourceUnusable;
    if (source.size() > 1 && (EndsWith(source, "..") || EndsWith(source, "\\.")))
        return kSourceUnusable;
    if (!TCommon::FolderExists(destination) && !TCommon::MakePath(destination))
        return kDestinationUnusable;
    if (!EndsWith(destination, "\\"))
        destination += '\\';
    return kArchived;
}

// Copies the checked source into the destination folder as `name` (mode 0
// plain unless taken, then as mode 1: stamped, then counted), or else into
// the "\tarq\" folder (plain, then stamped and counted); then deletes it.
int32_t MoveInto(std::string& source, const std::string& destination, int32_t& namingMode, const std::string& name)
{
    CopyTry placed = CopyTry::kTaken;
    if (namingMode == 0) {
        placed = CopyToNewFile(source, destination + name);
        if (placed == CopyTry::kTaken)
            namingMode = 1;
    }
    if (placed == CopyTry::kTaken)
        placed = CopyUnderFreeName(source, destination, name, 1);
    if (placed != CopyTry::kCopied)
        placed = CopyUnderFreeName(source, TCommon::Tarq.sFilesDrv + "\\tarq\\", name, 0);
    if (placed != CopyTry::kCopied)
        return kNotCopied;

    // A copy is safe. Making the source writable may fail and the delete
    // still succeed; a source that stays is reported, never lost.
    try {
        platform::ClearReadOnly(source);
    } catch (const platform::Error&) {
    }
    if (!platform::RemoveFile(source) && TCommon::FileExists(source))
        return kSourceNotDeleted;
    return kArchived;
}

}  // namespace

bool CopyComplete(const std::string& source, const std::string& target)
{
    return platform::CopyFileOver(source, target) && SameLength(source, target);
}

int32_t ArchiveFileAs(std::string& source, std::string& destination, int32_t& namingMode, const std::string& name)
{
    if (const int32_t unusable = PrepareFolders(source, destination); unusable != kArchived)
        return unusable;
    return MoveInto(source, destination, namingMode, name);
}

int32_t ArchiveFile(std::string& source, std::string& destination, int32_t& namingMode)
{
    if (const int32_t unusable = PrepareFolders(source, destination); unusable != kArchived)
        return unusable;
    // FileNameFromPath takes enclosing quotes off the caller's variable, and
    // only once the checks have passed.
    return MoveInto(source, destination, namingMode, FileNameFromPath(source));
}

}  // namespace TMisc
