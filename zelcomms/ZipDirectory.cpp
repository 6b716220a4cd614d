// TMisc's zip directory reader: finds the end records in an archive's tail,
// places the central directory, and adds up the uncompressed sizes its
// entries give. The bytes come from memory or from a file, read on demand.
#include "ZipDirectory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

namespace TMisc {

namespace {

// A zip archive ends with its central directory (one entry per member) and
// the end record, which says how many entries the directory holds, how long
// it is and where it starts. A count, size or offset too large for its 16- or
// 32-bit field is written as all ones, and a ZIP64 end record with 64-bit
// fields then comes before the end record, with a ZIP64 locator between the
// two. A member whose size is too large for 32 bits likewise has all ones in
// its entry and the size in the entry's ZIP64 extra field. Numbers are
// little-endian. The members' data before the directory is never read.

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kLocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr uint16_t kZip64ExtraId = 0x0001;

constexpr size_t kEndSize = 22;         // the end record without its comment
constexpr size_t kLocatorSize = 20;
constexpr size_t kZip64EndSize = 56;    // the ZIP64 end record without extensible data
constexpr uint64_t kZip64EndLead = 12;  // its signature and size field, which the size leaves out
constexpr size_t kEntrySize = 46;       // an entry without its name, extra field and comment
constexpr size_t kExtraHeaderSize = 4;  // an extra block's id and length
constexpr size_t kMaxComment = 0xFFFF;
constexpr size_t kTrailingFiller = 128;  // an XMODEM transfer fills up its last block
constexpr size_t kTailSize = kEndSize + kMaxComment + kTrailingFiller;
constexpr uint32_t kSaturated32 = 0xFFFFFFFF;

// The little-endian number of `width` bytes at `at`; the caller has checked
// that they are there.
uint64_t GetNumber(std::string_view bytes, size_t at, size_t width)
{
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
uint16_t Get16(std::string_view bytes, size_t at) { return static_cast<uint16_t>(GetNumber(bytes, at, 2)); }
uint32_t Get32(std::string_view bytes, size_t at) { return static_cast<uint32_t>(GetNumber(bytes, at, 4)); }
uint64_t Get64(std::string_view bytes, size_t at) { return GetNumber(bytes, at, 8); }

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// An archive's bytes, read on demand by their offset from its start.
class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;
    virtual uint64_t Length() const = 0;
    // `count` bytes at `offset`; nothing when they are not all inside the
    // archive or cannot be read. The view lasts until the next Read.
    virtual std::optional<std::string_view> Read(uint64_t offset, size_t count) = 0;

protected:
    bool Inside(uint64_t offset, size_t count) const
    {
        return count <= Length() && offset <= Length() - count;
    }
};

class MemoryReader final : public ArchiveReader {
public:
    explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}
    uint64_t Length() const override { return bytes_.size(); }
    std::optional<std::string_view> Read(uint64_t offset, size_t count) override
    {
        if (!Inside(offset, count))
            return std::nullopt;
        return bytes_.substr(static_cast<size_t>(offset), count);
    }

private:
    std::string_view bytes_;
};

// A file read through a window of at least 64 KiB, so that walking the
// directory entry by entry costs one read of the file per window. The window
// never reaches past the file's end, so no field can make it larger than
// the largest single read (the tail).
class FileReader final : public ArchiveReader {
public:
    FileReader(const std::string& hostPath, uint64_t length)
        : file_(hostPath, std::ios::binary), length_(length) {}
    bool IsOpen() const { return file_.is_open(); }
    uint64_t Length() const override { return length_; }
    std::optional<std::string_view> Read(uint64_t offset, size_t count) override
    {
        if (!Inside(offset, count))
            return std::nullopt;
        if (!InWindow(offset, count) && !Fill(offset, count))
            return std::nullopt;
        return std::string_view(window_).substr(static_cast<size_t>(offset - windowAt_), count);
    }

private:
    static constexpr size_t kWindowSize = 64 * 1024;

    bool InWindow(uint64_t offset, size_t count) const
    {
        return offset >= windowAt_ && count <= window_.size() && offset - windowAt_ <= window_.size() - count;
    }
    // Reads the window from `offset`; the caller has checked that `count`
    // bytes are inside the file.
    bool Fill(uint64_t offset, size_t count)
    {
        const auto size = static_cast<size_t>(std::min<uint64_t>(std::max(count, kWindowSize), length_ - offset));
        window_.resize(size);
        windowAt_ = offset;
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset));
        file_.read(window_.data(), static_cast<std::streamsize>(size));
        if (file_.gcount() == static_cast<std::streamsize>(size))
            return true;
        window_.clear();  // the file changed under us
        return false;
    }

    std::ifstream file_;
    uint64_t length_;
    uint64_t windowAt_ = 0;
    std::string window_;
};

// What an end record (or a ZIP64 end record) says of the directory.
struct EndRecord {
    uint64_t at = 0;          // where the record starts
    bool singleDisk = false;  // every disk number is 0 and all entries are on it
    uint64_t entries = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;  // as stated: a prepended stub is not counted in it
};

// The last end record in the tail, as unzip finds it. Its comment need not
// fit: unzip reads an archive whose comment is cut short.
std::optional<EndRecord> FindEndRecord(ArchiveReader& reader)
{
    const auto tailSize = static_cast<size_t>(std::min<uint64_t>(reader.Length(), kTailSize));
    if (tailSize < kEndSize)
        return std::nullopt;
    const uint64_t tailAt = reader.Length() - tailSize;
    const auto tail = reader.Read(tailAt, tailSize);
    if (!tail)
        return std::nullopt;
    for (size_t i = tailSize - kEndSize + 1; i-- > 0;) {
        if (Get32(*tail, i) != kEndSignature)
            continue;
        const std::string_view r = tail->substr(i, kEndSize);
        const bool singleDisk = Get16(r, 4) == 0 && Get16(r, 6) == 0 && Get16(r, 8) == Get16(r, 10);
        return EndRecord{tailAt + i, singleDisk, Get16(r, 10), Get32(r, 12), Get32(r, 16)};
    }
    return std::nullopt;
}

// The ZIP64 end record at `at` when it is there and runs exactly up to the locator.
std::optional<std::string_view> Zip64EndAt(ArchiveReader& reader, uint64_t at, uint64_t locatorAt)
{
    if (at > locatorAt || locatorAt - at < kZip64EndSize)
        return std::nullopt;
    const auto record = reader.Read(at, kZip64EndSize);
    if (!record || Get32(*record, 0) != kZip64EndSignature || Get64(*record, 4) != locatorAt - at - kZip64EndLead)
        return std::nullopt;
    return record;
}

// The ZIP64 end record, when a locator lies just before the end record and a
// ZIP64 end record runs up to it: nothing otherwise (the locator's signature
// may then be the last bytes of an entry). The record is looked for first
// just before the locator, where it is unless a stub was prepended or the
// writer added extensible data, then at the offset the locator states.
std::optional<EndRecord> FindZip64End(ArchiveReader& reader, uint64_t endAt)
{
    if (endAt < kLocatorSize)
        return std::nullopt;
    const uint64_t locatorAt = endAt - kLocatorSize;
    const auto locator = reader.Read(locatorAt, kLocatorSize);
    if (!locator || Get32(*locator, 0) != kLocatorSignature)
        return std::nullopt;
    const bool locatorSingleDisk = Get32(*locator, 4) == 0 && Get32(*locator, 16) <= 1;
    const uint64_t statedAt = Get64(*locator, 8);
    const uint64_t justBefore = locatorAt - std::min<uint64_t>(locatorAt, kZip64EndSize);
    for (const uint64_t at : {justBefore, statedAt}) {
        const auto record = Zip64EndAt(reader, at, locatorAt);
        if (!record)
            continue;
        const std::string_view r = *record;
        const bool singleDisk = locatorSingleDisk && Get32(r, 16) == 0 && Get32(r, 20) == 0 && Get64(r, 24) == Get64(r, 32);
        return EndRecord{at, singleDisk, Get64(r, 32), Get64(r, 40), Get64(r, 48)};
    }
    return std::nullopt;
}

// Where the central directory lies and how many entries it must hold.
struct Directory {
    uint64_t start = 0;
    uint64_t size = 0;
    uint64_t entries = 0;
};

// The directory ends where the end records begin. Taking it from there
// rather than from the stated offset reads an archive behind a stub, whose
// offsets all fall short by the stub's length; a stated offset beyond the
// directory's place means bytes are missing at the front.
std::optional<Directory> PlaceDirectory(const EndRecord& end)
{
    if (!end.singleDisk || end.directorySize > end.at)
        return std::nullopt;
    const uint64_t start = end.at - end.directorySize;
    if (end.directoryOffset > start)
        return std::nullopt;
    return Directory{start, end.directorySize, end.entries};
}

// The uncompressed size in an entry's ZIP64 extra block: its first eight
// bytes, as the entry's own size field is saturated.
std::optional<uint64_t> Zip64Size(std::string_view extra)
{
    while (extra.size() >= kExtraHeaderSize) {
        const uint16_t id = Get16(extra, 0);
        const size_t length = Get16(extra, 2);
        if (length > extra.size() - kExtraHeaderSize)
            return std::nullopt;
        if (id == kZip64ExtraId)
            return length >= 8 ? std::optional<uint64_t>(Get64(extra, kExtraHeaderSize)) : std::nullopt;
        extra.remove_prefix(kExtraHeaderSize + length);
    }
    return std::nullopt;
}

// A directory entry: its member's uncompressed size and where the next entry begins.
struct Entry {
    uint64_t size = 0;
    uint64_t next = 0;
};

// The entry at `at`, which must lie wholly before `end`.
std::optional<Entry> ReadEntry(ArchiveReader& reader, uint64_t at, uint64_t end)
{
    if (end - at < kEntrySize)
        return std::nullopt;
    const auto header = reader.Read(at, kEntrySize);
    if (!header || Get32(*header, 0) != kEntrySignature)
        return std::nullopt;
    const uint32_t size = Get32(*header, 24);
    const uint16_t nameLength = Get16(*header, 28);
    const uint16_t extraLength = Get16(*header, 30);
    const uint64_t variableLength = uint64_t{nameLength} + extraLength + Get16(*header, 32);
    if (variableLength > end - at - kEntrySize)
        return std::nullopt;
    const uint64_t next = at + kEntrySize + variableLength;
    if (size != kSaturated32)
        return Entry{size, next};
    const auto extra = reader.Read(at + kEntrySize + nameLength, extraLength);
    const auto zip64Size = extra ? Zip64Size(*extra) : std::nullopt;
    if (!zip64Size)
        return std::nullopt;
    return Entry{*zip64Size, next};
}

// The sum over the directory's entries, which must be exactly as many as the
// end record counts and fill the directory. Each entry takes at least
// kEntrySize bytes, so the walk is bounded by the directory's real length
// whatever the count says.
std::optional<uint64_t> SumEntries(ArchiveReader& reader, const Directory& directory)
{
    const uint64_t end = directory.start + directory.size;
    uint64_t total = 0;
    uint64_t count = 0;
    for (uint64_t at = directory.start; at < end; ++count) {
        const auto entry = ReadEntry(reader, at, end);
        if (!entry)
            return std::nullopt;
        total = SaturatingAdd(total, entry->size);
        at = entry->next;
    }
    if (count != directory.entries)
        return std::nullopt;
    return total;
}

std::optional<uint64_t> MembersSize(ArchiveReader& reader)
{
    const auto end = FindEndRecord(reader);
    if (!end)
        return std::nullopt;
    const auto zip64End = FindZip64End(reader, end->at);
    const auto directory = PlaceDirectory(zip64End ? *zip64End : *end);
    if (!directory)
        return std::nullopt;
    return SumEntries(reader, *directory);
}

}  // namespace

std::optional<uint64_t> ZipMembersSize(std::string_view archiveBytes)
{
    MemoryReader reader(archiveBytes);
    return MembersSize(reader);
}

std::optional<uint64_t> ZipMembersSizeOfFile(const std::string& hostPath)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(hostPath, error))
        return std::nullopt;
    const uint64_t length = std::filesystem::file_size(hostPath, error);
    if (error)
        return std::nullopt;
    FileReader reader(hostPath, length);
    if (!reader.IsOpen())
        return std::nullopt;
    return MembersSize(reader);
}

}  // namespace TMisc
