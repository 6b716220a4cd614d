// What the simulator's XMODEM sender and receiver share: the faults a test
// can ask them to commit, how a transfer ended, and the protocol's bytes and
// checks (written from the protocol, not from the program's engine).
//
// XMODEM in brief: the receiver asks for the transfer (NAK for 8-bit
// checksum blocks, "C" for CRC-16 blocks); each block is SOH, its number
// (1, 2, ... 255, 0, 1, ...), 255 minus the number, 128 data bytes and the
// check (one checksum byte, or the CRC high byte then low byte). The receiver
// answers ACK (stored, send the next) or NAK (send it again); a block whose
// ACK was lost arrives again with the previous number and is acknowledged
// without being stored. EOT ends the file and is acknowledged; two CAN bytes
// in a row from either side cancel the transfer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelsim {

// How one side mishandles the end of the file (each value belongs to one
// side; the other side ignores it).
enum class XmodemEotFault {
    None,
    // Receiver: EOT is never acknowledged; it is dropped as noise and the
    // receiver goes on waiting for a block (its time-outs and NAKs go on).
    NeverAck,
    // Receiver: the first EOT is answered with NAK, the next acknowledged.
    NakFirst,
    // Sender: EOT goes out once; after it the sender is mute for good (no
    // EOT again, no cancel) and the transfer never ends on its own.
    Once,
};

// Each fault is injected once. Block numbers here count the blocks of the
// file from 1 (block 256 is 256, though its number on the line is 0).
struct XmodemFaults {
    // Sender: that block's first sending carries a wrong checksum.
    // Receiver: that block is taken as damaged once and answered with NAK.
    int corruptBlock = 0;
    // Sender: after that block's ACK it is sent once more before the next.
    // Receiver: that block's ACK is sent twice.
    int repeatBlock = 0;
    // Sender: the first block goes out numbered 0 (complement 255) once.
    bool wrongFirstBlockNumber = false;
    // Sender: sent in the same chunk before the first block's SOH.
    // Receiver: sent in the same chunk before the first "C".
    std::string noiseBeforeSoh;
    // Sender: sent in the same chunk right after that block.
    // Receiver: sent in the same chunk right after that block's ACK.
    std::string extraAfterBlock;
    int extraAfterBlockNumber = 0;
    // Sender: once that block has gone out, nothing more is sent.
    // Receiver: that block is acknowledged, then nothing more is sent.
    int silenceAfterBlock = 0;
    // Sender: the cancel sequence goes out in place of the block after that
    // one (0: in answer to the receiver's first NAK).
    // Receiver: the cancel sequence goes out in place of that block's ACK
    // (0: in place of the first "C").
    bool cancel = false;
    int cancelAfterBlock = 0;
    // Receiver: that block's ACK is never sent (the block is stored; its
    // second arrival is acknowledged as a duplicate).
    // Sender: that block's first ACK is ignored, as if it had been lost.
    int loseAckOfBlock = 0;
    // How many CAN bytes make the cancel sequence this side sends.
    int cancelLength = 5;
    // Sender: once that block has been acknowledged, a lone EOT byte goes
    // out (line noise), then a pause before the next block or the real EOT;
    // a NAK in the pause is taken as the answer to that block, which goes
    // out again. The receiver ignores it.
    int strayEotAfterBlock = 0;
    XmodemEotFault eot = XmodemEotFault::None;
};

enum class XmodemOutcome { Running, Done, Cancelled, Failed };

namespace xmodem {

inline constexpr char kSoh = 1;
inline constexpr char kEot = 4;
inline constexpr char kAck = 6;
inline constexpr char kNak = 21;
inline constexpr char kCan = 24;
inline constexpr char kPad = 26;
inline constexpr size_t kBlockSize = 128;

// Sum of the bytes modulo 256.
inline uint8_t Checksum(std::string_view data)
{
    unsigned sum = 0;
    for (const char c : data)
        sum += static_cast<unsigned char>(c);
    return static_cast<uint8_t>(sum & 0xFF);
}

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit
// first, no final inversion.
inline uint16_t Crc16(std::string_view data)
{
    uint16_t crc = 0;
    for (const char c : data) {
        crc ^= static_cast<uint16_t>(static_cast<unsigned char>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

}  // namespace xmodem

}  // namespace zelsim
