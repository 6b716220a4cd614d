// What the XMODEM receiver and sender share: the control bytes, the block
// checks, the frame of a sent block, the size text of the receiver's status
// and the serial control they both use.
#pragma once

#include "commcontrol.h"

#include <cstdint>
#include <string>

namespace TMisc::Xmodem {

constexpr char kSoh = 1;
constexpr char kEot = 4;
constexpr char kAck = 6;
constexpr char kNak = 21;
constexpr char kCan = 24;
constexpr char kFiller = 26;  // pads the last block after the end of the file

constexpr size_t kBlockSize = 128;
// The cancel sequence: five CAN in a row.
inline const std::string kCancelSequence(5, kCan);

// A sent block: SOH, number, 255 - number, the data filled up to 128 bytes
// with kFiller, CRC high byte, CRC low byte.
std::string CrcFrame(uint8_t blockNumber, const std::string& data);

// blocks x 128 / 1024 rounded to a whole number (halves to even) and shaped
// like "###,### KB": thousands grouped by ",", no digits at all for 0.
std::string KilobytesText(int64_t blocks);

// modZELComms::ActiveComm, or platform::Error when the window has none.
platform::CommControl& Port();

}  // namespace TMisc::Xmodem
