// The per-folder cache of lower-cased names behind FindEntryNoCase.
#include "foldercache.h"

#include "ascii.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unordered_map>

namespace platform {

namespace {

// One scanned folder: its names keyed by their lower-cased form, with the device, inode and
// modification time seen when it was scanned. Those three decide whether the listing can still be
// used (SameState).
struct Listing {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    std::unordered_map<std::string, std::string> byLowerName;
};

// Once this many folders are cached, adding a further folder empties the whole cache rather than
// dropping a single entry.
constexpr size_t kMaxFoldersCached = 64;

std::unordered_map<std::string, Listing>& Cache()
{
    static std::unordered_map<std::string, Listing> cache;
    return cache;
}

// A listing is reused only if the path still names the same inode on the same device and the
// modification time matches to the nanosecond. A folder replaced at the same path fails the inode
// test.
bool SameState(const Listing& l, const struct stat& st)
{
    return l.dev == st.st_dev && l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec &&
           l.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void Remember(Listing& l, const std::string& name)
{
    const std::string lower = LowerAscii(name);
    // When two names lower-case alike, the smaller in byte order is kept whatever order readdir
    // gives them. For example, "README" beats "Readme" because 'E' (69) < 'e' (101).
    auto [it, inserted] = l.byLowerName.emplace(lower, name);
    if (!inserted && name < it->second)
        it->second = name;
}

// The stored state comes from the caller's stat, taken before the folder is read. If the folder
// changes during the scan, the next lookup sees a newer mtime and scans again.
std::optional<Listing> Scan(const std::string& folder, const struct stat& st)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    Listing l;
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.mtime = st.st_mtim;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            Remember(l, name);
    }
    ::closedir(dir);
    return l;
}

}  // namespace

std::optional<std::string> FindEntryNoCase(const std::string& folder, const std::string& name)
{
    struct stat st;
    // A missing path or a non-folder gives nothing and leaves the cache as it is.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    auto& cache = Cache();
    auto it = cache.find(folder);
    if (it == cache.end() || !SameState(it->second, st)) {
        auto scanned = Scan(folder, st);
        if (!scanned)
            return std::nullopt;
        // Only a folder not yet cached can empty the cache. Rescanning a cached folder replaces
        // its entry in place.
        if (cache.size() >= kMaxFoldersCached && it == cache.end())
            cache.clear();
        it = cache.insert_or_assign(folder, std::move(*scanned)).first;
    }
    const auto found = it->second.byLowerName.find(LowerAscii(name));
    if (found == it->second.byLowerName.end())
        return std::nullopt;
    return found->second;
}

void NoteEntryCreated(const std::string& folder, const std::string& name)
{
    auto& cache = Cache();
    const auto it = cache.find(folder);
    if (it == cache.end())
        return;
    struct stat st;
    // If the folder can no longer be stat'ed, its listing is dropped so that the next lookup scans
    // it afresh.
    if (::stat(folder.c_str(), &st) != 0) {
        cache.erase(it);
        return;
    }
    Remember(it->second, name);
    // Storing the folder's current mtime keeps the listing trusted, so this process's own creation
    // does not force a rescan.
    it->second.mtime = st.st_mtim;
}

void NoteEntryRemoved(const std::string& folder, const std::string& name)
{
    auto& cache = Cache();
    const auto it = cache.find(folder);
    if (it == cache.end())
        return;
    const auto entry = it->second.byLowerName.find(LowerAscii(name));
    // The name is removed only when the kept spelling is exactly this one. The stored mtime is not
    // touched, so the next lookup finds the folder changed and rescans.
    if (entry != it->second.byLowerName.end() && entry->second == name)
        it->second.byLowerName.erase(entry);
}

}  // namespace platform
