// The module TMisc: the XMODEM engine (receiving with checksum, sending with
// CRC) and the small file and path functions beside it (archiving a processed
// file, the file name of a path, its extension).
#pragma once

#include "Boxes.h"

#include <cstdint>
#include <string>

namespace TMisc {

// --- Path functions ------------------------------------------------------

// The file-name part of a Windows path: everything after the last "\"
// (empty when the path ends in "\", the whole path when it has none). A path
// that begins with a double quote loses it in the caller's variable, and then
// a trailing double quote too.
std::string FileNameFromPath(std::string& path);

// The text without its extension, the extension being what the shell takes:
// from the last dot of the last "\"-component to the end. Works on the text
// up to its first NUL; a text without an extension comes back unchanged.
std::string RemoveExtension(const std::string& path);

// The extension by the same rule, with its dot (".txt"); empty when there is none.
std::string FindExtension(const std::string& path);

// The NUL-terminated 8-bit string at the address as text; empty for a null address.
std::string StringFromPointer(const char* address);

// --- Archive -------------------------------------------------------------

// Copies the source over the target; true only when the copy succeeded and
// the target then holds the source's length, so that neither a half-written
// copy nor an older file of the same size left at the target counts.
bool CopyComplete(const std::string& source, const std::string& target);

// Results of ArchiveFile.
enum ArchiveResult : int32_t {
    kArchived = 0,
    kSourceUnusable = 1,       // missing, a folder, or ending in ".." or "\."
    kDestinationUnusable = 2,  // the folder is missing and cannot be made
    kNotCopied = 3,            // neither copy is complete; the source stays where it is
};

// Moves the source into the destination folder (made with its parents when
// missing; a "\" is appended to the caller's variable when it lacks one).
// Naming mode 0 keeps the file's name, unless a file of that name is there
// already: then the mode becomes 1 in the caller's variable. Mode 1 puts the
// local time "YYMMDD_HHMM" between the name and its extension, replacing a
// copy of the same minute. When the copy fails, the file goes to
// Tarq.sFilesDrv + "\tarq\" under its plain name. A copy counts only when it
// exists with the source's length; only then is the source deleted (made
// writable first). Writes no message.
int32_t ArchiveFile(std::string& source, std::string& destination, int32_t& namingMode);

// --- XMODEM --------------------------------------------------------------

// Results of XmodemReceive.
enum ReceiveResult : int32_t {
    kReceived = 0,           // EOT received (twice, or once and then silence); the file holds every accepted block
    kReceiveTimeout = 1,     // no data within the poll limit
    kBlockOutOfSequence = 2, // a block numbered other than the one expected or the one just accepted
    kChecksumMismatch = 3,
    kReceiveGaveUp = 4,      // a step kept failing (file or port) after its retries
    kReceiveAborted = 5,     // AbortRequested
    kReceiveDiskFull = 6,    // one more block would have left the disk below its floor (diskspace.h)
};

// Results of XmodemSend.
enum SendResult : int32_t {
    kSendDone = 0,
    kSendFailed = 1,  // failed, interrupted, or a block size other than 128
};

// How a send ended, for a caller that must tell a transfer that failed from
// one whose blocks were all acknowledged but whose EOT never was: the
// receiver may have kept that file, so it must not be sent again blindly.
enum class SendEnd { Sent, Failed, EndNotAcknowledged };

// The 8-bit arithmetic checksum: the sum of the byte values modulo 256, as a
// one-character text.
std::string Checksum8(const std::string& data);

// CRC-16 of XMODEM-CRC: polynomial 0x1021, initial value 0, most significant
// bit first, no final inversion.
uint16_t Crc16Xmodem(const std::string& bytes);

// Receives one file by XMODEM with 128-byte blocks and checksum over
// modZELComms::ActiveComm into `path` (replaced when it exists; the caller's
// variable loses enclosing double quotes). Progress goes to the status box
// (may be absent). Every result but 0 deletes the file. The first EOT is
// answered with NAK and only a repeated one (or one followed by silence)
// ends the file; a download that would take its disk below the floor is
// cancelled (6). Errors of the file and the port are logged and the step is
// tried again, ten times at most.
int32_t XmodemReceive(std::string& path, Boxes::TextBox* statusBox);

// Sends the file at `path` (never changed) by XMODEM-CRC over
// modZELComms::ActiveComm; only a block size of 128 is accepted. 0 when
// every block and the EOT after them were acknowledged and nothing
// interrupted the transfer, else 1; `end` (when given) tells which. A
// transfer that fails before its EOT is cancelled with five CAN. A file that
// cannot be opened or read, and a missing serial control, raise
// platform::Error to the caller.
int32_t XmodemSend(const std::string& path, Boxes::TextBox* statusBox, int32_t blockSize, SendEnd* end = nullptr);

}  // namespace TMisc
