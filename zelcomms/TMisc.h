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

// The folder part of a Windows path, up to and with its last "\"; "." (the
// current folder) for a path without one.
std::string FolderFromPath(const std::string& path);

// The NUL-terminated 8-bit string at the address as text; empty for a null address.
std::string StringFromPointer(const char* address);

// --- Archive -------------------------------------------------------------

// Copies the source over the target; true only when the copy succeeded and
// the target then holds the source's length, so that neither a half-written
// copy nor an older file of the same size left at the target counts.
bool CopyComplete(const std::string& source, const std::string& target);

// Results of ArchiveFile and ArchiveFileAs.
enum ArchiveResult : int32_t {
    kArchived = 0,             // copied whole, and the source deleted
    kSourceUnusable = 1,       // missing, a folder, or ending in ".." or "\."
    kDestinationUnusable = 2,  // the folder is missing and cannot be made
    kNotCopied = 3,            // neither copy is complete; the source stays where it is
    kSourceNotDeleted = 4,     // copied whole, but the source could not be deleted and still stands
};

// Moves the source into the destination folder (made with its parents when
// missing; a "\" is appended to the caller's variable when it lacks one),
// never replacing a file there. Naming mode 0 keeps the file's name, unless a
// file of that name is there already: then the mode becomes 1 in the caller's
// variable. Mode 1 puts the local time "YYMMDD_HHMM" between the name and its
// extension ("invoice241213_0256.txt"); when that name is taken too (a copy of
// the same minute), a counter follows the stamp: "invoice241213_0256_2.txt",
// then "_3" and so on. When the copy fails, the file goes to Tarq.sFilesDrv +
// "\tarq\" under its plain name, or stamped and counted as above when that
// is taken (the caller's mode stays as it is). A copy is only ever made under
// a name no entry has, even when another process makes one at the same moment
// (where the file system has hard links: platform::CopyFileNew). A copy
// counts only when it exists with the source's length; only then is the
// source deleted (made writable first). Writes no message.
int32_t ArchiveFile(std::string& source, std::string& destination, int32_t& namingMode);

// ArchiveFile, with the archived file named `name` (a bare file name) in
// place of the source's own, for the plain, stamped and fallback names alike:
// "C:\OUT\ordrpc01.txt.sent" archived as "ordrpc01.txt" becomes
// "ordrpc01.txt", else "ordrpc01241213_0256.txt", "ordrpc01241213_0256_2.txt".
int32_t ArchiveFileAs(std::string& source, std::string& destination, int32_t& namingMode, const std::string& name);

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
// modZELComms::ActiveComm into `path` (the caller's variable loses enclosing
// double quotes). The blocks go to `path` + ".part", which takes the name
// `path` (replacing a file of that name) before the end is acknowledged, and
// only when the result is 0; every other result deletes it. Progress goes to
// the status box (may be absent). The first EOT is answered with NAK and
// only a repeated one (or one followed by silence) ends the file; a download
// that would take its disk below the floor is cancelled (6). Errors of the
// file and the port are logged and the step is tried again, ten times at
// most.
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
