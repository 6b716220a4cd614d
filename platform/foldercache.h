// Case-insensitive lookup of a name in a host folder. Listings are cached per
// folder and trusted while the folder's change time is the one seen at the
// scan, so creating many files in one folder costs one scan, not one per file
// (the creator reports each new entry with NoteEntryCreated).
#pragma once

#include <optional>
#include <string>

namespace platform {

// The entry of `folder` whose name equals `name` without regard to ASCII case.
// Where several match, the smallest name in byte order is taken.
std::optional<std::string> FindEntryNoCase(const std::string& folder, const std::string& name);

// Tells the cache that `name` was just created in `folder` by this process.
void NoteEntryCreated(const std::string& folder, const std::string& name);

// Tells the cache that `name` was just removed from (or renamed out of)
// `folder` by this process, so that a later NoteEntryCreated does not keep
// it listed.
void NoteEntryRemoved(const std::string& folder, const std::string& name);

}  // namespace platform
