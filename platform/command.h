// What a Windows-style command line asks to run on this machine: the line
// split into arguments, the program found, and the arguments it will get.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line the way Windows programs split theirs: blanks and
// tabs separate arguments; double quotes group blanks and are dropped
// (inside quotes, "" stands for one double quote); backslashes are literal
// except before a double quote, where 2n backslashes give n and the quote
// groups, and 2n+1 give n and a literal quote. The program's name, the first
// argument, takes no backslash rules: it ends at the closing quote, or at the
// first blank when it does not begin with one.
std::vector<std::string> SplitCommandLine(std::string_view line);

struct Command {
    std::string name;               // the program as the command line names it
    std::string program;            // host path of the program to run
    std::vector<std::string> args;  // what it gets after its own name
    bool ours = false;              // found in our own folder: a program of this suite
};

// Finds the program of a command line. A name with a drive or folder goes
// through the path mapping; a bare name is looked for in our own folder, then
// in the absolute folders of PATH, never in the current folder. In each place
// the name is tried as given and then without a trailing ".exe" (any case),
// each spelling exactly and then without regard to ASCII case.
// Arguments reach a program of our own unchanged; for any other program an
// argument that is an absolute Windows path (letter, colon, separator) becomes
// a host path. Raises Error naming the program when it cannot be found
// ("linend.exe: No such file or directory").
Command ResolveCommand(std::string_view commandLine);

}  // namespace platform
