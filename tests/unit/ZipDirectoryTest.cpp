// ZipMembersSize and ZipMembersSizeOfFile: archives built in memory (readable
// ones, and damaged or hostile ones that must come back as nothing), the same
// archives as files, and archives written by python3's zipfile, whose totals
// Info-ZIP unzip must list alike.
#include "StoredZip.h"
#include "TempPrefix.h"
#include "TestBytes.h"
#include "ZipDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using TMisc::ZipMembersSize;
using TMisc::ZipMembersSizeOfFile;
using testsupport::FileOf;
using testsupport::Put16;
using testsupport::Put32;
using testsupport::StoredZip;

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kFull32 = 0xFFFFFFFF;
constexpr char kFiller = 26;  // what XMODEM fills its last block with

// --- Building archives --------------------------------------------------
// The reader looks only at the end records and the central directory, so
// these archives hold a few bytes standing for the members' data ("DATA"),
// then the directory and the end records.

void Put64(std::string& out, uint64_t v)
{
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

std::string ExtraBlock(uint16_t id, const std::string& data)
{
    std::string block;
    Put16(block, id), Put16(block, static_cast<uint32_t>(data.size()));
    return block + data;
}

std::string Zip64Extra(uint64_t size)
{
    std::string data;
    Put64(data, size);
    return ExtraBlock(0x0001, data);
}

// A directory entry with `sizeField` as its uncompressed size, as written.
std::string RawEntry(const std::string& name, uint32_t sizeField, const std::string& extra = "")
{
    std::string e;
    Put32(e, 0x02014b50);
    Put16(e, 45), Put16(e, 45), Put16(e, 0), Put16(e, 8), Put16(e, 0), Put16(e, 0x21);
    Put32(e, 0), Put32(e, sizeField < kFull32 ? sizeField / 2 : kFull32), Put32(e, sizeField);
    Put16(e, static_cast<uint32_t>(name.size())), Put16(e, static_cast<uint32_t>(extra.size()));
    Put16(e, 0), Put16(e, 0), Put16(e, 0), Put32(e, 0), Put32(e, 0);
    return e + name + extra;
}

// A directory entry as a writer makes it: a size of 32 bits or more goes into a ZIP64 extra block.
std::string Entry(const std::string& name, uint64_t size)
{
    if (size < kFull32)
        return RawEntry(name, static_cast<uint32_t>(size));
    return RawEntry(name, kFull32, Zip64Extra(size));
}

std::string Joined(const std::vector<std::string>& entries)
{
    std::string directory;
    for (const std::string& e : entries)
        directory += e;
    return directory;
}

std::string EndRecord(uint32_t entries, uint32_t size, uint32_t offset)
{
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, 0), Put16(end, 0), Put16(end, entries), Put16(end, entries);
    Put32(end, size), Put32(end, offset), Put16(end, 0);
    return end;
}

// An archive with the plain end record counting the entries.
std::string Classic(const std::vector<std::string>& entries)
{
    const std::string data = "DATA";
    const std::string directory = Joined(entries);
    return data + directory +
           EndRecord(static_cast<uint32_t>(entries.size()), static_cast<uint32_t>(directory.size()),
                     static_cast<uint32_t>(data.size()));
}

// An archive with a ZIP64 end record counting `count` entries (their
// number unless told otherwise), its locator, and a plain end record whose
// fields are all saturated. `extensible` is data the ZIP64 end record carries
// beyond its fixed fields.
std::string Zip64(const std::vector<std::string>& entries, std::optional<uint64_t> count = std::nullopt,
                  const std::string& extensible = "")
{
    const std::string data = "DATA";
    const std::string directory = Joined(entries);
    const uint64_t entryCount = count.value_or(entries.size());
    std::string record;
    Put32(record, 0x06064b50), Put64(record, 44 + extensible.size());
    Put16(record, 45), Put16(record, 45), Put32(record, 0), Put32(record, 0);
    Put64(record, entryCount), Put64(record, entryCount), Put64(record, directory.size()), Put64(record, data.size());
    record += extensible;
    std::string locator;
    Put32(locator, 0x07064b50), Put32(locator, 0), Put64(locator, data.size() + directory.size()), Put32(locator, 1);
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, 0xFFFF), Put16(end, 0xFFFF), Put16(end, 0xFFFF), Put16(end, 0xFFFF);
    Put32(end, kFull32), Put32(end, kFull32), Put16(end, 0);
    return data + directory + record + locator + end;
}

// The bytes with a little-endian number written over them at `at`; a
// negative `at` counts back from the end.
std::string Patched(std::string bytes, std::ptrdiff_t at, uint64_t value, size_t width)
{
    const size_t from = at < 0 ? bytes.size() - static_cast<size_t>(-at) : static_cast<size_t>(at);
    for (size_t i = 0; i < width; ++i)
        bytes[from + i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// Places in an archive whose end record has no comment, counted back from its end.
constexpr std::ptrdiff_t kEndDisk = -22 + 4;
constexpr std::ptrdiff_t kEndDiskEntries = -22 + 8;
constexpr std::ptrdiff_t kEndEntries = -22 + 10;
constexpr std::ptrdiff_t kEndDirectorySize = -22 + 12;
constexpr std::ptrdiff_t kEndCommentLength = -2;
constexpr std::ptrdiff_t kLocatorDisks = -22 - 4;
constexpr std::ptrdiff_t kZip64End = -22 - 20 - 56;  // without extensible data
constexpr std::ptrdiff_t kZip64EndDisk = kZip64End + 16;

// An archive whose end record has no comment, with the comment added.
std::string WithComment(const std::string& archive, const std::string& comment)
{
    return Patched(archive, kEndCommentLength, comment.size(), 2) + comment;
}

const std::string kStub = "MZ" + FileOf(100000, 3);  // a self-extractor's program before the archive

const std::string kThreeMembers = StoredZip({{"a.txt", "abc"}, {"dir/b.bin", FileOf(1000, 1)}, {"empty", ""}});
constexpr uint64_t kThreeMembersSize = 1003;

struct ReadableCase {
    std::string what;
    std::string archive;
    uint64_t size;
};

std::vector<ReadableCase> ReadableCases()
{
    std::vector<std::string> fullCount(0xFFFF, Entry("n", 1));
    // The last 20 bytes before the end record look like a ZIP64 locator.
    const std::string inner = StoredZip({{"x.bin", FileOf(5000, 2)}});
    const std::string lookAlikeName = std::string("x") + "PK\x06\x07" + std::string(16, '\0');
    return {
        {"no members", StoredZip({}), 0},
        {"several members", kThreeMembers, kThreeMembersSize},
        {"a comment after the end record", WithComment(kThreeMembers, "made by the host"), kThreeMembersSize},
        {"the longest comment", WithComment(kThreeMembers, std::string(0xFFFF, 'c')), kThreeMembersSize},
        {"a comment cut short, as unzip reads it",
         Patched(kThreeMembers, kEndCommentLength, 100, 2) + "only ten b", kThreeMembersSize},
        {"a stored archive as the last member", StoredZip({{"a.txt", "abc"}, {"inner.zip", inner}}), 3 + inner.size()},
        {"a self-extractor stub before the archive", kStub + kThreeMembers, kThreeMembersSize},
        {"XMODEM filler after the longest comment",
         WithComment(kThreeMembers, std::string(0xFFFF, 'c')) + std::string(127, kFiller), kThreeMembersSize},
        {"65535 entries counted without ZIP64", Classic(fullCount), 0xFFFF},
        {"a member of 4 GiB or more in a ZIP64 extra block",
         Classic({Entry("big", 5'000'000'000), Entry("small", 10)}), 5'000'000'010},
        {"the ZIP64 block after another extra block",
         Classic({RawEntry("x", kFull32, ExtraBlock(0x5455, "\x01\x02\x03\x04\x05") + Zip64Extra(7'000'000'000))}),
         7'000'000'000},
        {"a ZIP64 block beside an unsaturated size, which counts", Classic({RawEntry("x", 100, Zip64Extra(999))}),
         100},
        {"ZIP64 end records", Zip64({Entry("a", 3), Entry("b", 5'000'000'000)}), 5'000'000'003},
        {"ZIP64 end records behind a stub", kStub + Zip64({Entry("a", 3), Entry("b", 4)}), 7},
        {"a ZIP64 end record with extensible data", Zip64({Entry("a", 3)}, std::nullopt, std::string(30, 'e')), 3},
        {"extensible data whose last 56 bytes start like a ZIP64 end record",
         Zip64({Entry("a", 3)}, std::nullopt, "PK\x06\x06" + std::string(52, '\0')), 3},
        {"a locator look-alike ending the last entry", Classic({Entry("a", 3), Entry(lookAlikeName, 4)}), 7},
        {"sizes past 2^64 - 1 saturate", Classic({Entry("a", kMax - 1), Entry("b", 5), Entry("c", 1)}), kMax},
    };
}

struct UnreadableCase {
    std::string what;
    std::string archive;
};

std::vector<UnreadableCase> UnreadableCases()
{
    const std::string zip64 = Zip64({Entry("a", 3), Entry("b", 4)});
    return {
        {"no bytes", ""},
        {"garbage", FileOf(4096, 7)},
        {"an end record cut short", "PK\x05\x06" + std::string(17, '\0')},
        {"more entries counted than listed", Patched(Patched(kThreeMembers, kEndEntries, 4, 2), kEndDiskEntries, 4, 2)},
        {"fewer entries counted than listed", Patched(Patched(kThreeMembers, kEndEntries, 2, 2), kEndDiskEntries, 2, 2)},
        {"entries on other disks", Patched(kThreeMembers, kEndDiskEntries, 2, 2)},
        {"a second disk", Patched(kThreeMembers, kEndDisk, 1, 2)},
        {"a directory longer than what precedes the end record",
         Patched(kThreeMembers, kEndDirectorySize, 0xFFFFFFF0, 4)},
        {"a name running past the directory", Classic({Entry("a", 1), Patched(Entry("b", 2), 28, 500, 2)})},
        {"an entry with a local header's signature", Classic({Entry("a", 1), Patched(Entry("b", 2), 0, 0x04034b50, 4)})},
        {"a saturated size without a ZIP64 block", Classic({RawEntry("x", kFull32)})},
        {"a ZIP64 block too short for the size", Classic({RawEntry("x", kFull32, ExtraBlock(0x0001, "1234"))})},
        {"an extra block running past the extra field",
         Classic({RawEntry("x", kFull32, Patched(ExtraBlock(0x5455, "12345"), 2, 200, 2) + Zip64Extra(9))})},
        {"a ZIP64 block running past the extra field", Classic({RawEntry("x", kFull32, Zip64Extra(9).substr(0, 10))})},
        {"a ZIP64 end record counting fewer entries", Zip64({Entry("a", 3), Entry("b", 4)}, 1)},
        {"a ZIP64 end record counting 2^62 entries", Zip64({Entry("a", 3), Entry("b", 4)}, uint64_t{1} << 62)},
        {"a ZIP64 locator naming two disks", Patched(zip64, kLocatorDisks, 2, 4)},
        {"a ZIP64 end record on a second disk", Patched(zip64, kZip64EndDisk, 1, 4)},
        {"saturated end record fields without a ZIP64 end record", Patched(zip64, kZip64End, 0x06064b51, 4)},
    };
}

}  // namespace

TEST(ZipDirectory, AddsUpTheMembersOfEveryReadableArchive)
{
    for (const ReadableCase& c : ReadableCases())
        EXPECT_EQ(ZipMembersSize(c.archive), std::optional<uint64_t>(c.size)) << c.what;
}

TEST(ZipDirectory, RefusesBytesThatAreNotAReadableArchive)
{
    for (const UnreadableCase& c : UnreadableCases())
        EXPECT_EQ(ZipMembersSize(c.archive), std::nullopt) << c.what;
}

TEST(ZipDirectory, AnArchiveThatLostBytesAtEitherEndIsNotReadable)
{
    for (const std::string& archive : {kThreeMembers, Zip64({Entry("a", 3), Entry("b", 5'000'000'000)})}) {
        ASSERT_TRUE(ZipMembersSize(archive).has_value());
        for (size_t cut = 1; cut < archive.size(); ++cut) {
            EXPECT_EQ(ZipMembersSize(archive.substr(0, archive.size() - cut)), std::nullopt) << "tail cut " << cut;
            EXPECT_EQ(ZipMembersSize(archive.substr(cut)), std::nullopt) << "front cut " << cut;
        }
    }
}

TEST(ZipDirectoryFile, ReadsAFileAsItReadsTheSameBytes)
{
    testsupport::TempPrefix temp;
    const std::string path = temp.Root() + "/received.zip";
    for (const ReadableCase& c : ReadableCases()) {
        testsupport::WriteFile(path, c.archive);
        EXPECT_EQ(ZipMembersSizeOfFile(path), std::optional<uint64_t>(c.size)) << c.what;
    }
    for (const UnreadableCase& c : UnreadableCases()) {
        testsupport::WriteFile(path, c.archive);
        EXPECT_EQ(ZipMembersSizeOfFile(path), std::nullopt) << c.what;
    }
}

TEST(ZipDirectoryFile, AMissingFileOrAFolderIsNotReadable)
{
    testsupport::TempPrefix temp;
    EXPECT_EQ(ZipMembersSizeOfFile(temp.Root() + "/missing.zip"), std::nullopt);
    testsupport::MakeFolders(temp.Root() + "/folder.zip");
    EXPECT_EQ(ZipMembersSizeOfFile(temp.Root() + "/folder.zip"), std::nullopt);
}

// --- Against real writers and a real reader --------------------------------

namespace {

// Writes the archives into the folder named by its first argument. zip64.zip
// lowers zipfile's limits so that it writes what it writes for archives over
// 4 GiB: ZIP64 blocks for every size and offset, and ZIP64 end records.
constexpr const char* kMakeArchives = R"(
import sys, zipfile
folder = sys.argv[1]
def path(name): return folder + '/' + name
with zipfile.ZipFile(path('deflated.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('zeros.bin', bytes(16 * 1024 * 1024))
    z.writestr('text.txt', 'line\n' * 1000)
    z.writestr('stored.bin', bytes(range(256)) * 4, zipfile.ZIP_STORED)
    z.comment = b'ZELComms test archive'
with zipfile.ZipFile(path('forced.zip'), 'w') as z:
    with z.open('f.txt', 'w', force_zip64=True) as f:
        f.write(b'hello' * 3)
zipfile.ZipFile(path('empty.zip'), 'w').close()
deflated = open(path('deflated.zip'), 'rb').read()
open(path('stub.zip'), 'wb').write(b'MZ' + bytes(range(256)) * 20 + deflated)
zipfile.ZIP64_LIMIT = 1000
zipfile.ZIP_FILECOUNT_LIMIT = 1
with zipfile.ZipFile(path('zip64.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('big.bin', bytes(1024 * 1024))
    z.writestr('small.txt', b'abc')
    z.writestr('mid.bin', bytes(range(256)) * 20)
zip64 = open(path('zip64.zip'), 'rb').read()
open(path('padded.zip'), 'wb').write(zip64 + b'\x1a' * (-len(zip64) % 128))
)";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The total on the last line of `unzip -l` ("16783240   3 files"), 0 when unzip calls the archive
// empty, nothing when it gives neither.
std::optional<uint64_t> UnzipListedTotal(const std::string& path)
{
    FILE* pipe = ::popen(("unzip -l " + Quoted(path) + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string output;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    ::pclose(pipe);
    if (output.find("zipfile is empty") != std::string::npos)
        return 0;
    std::istringstream lines(output);
    std::string line;
    std::string last;
    while (std::getline(lines, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            last = line;
    std::istringstream fields(last);
    uint64_t total = 0;
    uint64_t count = 0;
    std::string files;
    if (!(fields >> total >> count >> files) || files.rfind("file", 0) != 0)
        return std::nullopt;
    return total;
}

}  // namespace

TEST(ZipDirectoryPeers, ArchivesWrittenByPythonAddUpAsUnzipListsThem)
{
    testsupport::TempPrefix temp;
    const std::string folder = temp.Root();
    testsupport::WriteFile(folder + "/make.py", kMakeArchives);
    ASSERT_EQ(std::system(("python3 " + Quoted(folder + "/make.py") + " " + Quoted(folder)).c_str()), 0);

    constexpr uint64_t kDeflated = 16 * 1024 * 1024 + 5000 + 1024;
    constexpr uint64_t kZip64 = 1024 * 1024 + 3 + 5120;
    const std::vector<std::pair<std::string, uint64_t>> archives = {
        {"deflated.zip", kDeflated}, {"forced.zip", 15}, {"empty.zip", 0},
        {"stub.zip", kDeflated},     {"zip64.zip", kZip64}, {"padded.zip", kZip64},
    };
    for (const auto& [name, size] : archives) {
        const std::string path = folder + "/" + name;
        EXPECT_EQ(ZipMembersSizeOfFile(path), std::optional<uint64_t>(size)) << name;
        EXPECT_EQ(ZipMembersSize(testsupport::ReadFile(path)), std::optional<uint64_t>(size)) << name;
        EXPECT_EQ(UnzipListedTotal(path), std::optional<uint64_t>(size)) << name;
    }
    // The deflated members are what a disk check is for: far larger unpacked than received.
    EXPECT_LT(std::filesystem::file_size(folder + "/deflated.zip") * 100, kDeflated);
}
