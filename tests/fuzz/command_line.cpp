// The command line a scheduler passes: ReadCommandLine on any text reads a
// job, the settings upper-cased as the line is, without quote marks, every
// folder ending in "\".
#include "CallSettings.h"
#include "FuzzCheck.h"

#include <string>

namespace {

bool HasLowerCase(const std::string& s)
{
    for (const char c : s)
        if (c >= 'a' && c <= 'z')
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const modZELComms::CommandLineReading r = modZELComms::ReadCommandLine(text);
    const modZELComms::CallSettings& s = r.settings;

    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');

    FUZZ_CHECK(s.JobMode >= 0 && s.JobMode <= 4, std::to_string(s.JobMode));
    FUZZ_CHECK(r.captions.size() <= 4, std::to_string(r.captions.size()));
    FUZZ_CHECK(s.DirOnly == (upper.find("/L") != std::string::npos), "DirOnly is set by /L alone");
    FUZZ_CHECK(s.Unattended == (upper.find("/U") != std::string::npos), "Unattended is set by /U alone");
    for (const std::string* folder : {&s.ImportPath, &s.ArchivePath, &s.HostfilePath})
        FUZZ_CHECK(folder->empty() || folder->back() == '\\', *folder);
    // A value is a field of the upper-cased line without its quote marks.
    for (const std::string* value : {&s.LogonId, &s.LogonPassword, &s.PhoneNumber, &s.ImportPath, &s.ArchivePath,
                                     &s.HostfilePath, &s.SendFileArg, &s.HostfilePhoneNumber, &s.HostfilePassword,
                                     &s.HostfileName}) {
        FUZZ_CHECK(!HasLowerCase(*value), *value);
        FUZZ_CHECK(value->find('"') == std::string::npos, *value);
    }
    return 0;
}
