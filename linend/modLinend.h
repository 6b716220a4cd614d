// The line-ending converter: copies one file to another, putting a CR before
// every LF that lacks one (Unix to Windows), or with "/WU" dropping every CR
// (Windows to Unix).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace modLinend {

// Argument table: slots 1 to 10 receive fields; slot 0 is never used.
using ArgTable = std::array<std::string, 11>;

// Splits text at the separator ("," when empty) outside quotes; the quote
// character is dropped. The count starts at 1 and stops at 11.
void SplitArgs(const std::string& text, ArgTable& table, int16_t& count, const std::string& separator,
               char quote);

// Streams inFd to outFd converting line endings, through a buffer of a few
// kilobytes whatever the file size. Returns 0, or the errno of the failed
// read (negative) or write (positive).
int Convert(int inFd, int outFd, bool winToUnix);

// The start procedure: runs the program on its arguments (without argv[0]),
// writing to standard output and standard error; returns the exit status.
int Main(const std::vector<std::string>& args);

}  // namespace modLinend
