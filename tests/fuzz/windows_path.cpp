// The Windows path mapping on any path text, against a small machine folder
// (drive C with a few folders, drive D elsewhere, Z: the host's root) and a
// working directory on drive C: a mapped path is a clean host path inside a
// drive's folder, and only a path that names Z: reaches the rest of the host.
#include "FuzzCheck.h"
#include "FuzzMachine.h"
#include "winpath.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Drives {
    std::string c;
    std::string d;
};

const Drives& SmallMachine()
{
    static const Drives drives = [] {
        const fuzzmachine::Machine& machine = fuzzmachine::TheMachine();
        fs::create_directories(machine.c + "/Import/Old");
        fs::create_directories(machine.c + "/ARCHIVE");
        const std::string d = machine.prefix.Root() + "/orders";
        machine.prefix.AddDrive('d', d + "/Out");
        if (::chdir((machine.c + "/Import").c_str()) != 0)
            fuzzcheck::Fail("chdir", __FILE__, __LINE__, machine.c);
        return Drives{fs::canonical(machine.c).string(), fs::canonical(d + "/Out").string()};
    }();
    return drives;
}

bool Inside(std::string_view path, const std::string& folder)
{
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// No empty, "." or ".." component, the way a lexical walk could climb out.
bool Clean(std::string_view path)
{
    if (path.empty() || path[0] != '/')
        return false;
    if (path == "/")
        return true;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Drives& drives = SmallMachine();
    const std::string win(reinterpret_cast<const char*>(data), size);
    const platform::HostPath mapped = platform::MapWindowsPath(win);
    if (!mapped.ok()) {
        FUZZ_CHECK(mapped.error == 3 || mapped.error == 53, std::to_string(mapped.error));
        return 0;
    }
    // What a system call sees: the text up to its first NUL.
    const std::string_view seen(mapped.path.c_str());
    FUZZ_CHECK(Clean(mapped.path), mapped.path);
    FUZZ_CHECK(Clean(seen), std::string(seen));
    const bool namesZ = win.size() >= 2 && (win[0] == 'z' || win[0] == 'Z') && win[1] == ':';
    if (!namesZ)
        FUZZ_CHECK(Inside(seen, drives.c) || Inside(seen, drives.d), "\"" + win + "\" became " + mapped.path);
    return 0;
}
