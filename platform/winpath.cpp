// The mapping of Windows paths onto host paths and back.
#include "winpath.h"

#include "ascii.h"
#include "foldercache.h"
#include "prefix.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::vector<std::string> SplitComponents(std::string_view s)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : s) {
        if (IsSeparator(c)) {
            if (!current.empty())
                parts.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

// Applies "." and ".." to `parts` lexically, never going above the start.
void AppendLexically(std::vector<std::string>& parts, const std::vector<std::string>& more)
{
    for (const std::string& p : more) {
        if (p == ".")
            continue;
        if (p == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(p);
    }
}

std::string WorkingDirectory()
{
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr)
        return "/";
    return buf;
}

std::optional<std::string> RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr)
        return std::nullopt;
    return std::string(buf);
}

// Components of `path` below `root`, when `root` holds it (both canonical).
std::optional<std::vector<std::string>> ComponentsBelow(const std::string& root, const std::string& path)
{
    if (root == "/")
        return SplitComponents(path);
    if (path == root)
        return std::vector<std::string>{};
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
        return SplitComponents(std::string_view(path).substr(root.size()));
    return std::nullopt;
}

struct DriveHit {
    char letter;
    std::string folder;
    std::vector<std::string> below;
};

// The deepest drive mapping that holds a canonical host path.
std::optional<DriveHit> DeepestDriveHolding(const std::string& canonical)
{
    std::optional<DriveHit> best;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const auto folder = DriveFolder(letter);
        if (!folder)
            continue;
        auto below = ComponentsBelow(*folder, canonical);
        if (!below)
            continue;
        if (!best || below->size() < best->below.size())
            best = DriveHit{letter, *folder, std::move(*below)};
    }
    return best;
}

// Walks `parts` down from `base`, matching existing components without regard to case.
std::string Resolve(std::string base, const std::vector<std::string>& parts)
{
    bool existing = true;
    for (const std::string& part : parts) {
        const std::string folder = base;
        if (base != "/")
            base += '/';
        if (existing) {
            struct stat st;
            if (::lstat((base + part).c_str(), &st) == 0) {
                base += part;
                continue;
            }
            if (const auto found = FindEntryNoCase(folder, part)) {
                base += *found;
                continue;
            }
            existing = false;
        }
        base += part;
    }
    return base;
}

}  // namespace

std::optional<std::string> DriveFolder(char letter)
{
    EnsurePrefixOnce();
    const std::string link = PrefixFolder() + "/dosdevices/" + LowerAscii(letter) + ":";
    auto real = RealPath(link);
    struct stat st;
    if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return real;
}

std::optional<char> CurrentDrive()
{
    const auto cwd = RealPath(WorkingDirectory());
    if (!cwd)
        return std::nullopt;
    const auto hit = DeepestDriveHolding(*cwd);
    if (!hit)
        return std::nullopt;
    return UpperAscii(hit->letter);
}

HostPath MapWindowsPath(std::string_view win)
{
    // A Windows path ends at its first NUL. Past it, a component such as
    // "..<NUL>x" would be kept as a name here and then read as ".." by the
    // system call that stops at the NUL, climbing out of the drive.
    win = win.substr(0, win.find('\0'));
    if (win.size() >= 2 && IsSeparator(win[0]) && IsSeparator(win[1]))
        return {{}, 53};

    const std::string cwd = WorkingDirectory();
    // Finding the current drive asks every drive mapping (some hundred
    // system calls), so only a path taken from it looks it up; a path with
    // a drive and a root ("C:\IMPORT\X.INV") does without.
    const auto currentDrive = [&cwd]() -> std::optional<DriveHit> {
        const auto cwdReal = RealPath(cwd);
        return cwdReal ? DeepestDriveHolding(*cwdReal) : std::nullopt;
    };

    std::string base;
    std::vector<std::string> parts;
    std::string_view rest = win;

    const bool hasDrive = win.size() >= 2 && win[1] == ':' &&
                          ((win[0] >= 'A' && win[0] <= 'Z') || (win[0] >= 'a' && win[0] <= 'z'));
    if (hasDrive) {
        const char letter = LowerAscii(win[0]);
        const auto folder = DriveFolder(letter);
        if (!folder)
            return {{}, 3};
        base = *folder;
        rest = win.substr(2);
        const bool driveRelative = rest.empty() || !IsSeparator(rest[0]);
        if (driveRelative) {
            const auto current = currentDrive();
            if (current && current->letter == letter)
                parts = current->below;
        }
    } else if (const auto current = currentDrive(); !win.empty() && IsSeparator(win[0])) {
        if (!current)
            return {{}, 3};
        base = current->folder;
    } else if (current) {
        base = current->folder;
        parts = current->below;
    } else {
        base = cwd;
    }

    AppendLexically(parts, SplitComponents(rest));
    return {Resolve(base, parts), 0};
}

std::string WindowsPathFromHost(const std::string& hostPath)
{
    std::string absolute = hostPath;
    if (absolute.empty() || absolute[0] != '/')
        absolute = WorkingDirectory() + "/" + absolute;

    // Canonical form of the longest existing head, the rest taken lexically.
    std::vector<std::string> parts;
    AppendLexically(parts, SplitComponents(absolute));
    size_t existing = parts.size();
    std::optional<std::string> head;
    for (;; --existing) {
        std::string candidate = "/";
        for (size_t i = 0; i < existing; ++i)
            candidate += (i ? "/" : "") + parts[i];
        head = RealPath(candidate);
        if (head || existing == 0)
            break;
    }
    if (!head)
        return {};
    std::vector<std::string> canonicalParts = SplitComponents(*head);
    AppendLexically(canonicalParts, std::vector<std::string>(parts.begin() + static_cast<long>(existing), parts.end()));
    std::string canonical = "/";
    for (size_t i = 0; i < canonicalParts.size(); ++i)
        canonical += (i ? "/" : "") + canonicalParts[i];

    const auto hit = DeepestDriveHolding(canonical);
    if (!hit)
        return {};
    std::string win(1, UpperAscii(hit->letter));
    win += ":\\";
    for (size_t i = 0; i < hit->below.size(); ++i)
        win += (i ? "\\" : "") + hit->below[i];
    return win;
}

}  // namespace platform
