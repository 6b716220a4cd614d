// ArchiveFile: moving a processed file into the archive folder, under its own
// name or a time-stamped one, with the suite's "\tarq\" folder as fallback.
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

// The source's name in the destination folder, by naming mode; mode 0
// becomes 1 when a file of the plain name is there already.
std::string TargetName(std::string& source, const std::string& destination, int32_t& namingMode)
{
    std::string target;
    if (namingMode == 0) {
        target = destination + FileNameFromPath(source);
        if (TCommon::FileExists(target))
            namingMode = 1;
    }
    if (namingMode == 1)
        target = destination + RemoveExtension(FileNameFromPath(source)) + TimeStamp() + FindExtension(source);
    return target;
}

}  // namespace

bool CopyComplete(const std::string& source, const std::string& target)
{
    if (!platform::CopyFileOver(source, target))
        return false;
    const auto copied = platform::FileLength(target);
    return copied && copied == platform::FileLength(source);
}

int32_t ArchiveFile(std::string& source, std::string& destination, int32_t& namingMode)
{
    if (!TCommon::FileExists(source))
        return kSourceUnusable;
    if (source.size() > 1 && (EndsWith(source, "..") || EndsWith(source, "\\.")))
        return kSourceUnusable;
    if (!TCommon::FolderExists(destination) && !TCommon::MakePath(destination))
        return kDestinationUnusable;
    if (!EndsWith(destination, "\\"))
        destination += '\\';

    const std::string target = TargetName(source, destination, namingMode);
    if (!CopyComplete(source, target) &&
        !CopyComplete(source, TCommon::Tarq.sFilesDrv + "\\tarq\\" + FileNameFromPath(source)))
        return kNotCopied;

    // A copy is safe; a source that cannot be made writable or deleted stays
    // where it is, which loses nothing.
    try {
        platform::ClearReadOnly(source);
    } catch (const platform::Error&) {
    }
    platform::RemoveFile(source);
    return kArchived;
}

}  // namespace TMisc
