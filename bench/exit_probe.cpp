// Preloaded (LD_PRELOAD) by soak.sh into the program it measures. When the
// process ends through exit() or a return from main, the library's
// destructor appends one line to the file that TARQ_EXIT_PROBE names:
//
//   <program> <pid> <peak resident kB (VmHWM)> <open descriptors> <descriptor targets>
//
// It runs after the program's static destructors and atexit handlers, so
// the descriptors counted are those the program left open at its very end.
// A process that ends by _exit or a signal writes nothing; the script
// reports that. Children started with the same environment (linend) load
// it too and write their own lines, told apart by the program's name.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

std::string ReadAll(const char* path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// The number after "VmHWM:" in /proc/self/status, in kB; "?" when missing.
std::string PeakResidentKb()
{
    const std::string status = ReadAll("/proc/self/status");
    const size_t at = status.find("VmHWM:");
    if (at == std::string::npos)
        return "?";
    const size_t digits = status.find_first_of("0123456789", at);
    const size_t end = status.find_first_not_of("0123456789", digits);
    return digits == std::string::npos ? "?" : status.substr(digits, end - digits);
}

// The open descriptors, without the one that reads the folder: their count
// and a list "fd=target,...", blanks in a target made '_' so that the list
// stays one field of the line.
std::pair<int, std::string> OpenDescriptors()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return {-1, "?"};
    const int own = ::dirfd(folder);
    int count = 0;
    std::string list;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        ++count;
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        std::string name = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
        for (char& c : name)
            if (c == ' ' || c == '\n')
                c = '_';
        if (!list.empty())
            list += ',';
        list.append(entry->d_name).append("=").append(name);
    }
    ::closedir(folder);
    return {count, list.empty() ? "-" : list};
}

std::string ProgramName()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "?";
    const std::string full(path, static_cast<size_t>(n));
    return full.substr(full.rfind('/') + 1);
}

__attribute__((destructor)) void WriteExitProbe()
{
    const char* file = std::getenv("TARQ_EXIT_PROBE");
    if (file == nullptr || *file == '\0')
        return;
    const auto [count, list] = OpenDescriptors();  // before this function opens anything of its own
    const std::string line = ProgramName() + " " + std::to_string(::getpid()) + " " + PeakResidentKb() + " " +
                             std::to_string(count) + " " + list + "\n";
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write with O_APPEND: lines of processes ending together never mix.
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace
