// The temporary machine folder fixture and file helpers.
#include "TempPrefix.h"

#include "prefix.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

TempPrefix::TempPrefix()
{
    // mkdtemp fills in the six X characters in place, so the string then holds the new folder's
    // path.
    std::string tmpl = (fs::temp_directory_path() / "tarq-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    // Resolving symbolic links along the temporary path makes paths built from Root match those
    // the filesystem reports.
    root_ = fs::canonical(tmpl).string();
    // Whether TARQ_PREFIX was set is kept apart from its value, so the destructor can either
    // restore it or unset it.
    if (const char* old = std::getenv("TARQ_PREFIX")) {
        hadPrefix_ = true;
        savedPrefix_ = old;
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd))
        savedCwd_ = cwd;
    ::setenv("TARQ_PREFIX", Prefix().c_str(), 1);
    platform::EnsurePrefix();
}

TempPrefix::~TempPrefix()
{
    if (!savedCwd_.empty() && ::chdir(savedCwd_.c_str()) != 0) {
        // nothing sensible to do in a destructor
    }
    if (hadPrefix_)
        ::setenv("TARQ_PREFIX", savedPrefix_.c_str(), 1);
    else
        ::unsetenv("TARQ_PREFIX");
    std::error_code ec;
    // Owner permissions are added to every entry first, so remove_all can enter folders a test
    // made read-only; the error code keeps the destructor from throwing.
    for (auto& e : fs::recursive_directory_iterator(root_, ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

void TempPrefix::AddDrive(char letter, const std::string& hostFolder) const
{
    fs::create_directories(hostFolder);
    // Letter 'Q' gives dosdevices/q:; an existing link is removed first, since creating the
    // symlink fails on a taken name.
    const std::string link = Prefix() + "/dosdevices/" + static_cast<char>(std::tolower(letter)) + ":";
    fs::remove(link);
    fs::create_directory_symlink(hostFolder, link);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw std::runtime_error("cannot write " + path);
    f << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a link to nowhere counts as existing.
    return fs::exists(fs::symlink_status(path, ec));
}

void MakeFolders(const std::string& path) { fs::create_directories(path); }

}  // namespace testsupport
