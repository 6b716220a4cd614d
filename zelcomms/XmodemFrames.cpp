// Block checks, the sent frame, the receiver's size text and the port.
#include "TMisc.h"
#include "XmodemFrames.h"

#include "SharedState.h"
#include "error.h"

namespace TMisc {

// Computes the checksum and CRC-16 block checks and builds the CRC frame the sender writes.
// KilobytesText gives the size text of the receiver's status. Port gives both sides the window's
// serial control, or raises platform::Error when there is none.
std::string Checksum8(const std::string& data)
{
    unsigned sum = 0;
    for (const char c : data)
        sum += static_cast<unsigned char>(c);
    return std::string(1, static_cast<char>(sum % 256));
}

uint16_t Crc16Xmodem(const std::string& bytes)
{
    uint16_t crc = 0;
    for (const char c : bytes) {
        // Each byte is XORed into the high byte, then shifted out bit by bit, XORing 0x1021
        // whenever the top bit was set.
        crc = static_cast<uint16_t>(crc ^ (static_cast<unsigned char>(c) << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

namespace Xmodem {

std::string CrcFrame(uint8_t blockNumber, const std::string& data)
{
    // Longer data is cut to 128 bytes; shorter data is padded with kFiller (26).
    std::string block = data.substr(0, kBlockSize);
    block.resize(kBlockSize, kFiller);
    const uint16_t crc = Crc16Xmodem(block);
    std::string frame;
    frame.reserve(kBlockSize + 5);
    frame += kSoh;
    frame += static_cast<char>(blockNumber);
    // The complement: block 1 carries 254.
    frame += static_cast<char>(255 - blockNumber);
    frame += block;
    frame += static_cast<char>(crc >> 8);
    frame += static_cast<char>(crc & 0xFF);
    return frame;
}

std::string KilobytesText(int64_t blocks)
{
    // blocks / 8, halves to even.
    int64_t kb = blocks / 8;
    // Example: 12 blocks make 1536 bytes. kb is 1 with 4 eighths left, and since 1 is odd it
    // becomes 2 KB. For 4 blocks, kb 0 stays 0, so the text is " KB".
    const int64_t eighths = blocks % 8;
    if (eighths > 4 || (eighths == 4 && kb % 2 == 1))
        ++kb;
    const std::string digits = kb == 0 ? "" : std::to_string(kb);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each group of three counted from the right: 1234 becomes "1,234".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped + " KB";
}

platform::CommControl& Port()
{
    if (modZELComms::ActiveComm == nullptr)
        throw platform::Error(platform::comPortNotOpen, "XMODEM: no serial control");
    return *modZELComms::ActiveComm;
}

}  // namespace Xmodem

}  // namespace TMisc
