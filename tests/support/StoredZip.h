// A zip archive made in memory for the tests of the hostfile call, so that
// no zip tool is needed: stored (uncompressed) members only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline uint32_t Crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A zip archive of stored (uncompressed) members, as any zip tool writes
// one: a local header and the data per member, the central directory, and
// its end record.
inline std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string zip;
    std::string directory;
    for (const auto& [name, data] : members) {
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        const uint32_t crc = Crc32(data);
        const auto size = static_cast<uint32_t>(data.size());
        Put32(zip, 0x04034b50);
        Put16(zip, 10), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0x21);  // 1 Jan 1980
        Put32(zip, crc), Put32(zip, size), Put32(zip, size);
        Put16(zip, static_cast<uint32_t>(name.size())), Put16(zip, 0);
        zip += name + data;

        Put32(directory, 0x02014b50);
        Put16(directory, 20), Put16(directory, 10), Put16(directory, 0), Put16(directory, 0);
        Put16(directory, 0), Put16(directory, 0x21);
        Put32(directory, crc), Put32(directory, size), Put32(directory, size);
        Put16(directory, static_cast<uint32_t>(name.size()));
        Put16(directory, 0), Put16(directory, 0), Put16(directory, 0), Put16(directory, 0);
        Put32(directory, 0), Put32(directory, offset);
        directory += name;
    }
    const uint32_t directoryAt = static_cast<uint32_t>(zip.size());
    zip += directory;
    Put32(zip, 0x06054b50);
    Put16(zip, 0), Put16(zip, 0);
    Put16(zip, static_cast<uint32_t>(members.size())), Put16(zip, static_cast<uint32_t>(members.size()));
    Put32(zip, static_cast<uint32_t>(directory.size())), Put32(zip, directoryAt);
    Put16(zip, 0);
    return zip;
}

}  // namespace testsupport
