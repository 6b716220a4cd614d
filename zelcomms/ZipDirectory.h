// TMisc's reading of a zip archive's central directory: the total
// uncompressed size of its members, so that the hostfile call can refuse an
// archive that would fill the disk before unzip unpacks it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TMisc {

// The sum of the uncompressed sizes of the members listed in a zip archive's
// central directory, or nothing when the bytes are not a readable zip archive.
//
// The end record is the last one in the archive's tail, as unzip takes it: it
// may be followed by its comment (65535 bytes at most) and by up to 128 bytes
// more (the filler an XMODEM transfer adds to its last block). Leading bytes
// such as a self-extractor stub are allowed: the directory is taken to end
// where the end records begin, and the offset the record states may fall
// short of that place by the stub's length, never exceed it. ZIP64 end
// records and the ZIP64 extra field of an entry are read.
//
// Not readable: a missing or damaged end record, an archive on more than one
// disk, a directory that does not lie wholly inside the bytes, an entry with a
// bad signature or whose lengths run past the directory, a saturated size
// without its ZIP64 field, and a directory holding other than the number of
// entries the end record counts.
//
// A total beyond 2^64 - 1 bytes is given as UINT64_MAX: no disk holds that,
// so the caller refuses the archive as too large rather than as unreadable.
std::optional<uint64_t> ZipMembersSize(std::string_view archiveBytes);

// The same for the archive in the file at a host path. Reads only the tail
// (the end records and the comment) and the central directory, never the
// members' data. Nothing when the file cannot be read or is not a readable
// zip archive.
std::optional<uint64_t> ZipMembersSizeOfFile(const std::string& hostPath);

}  // namespace TMisc
