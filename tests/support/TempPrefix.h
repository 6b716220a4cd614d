// A temporary machine folder for a test: TARQ_PREFIX points at it, drive C is
// made, and the working directory is restored afterwards. Everything is
// removed when the fixture ends.
#pragma once

#include <string>

namespace testsupport {

class TempPrefix {
public:
    TempPrefix();
    ~TempPrefix();
    TempPrefix(const TempPrefix&) = delete;
    TempPrefix& operator=(const TempPrefix&) = delete;

    const std::string& Root() const { return root_; }                 // the temporary folder
    std::string Prefix() const { return root_ + "/prefix"; }          // TARQ_PREFIX
    std::string DriveC() const { return Prefix() + "/drive_c"; }     // host folder of C:
    // Adds drive `letter` mapped to `hostFolder` (made if missing).
    void AddDrive(char letter, const std::string& hostFolder) const;

private:
    std::string root_;
    std::string savedCwd_;
    std::string savedPrefix_;
    bool hadPrefix_ = false;
};

// Small file helpers for tests.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void MakeFolders(const std::string& path);

}  // namespace testsupport
