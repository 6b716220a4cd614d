// Escaped text for the simulator: bytes shown unambiguously in printable
// ASCII (the transcript, answer texts in settings), and the splitting of a
// settings line into words, where a double-quoted word may hold blanks and
// escapes.
//
// Escapes: \r \n \t \\ \" and \xHH (always two hex digits) for every other
// byte outside 0x20..0x7E. Printable bytes other than '\' and '"' stand as
// themselves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelsim {

std::string EscapeBytes(std::string_view bytes);

// The bytes that EscapeBytes turned into `text`. False for a malformed escape.
bool UnescapeBytes(std::string_view text, std::string& bytes);

// Splits at blanks and tabs. A double-quoted part is taken with its escapes
// decoded: banner="logon id:\r\n" is one word, banner=logon id:\r\n. Throws
// std::invalid_argument for an unterminated quote or a malformed escape.
std::vector<std::string> SplitWords(std::string_view line);

}  // namespace zelsim
