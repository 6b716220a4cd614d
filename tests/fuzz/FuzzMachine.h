// A machine folder for the fuzz targets that touch files: one temporary
// TARQ_PREFIX for the whole run (made on first use, removed at exit), with
// drive C and the suite's files drive on it, and pop-ups that go nowhere.
#pragma once

#include "SuiteSettings.h"
#include "TempPrefix.h"
#include "hooks.h"

#include <filesystem>
#include <string>

namespace fuzzmachine {

class Machine {
public:
    testsupport::TempPrefix prefix;
    std::string c = prefix.DriveC();

    Machine()
    {
        TCommon::Tarq.sFilesDrv = "C:";
        platform::CurrentHooks().messageBox = [](int, const std::string&, const std::string&) { return 1; };
    }

    // Empties a folder below drive C, making it when missing.
    void Clear(const std::string& folder) const
    {
        std::filesystem::remove_all(c + "/" + folder);
        std::filesystem::create_directories(c + "/" + folder);
    }
};

inline Machine& TheMachine()
{
    static Machine machine;
    return machine;
}

}  // namespace fuzzmachine
