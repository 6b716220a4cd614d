// Splitting a Windows-style command line, finding its program and preparing
// its arguments.
#include "command.h"

#include "ascii.h"
#include "error.h"
#include "foldercache.h"
#include "program.h"
#include "winpath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The program's name: up to the closing quote, or up to the first blank.
std::string TakeProgramName(std::string_view line, size_t& i)
{
    std::string name;
    // A quoted name may run on after its closing quote: "ab"cd gives abcd. An unclosed quote takes
    // the rest of the line.
    if (i < line.size() && line[i] == '"') {
        const size_t close = line.find('"', i + 1);
        const size_t end = close == std::string_view::npos ? line.size() : close;
        name = line.substr(i + 1, end - i - 1);
        i = close == std::string_view::npos ? end : close + 1;
    }
    while (i < line.size() && !IsBlank(line[i]))
        name += line[i++];
    return name;
}

// One argument after the program's name, with the quote and backslash rules.
std::string TakeArgument(std::string_view line, size_t& i)
{
    std::string arg;
    bool quoted = false;
    // Blanks end the argument only outside quotes.
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
        if (line[i] == '\\') {
            size_t n = 0;
            while (i < line.size() && line[i] == '\\') {
                ++n;
                ++i;
            }
            // Before a quote, 2n backslashes give n and leave the quote to group. 2n+1 give n and
            // a literal quote: three backslashes and a quote give one backslash and a quote
            // character.
            if (i < line.size() && line[i] == '"') {
                arg.append(n / 2, '\\');
                if (n % 2 == 1) {
                    arg += '"';
                    ++i;
                }
            } else {
                arg.append(n, '\\');
            }
        } else if (line[i] == '"') {
            // Inside quotes a doubled quote gives one quote, so "a""b" yields a"b. Outside quotes
            // the pair only toggles twice and adds nothing.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                arg += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            arg += line[i++];
        }
    }
    return arg;
}

bool HasDriveOrFolder(const std::string& name)
{
    // linend.exe is a bare name; bin/linend and C:linend both go through the path mapping.
    return name.find_first_of("\\/") != std::string::npos || (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':');
}

bool IsAbsoluteWindowsPath(const std::string& arg)
{
    // C:X does not qualify, having no separator after the colon.
    return arg.size() >= 3 && IsLetter(arg[0]) && arg[1] == ':' && IsSeparator(arg[2]);
}

std::optional<std::string> Canonical(const std::string& path)
{
    char buf[PATH_MAX];
    // realpath resolves symbolic links, dot entries and a trailing slash. The result is nullopt
    // when the path does not resolve.
    if (::realpath(path.c_str(), buf) == nullptr)
        return std::nullopt;
    return std::string(buf);
}

// Looks for a program in one folder. `denied` is set when a file of the name
// exists but may not be run, so that the report says so.
std::optional<std::string> FindIn(const std::string& folder, const std::string& name, bool& denied)
{
    std::vector<std::string> spellings{name};
    // Linend.EXE is tried as Linend.EXE, then as Linend.
    if (name.size() > 4 && EqualNoCase(std::string_view(name).substr(name.size() - 4), ".exe"))
        spellings.push_back(name.substr(0, name.size() - 4));
    // Avoids a double slash for the root folder.
    const std::string base = folder == "/" ? folder : folder + "/";
    for (const std::string& spelling : spellings) {
        std::vector<std::string> candidates{base + spelling};
        // The case-blind match is added only when it differs from the exact spelling, which is
        // tried first.
        if (const auto entry = FindEntryNoCase(folder, spelling); entry && *entry != spelling)
            candidates.push_back(base + *entry);
        for (const std::string& candidate : candidates) {
            struct stat st;
            // Only regular files count. stat follows symbolic links, so a link to a program is
            // accepted.
            if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            // A match without execute permission is remembered and the search goes on, so a
            // runnable copy later in the order still wins.
            denied = true;
        }
    }
    return std::nullopt;
}

std::vector<std::string> SearchFolders()
{
    // Our own folder is searched before any PATH entry.
    std::vector<std::string> folders;
    // Never "" (the current folder) when our own folder cannot be told.
    if (const std::string own = ProgramFolderHost(); !own.empty())
        folders.push_back(own);
    const char* path = std::getenv("PATH");
    if (!path)
        return folders;
    std::string_view rest = path;
    for (;;) {
        const size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        // Empty, "." and other relative entries would search the current
        // folder, where a received archive may have put a program.
        if (!entry.empty() && entry[0] == '/')
            folders.emplace_back(entry);
        if (colon == std::string_view::npos)
            return folders;
        rest.remove_prefix(colon + 1);
    }
}

std::string FindProgram(const std::string& name)
{
    bool denied = false;
    if (HasDriveOrFolder(name)) {
        const HostPath mapped = MapWindowsPath(name);
        if (!mapped.ok())
            throw Error(mapped.error, name + ": " + WinErrorText(mapped.error));
        const size_t slash = mapped.path.rfind('/');
        // A program directly under the root gets "/" as its folder rather than an empty one.
        const std::string folder = slash == 0 ? "/" : mapped.path.substr(0, slash);
        if (auto found = FindIn(folder, mapped.path.substr(slash + 1), denied))
            return *found;
    } else if (!name.empty()) {
        for (const std::string& folder : SearchFolders())
            if (auto found = FindIn(folder, name, denied))
                return *found;
    }
    // EACCES when some match lacked execute permission, else ENOENT.
    const int err = denied ? EACCES : ENOENT;
    throw Error(err, HostErrorText(name.empty() ? "(no program named)" : name, err));
}

bool InOurFolder(const std::string& program)
{
    const std::string own = ProgramFolderHost();
    if (own.empty())
        return false;
    // The folder part keeps its trailing slash. realpath of both sides makes /opt/t/ and a link to
    // /opt/t compare equal, and either side failing to resolve gives false.
    const auto folder = Canonical(program.substr(0, program.rfind('/') + 1));
    return folder && *folder == Canonical(own);
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line)
{
    std::vector<std::string> args;
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    // An empty or all-blank line gives no words. ResolveCommand then looks for an empty name, and
    // FindProgram raises its error.
    if (i == line.size())
        return args;
    args.push_back(TakeProgramName(line, i));
    for (;;) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size())
            return args;
        args.push_back(TakeArgument(line, i));
    }
}

Command ResolveCommand(std::string_view commandLine)
{
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    Command command;
    command.name = words.empty() ? std::string() : words[0];
    // FindProgram raises before any argument is prepared when the program is not found.
    command.program = FindProgram(command.name);
    command.ours = InOurFolder(command.program);
    for (size_t i = 1; i < words.size(); ++i) {
        std::string arg = words[i];
        // Only arguments with a letter, colon and separator are mapped; relative ones such as
        // A.TXT or C:A.TXT pass unchanged.
        if (!command.ours && IsAbsoluteWindowsPath(arg)) {
            // A drive that does not exist leaves the argument as it was:
            // the program then reports the file it cannot find.
            if (const HostPath mapped = MapWindowsPath(arg); mapped.ok())
                arg = mapped.path;
        }
        command.args.push_back(std::move(arg));
    }
    return command;
}

}  // namespace platform
