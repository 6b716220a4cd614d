// Locating the machine folder and making its standard entries.
#include "prefix.h"

#include "error.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

void MakeFolders(const std::string& path)
{
    std::string sofar;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        sofar = path.substr(0, pos);
        if (sofar.empty())
            continue;
        if (::mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST)
            throw Error(errno, HostErrorText(sofar, errno));
    }
}

void MakeLinkUnlessPresent(const std::string& target, const std::string& link)
{
    struct stat st;
    if (::lstat(link.c_str(), &st) == 0)
        return;  // a user's own mapping stays as it is
    if (::symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST)
        throw Error(errno, HostErrorText(link, errno));
}

}  // namespace

std::string PrefixFolder()
{
    std::string prefix;
    if (const char* env = std::getenv("TARQ_PREFIX"); env && *env)
        prefix = env;
    else
        prefix = HomeFolder() + "/.tarq";
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    return prefix;
}

void EnsurePrefix()
{
    const std::string prefix = PrefixFolder();
    // First use is a machine folder without dosdevices/; after that the
    // drives are the user's own (one may have removed z: on purpose).
    struct stat st;
    if (::lstat((prefix + "/dosdevices").c_str(), &st) == 0)
        return;
    MakeFolders(prefix + "/dosdevices");
    MakeFolders(prefix + "/drive_c/WINDOWS");
    MakeLinkUnlessPresent("../drive_c", prefix + "/dosdevices/c:");
    MakeLinkUnlessPresent("/", prefix + "/dosdevices/z:");
}

void EnsurePrefixOnce()
{
    // Once per machine folder: tests switch TARQ_PREFIX between cases.
    static std::string done;
    const std::string prefix = PrefixFolder();
    if (prefix == done)
        return;
    done = prefix;
    try {
        EnsurePrefix();
    } catch (const Error&) {
    }
}

}  // namespace platform
