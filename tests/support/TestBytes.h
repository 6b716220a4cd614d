// Test data shared by the transfer tests: files of every byte value, a file
// as an XMODEM sender delivers it (whole blocks filled up with byte 26), and
// a text with the CR LF line ends that linend gives it.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// `length` bytes of every value, in an order that is not a simple count;
// another seed gives other bytes.
inline std::string FileOf(size_t length, uint32_t seed)
{
    std::string bytes(length, '\0');
    uint32_t x = seed;
    for (char& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<char>(x >> 16);
    }
    return bytes;
}

// The file in whole 128-byte blocks, the last one filled up with byte 26.
inline std::string Padded(std::string bytes)
{
    bytes.resize((bytes.size() + 127) / 128 * 128, 26);
    return bytes;
}

// A CR before every LF.
inline std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (const char ch : text)
        out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return out;
}

}  // namespace testsupport
